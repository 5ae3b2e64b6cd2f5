// Prints the board's emulated instructions per second on long-running images: a pure
// computation loop, a store loop without and with the write guard, and optionally delivered
// ELFs given on the command line (booted to the kernel's entry). Prints figures, asserts nothing.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "board/board.h"
#include "image/memory_map.h"

namespace {

using namespace velmora::board;

void report(const char* what, const RunResult& r) {
  std::printf("%-56s %-28s %12" PRIu64 " instructions %7.3f s %8.1f M/s\n", what, to_string(r.outcome),
              r.instructions, r.seconds, r.instructions_per_second() / 1e6);
}

RunResult raw(const std::string& name, std::array<std::uint32_t, 4> args, const std::optional<WritePolicy>& policy) {
  Board board;
  board.load_raw_file(std::string(BOARD_BENCH_IMAGES) + "/" + name + ".bin", KERNEL_LOAD_ADDRESS);
  board.set_boot_arguments(args);
  board.set_write_policy(policy);
  return board.run(10'000'000'000);
}

}  // namespace

int main(int argc, char** argv) {
  report("count loop, 300M iterations", raw("count-loop", {300'000'000, 0, 0, 0}, std::nullopt));
  const std::array<std::uint32_t, 4> fill{0x80100000, 4u << 20, 40, 0};  // 4 MiB, 40 times
  report("store loop, 40 x 4 MiB, no guard", raw("store-loop", fill, std::nullopt));
  WritePolicy policy;
  policy.link_range = {LOADER_LINK_ADDRESS, LOADER_LINK_ADDRESS + 4};
  policy.writable_before_link = {{0x80100000, 0x80500000}};
  report("store loop, 40 x 4 MiB, guard on", raw("store-loop", fill, policy));
  for (int i = 1; i < argc; ++i)
    for (bool guard : {true, false}) {
      Board board;
      board.load_delivered_elf(argv[i]);
      if (!guard) board.set_write_policy(std::nullopt);
      report((std::string(argv[i]) + (guard ? ", guard on" : ", guard off")).c_str(), board.run(20'000'000'000));
    }
}
