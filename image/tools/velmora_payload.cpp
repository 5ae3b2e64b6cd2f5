// velmora-payload: makes the payload that the loader carries, or checks a ready one.
//
//   velmora-payload --kernel FILE [--lc N] [--lp N] [--pb N] [--preset N[e]] [--extreme] --out FILE
//   velmora-payload --ready FILE --out FILE
//   velmora-payload --check FILE
//
// On any refusal it exits with status 1 and leaves no file at the output path: an output of an
// earlier run is removed too, so it cannot be taken for the result of this one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/tools/file_io.h"
#include "image/tools/payload.h"
#include "image/tools/tool_error.h"

using namespace velmora::image;

namespace {

constexpr const char* kUsage =
    "usage: velmora-payload --kernel FILE [--lc N] [--lp N] [--pb N] [--preset N[e]] [--extreme] --out FILE\n"
    "       velmora-payload --ready FILE --out FILE\n"
    "       velmora-payload --check FILE\n"
    "Compresses a raw kernel into an LZMA-alone stream with its true size (default lc 1 lp 2 pb 2,\n"
    "preset 6), or checks a ready stream and copies it byte for byte (--check: checks only).\n"
    "Refuses what the loader cannot boot; after a refusal no file is left at the output path.\n";

[[noreturn]] void usage_error(const std::string& message)
{
    std::fprintf(stderr, "velmora-payload: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

unsigned parse_number(const std::string& option, const std::string& text, bool* extreme = nullptr)
{
    std::size_t length = text.size();
    if (extreme && length > 1 && text.back() == 'e') {
        *extreme = true;
        --length;
    }
    if (length == 0 || length > 3 || text.find_first_not_of("0123456789") < length)
        usage_error(option + " takes a decimal number, not \"" + text + "\"");
    return static_cast<unsigned>(std::stoul(text.substr(0, length)));
}

void print_summary(const std::string& name, const PayloadHeader& header, std::size_t payload_size)
{
    std::printf("%s: lc %u lp %u pb %u, unpacked %llu bytes, payload %zu bytes\n", name.c_str(), header.lc,
                header.lp, header.pb, static_cast<unsigned long long>(header.unpacked_size), payload_size);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string kernel_path, ready_path, check_path, out_path;
    EncoderSettings settings;
    bool encoder_option = false;

    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--extreme" || option == "-e") {
            settings.extreme = encoder_option = true;
            continue;
        }
        if (i + 1 >= argc)
            usage_error("unknown option or missing value: " + option);
        std::string value = argv[++i];
        if (option == "--kernel")
            kernel_path = value;
        else if (option == "--ready")
            ready_path = value;
        else if (option == "--check")
            check_path = value;
        else if (option == "--out")
            out_path = value;
        else if (option == "--lc")
            settings.lc = parse_number(option, value), encoder_option = true;
        else if (option == "--lp")
            settings.lp = parse_number(option, value), encoder_option = true;
        else if (option == "--pb")
            settings.pb = parse_number(option, value), encoder_option = true;
        else if (option == "--preset")
            settings.preset = parse_number(option, value, &settings.extreme), encoder_option = true;
        else
            usage_error("unknown option " + option);
    }
    if (!kernel_path.empty() + !ready_path.empty() + !check_path.empty() != 1)
        usage_error("give exactly one of --kernel, --ready and --check");
    if (kernel_path.empty() && encoder_option)
        usage_error("--lc, --lp, --pb, --preset and --extreme apply to --kernel only; a ready stream is taken unchanged");
    if (!check_path.empty()) {
        if (!out_path.empty())
            usage_error("--check writes nothing; it takes no --out");
        try {
            const std::vector<std::uint8_t> payload = read_file(check_path);
            const PayloadHeader header = check_payload(payload, check_path);
            print_summary(check_path, header, payload.size());
            return 0;
        } catch (const ToolError& error) {
            std::fprintf(stderr, "velmora-payload: %s\n", error.what());
            return 1;
        }
    }
    if (out_path.empty())
        usage_error("--out is missing");

    const std::string& input_path = kernel_path.empty() ? ready_path : kernel_path;
    if (same_file(input_path, out_path)) {
        std::fprintf(stderr, "velmora-payload: the output %s is the input itself\n", out_path.c_str());
        return 1;
    }

    try {
        if (!kernel_path.empty())
            check_settings(settings);  // before reading a kernel of megabytes
        const std::vector<std::uint8_t> payload =
            kernel_path.empty() ? read_file(ready_path) : make_payload(read_file(kernel_path), settings, kernel_path);
        const PayloadHeader header = check_payload(payload, input_path);
        write_file_atomically(out_path, payload);
        print_summary(out_path, header, payload.size());
        return 0;
    } catch (const ToolError& error) {
        remove_stale_output(out_path);
        std::fprintf(stderr, "velmora-payload: %s\n", error.what());
        return 1;
    }
}
