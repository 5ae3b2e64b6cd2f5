// velmora-wrap: wraps the raw image (S bytes, cut from the link with objcopy -O binary) into
// the delivered ELF file that the boot monitor loads at 0x80060000.
//
//   velmora-wrap IMAGE.bin OUT.elf
//
// On a refusal it exits with status 1 and leaves no file at OUT.elf (an earlier one is removed).
#include <cstdio>
#include <string>

#include "image/tools/elf_wrap.h"
#include "image/tools/file_io.h"
#include "image/tools/tool_error.h"

using namespace velmora::image;

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::puts("usage: velmora-wrap IMAGE.bin OUT.elf");
        return 0;
    }
    if (argc != 3) {
        std::fputs("usage: velmora-wrap IMAGE.bin OUT.elf\n", stderr);
        return 2;
    }
    const std::string image_path = argv[1], out_path = argv[2];
    if (same_file(image_path, out_path)) {
        std::fprintf(stderr, "velmora-wrap: the output %s is the input itself\n", out_path.c_str());
        return 1;
    }
    try {
        write_file_atomically(out_path, wrap_image(read_file(image_path), image_path));
        return 0;
    } catch (const ToolError& error) {
        remove_stale_output(out_path);
        std::fprintf(stderr, "velmora-wrap: %s\n", error.what());
        return 1;
    }
}
