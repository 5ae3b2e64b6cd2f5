// velmora-board: boots a delivered loader ELF (or a raw image) on the emulated board, shows the
// serial console as it arrives and ends with a summary. Exit status 0 only when the kernel was
// entered (and, with --kernel, the unpacked kernel matches the original).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "image/memory_map.h"

namespace {

using namespace velmora::board;

// Also returned for a BoardError, so scripts can tell a run that could not start properly from one
// that ended badly (1).
constexpr int kExitUsage = 2;

// The defaults quoted here are plain text. The values in force are the initializers in main and in
// BoardOptions, so a changed default has to be changed in both places.
const char kUsage[] =
    "usage: velmora-board [options] LOADER.ELF\n"
    "       velmora-board [options] --raw FILE --at ADDRESS\n"
    "\n"
    "Boots the image on the emulated board as the boot monitor would, prints the serial\n"
    "console as it arrives and a summary at the end.\n"
    "\n"
    "options:\n"
    "  --a0 V, --a1 V, --a2 V, --a3 V  boot arguments (default 0xa0a0a0a0 ... 0xa3a3a3a3)\n"
    "  --uart-busy N[,N...]    busy LSR reads before THRE, per wait, repeating (default 0)\n"
    "  --ram SIZE              RAM from 0x80000000, bytes or with K/M suffix (default 64M)\n"
    "  --fill WORD             word that fills the RAM before loading (default 0xdeadbeef)\n"
    "  --status V, --config V  coprocessor-0 Status / Config at entry\n"
    "  --budget N              instructions the loader may run (default 4000000000)\n"
    "  --kernel FILE           compare the kernel area at entry with FILE\n"
    "  --kernel-budget N       instructions the kernel runs after entry (default 20000000;\n"
    "                          0 stops at the kernel's first instruction)\n"
    "  --count-range B:E       also count the instructions executed in [B, E), e.g. one routine\n"
    "  --no-guard              do not watch for stores outside the memory map's areas (faster)\n"
    "  --strict-uart-window    also fault UART accesses through the cached window (slower)\n"
    "  --json                  machine-readable report on stdout instead of console and summary\n"
    "  -h, --help              this text\n";

// Leaves through std::exit, which does not unwind main's locals; it is called only while options
// are parsed and checked, before the Board exists.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "velmora-board: %s\n(velmora-board --help shows the options)\n", message.c_str());
  std::exit(kExitUsage);
}

// Base 0 lets the prefix choose the notation: 0x10 is 16, 010 is 8 and 10 is 10. The minus sign is
// refused by hand because strtoull would accept it and return the negated value as a huge number;
// errno reports a value beyond 64 bits.
std::uint64_t parse_number(const std::string& option, const std::string& text, std::uint64_t max,
                           bool allow_suffix = false) {
  errno = 0;
  char* end = nullptr;
  std::uint64_t value = std::strtoull(text.c_str(), &end, 0);
  if (text.empty() || text[0] == '-' || errno != 0 || end == text.c_str())
    usage_error(option + ": not a number: '" + text + "'");
  // Stepping `end` past the suffix lets the next check refuse whatever follows it: 64M is
  // 67108864, 64MB is an error.
  if (allow_suffix && (*end == 'K' || *end == 'k')) value <<= 10, ++end;
  else if (allow_suffix && (*end == 'M' || *end == 'm')) value <<= 20, ++end;
  if (*end != '\0') usage_error(option + ": not a number: '" + text + "'");
  // The limit applies after scaling. For --ram it is 0x18000000, so 384M passes and 385M does not.
  if (value > max) usage_error(option + ": " + text + " is too large");
  return value;
}

// The limit of 0xffffffff makes the narrowing lossless. No suffix is accepted here.
std::uint32_t parse_word(const std::string& option, const std::string& text) {
  return static_cast<std::uint32_t>(parse_number(option, text, 0xffffffffu));
}

std::string hex8(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// JSON has no hexadecimal numbers, so addresses and register values go out as strings.
std::string jhex(std::uint32_t v) { return "\"0x" + hex8(v) + "\""; }

// An empty `first_difference` means the files match; `got` and `expected` carry meaning only when
// it is set.
struct Comparison {
  std::string file;
  std::uint32_t size = 0;
  std::optional<std::uint32_t> first_difference;
  std::uint8_t got = 0, expected = 0;
};

}  // namespace

// Works in four stages: parse and check the options, load and run the image to its first outcome,
// optionally let the kernel run on, then report. Returns 0 for success, 1 when the kernel was not
// entered or differs from the given file, and 2 for usage errors and BoardErrors.
int main(int argc, char** argv) {
  BoardOptions options;
  std::array<std::uint32_t, 4> args{0xa0a0a0a0, 0xa1a1a1a1, 0xa2a2a2a2, 0xa3a3a3a3};
  std::optional<std::string> elf, raw, kernel_file;
  std::optional<std::uint32_t> at;
  std::uint64_t budget = 4'000'000'000, kernel_budget = 20'000'000;
  bool json = false, guard = true;
  std::optional<Range> counted;

  std::vector<std::string> a(argv + 1, argv + argc);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string& o = a[i];
    // Fetches the option's value and advances `i`, so the loop's own increment then passes both.
    // Whatever comes next is taken, even if it starts with a dash. The references stay valid
    // because `a` is not changed after it is built.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= a.size()) usage_error(o + " needs a value");
      return a[++i];
    };
    if (o == "-h" || o == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (o.size() == 4 && o.rfind("--a", 0) == 0 && o[3] >= '0' && o[3] <= '3') {
      // The digit is the index: --a2 sets args[2].
      args[o[3] - '0'] = parse_word(o, value());
    } else if (o == "--uart-busy") {
      // Drops the built-in {0} so the given list replaces it; a repeated option starts over
      // instead of appending.
      options.uart.busy_reads.clear();
      std::string list = value();
      std::size_t from = 0;
      for (;;) {
        // Without a further comma this is npos, and npos - from is still a huge count that substr
        // cuts to the rest of the text. "3,0" gives 3 and then 0; an empty piece, as in "3,", is
        // refused by parse_number.
        const std::size_t comma = list.find(',', from);
        options.uart.busy_reads.push_back(
            static_cast<std::uint32_t>(parse_number(o, list.substr(from, comma - from), 1000000)));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    } else if (o == "--ram") {
      options.ram_size = static_cast<std::uint32_t>(parse_number(o, value(), 0x18000000, true));
    } else if (o == "--fill") {
      options.ram_fill = parse_word(o, value());
    } else if (o == "--status") {
      options.status_at_entry = parse_word(o, value());
    } else if (o == "--config") {
      options.config_at_entry = parse_word(o, value());
    } else if (o == "--budget") {
      budget = parse_number(o, value(), UINT64_MAX / 2);
    } else if (o == "--kernel-budget") {
      kernel_budget = parse_number(o, value(), UINT64_MAX / 2);
    } else if (o == "--kernel") {
      kernel_file = value();
    } else if (o == "--raw") {
      raw = value();
    } else if (o == "--at") {
      at = parse_word(o, value());
    } else if (o == "--count-range") {
      const std::string range = value();
      // Splits at the first colon; a second one ends up in the end address, where parse_word
      // refuses it.
      const std::size_t colon = range.find(':');
      if (colon == std::string::npos) usage_error("--count-range takes BEGIN:END");
      counted = Range{parse_word(o, range.substr(0, colon)), parse_word(o, range.substr(colon + 1))};
    } else if (o == "--no-guard") {
      guard = false;
    } else if (o == "--strict-uart-window") {
      options.check_cached_uart = true;
    } else if (o == "--json") {
      json = true;
    } else if (!o.empty() && o[0] == '-') {
      // Comes after all known options, so a mistyped one is reported and not taken for the image's
      // name.
      usage_error("unknown option " + o);
    } else if (!elf) {
      elf = o;
    } else {
      usage_error("more than one image given");
    }
  }
  // After these four checks exactly one image is chosen and a raw one has its address, which is
  // what makes *elf, *raw and *at valid to dereference below.
  if (elf && raw) usage_error("give either LOADER.ELF or --raw FILE, not both");
  if (!elf && !raw) usage_error("no image given");
  if (raw && !at) usage_error("--raw needs --at ADDRESS");
  if (at && !raw) usage_error("--at belongs to --raw");

  // With --json no sink is installed, so stdout holds nothing but the report; the serial text is
  // taken from the board's record instead.
  if (!json)
    options.serial_sink = [](std::uint8_t c) {
      std::fputc(c, stdout);
      // Flushed per byte because boot output may stop in the middle of a line, and stdout is
      // normally buffered, by the line on a terminal and in blocks on a pipe.
      std::fflush(stdout);
    };

  try {
    Board board(options);
    if (elf) board.load_delivered_elf(*elf);
    else board.load_raw_file(*raw, *at);
    // Has to follow the load, which sets the guard itself when it finds the loader's layout and
    // would switch it back on.
    if (!guard) board.set_write_policy(std::nullopt);
    if (counted) board.set_counted_range(*counted);
    board.set_boot_arguments(args);

    std::vector<std::uint8_t> expected;
    // Read before the run, so a missing or oversized file is reported at once and not after
    // billions of emulated instructions.
    if (kernel_file) {
      expected = read_file(*kernel_file);
      if (expected.size() > MAX_UNPACKED_SIZE)
        throw BoardError(*kernel_file + ": larger than the kernel area");
    }

    const RunResult result = board.run(budget);
    // Taken before the kernel runs on, so that instructions it executes in the same addresses are
    // not added to the loader's share.
    const std::uint64_t in_range = board.instructions_in_counted_range();
    std::optional<Comparison> comparison;
    // The comparison must come before the second run, since a running kernel may change its own
    // data. The file sets the length: bytes unpacked beyond its end are not looked at, and an
    // empty file matches.
    if (kernel_file && result.outcome == Outcome::kernel_entered) {
      comparison = Comparison{*kernel_file, static_cast<std::uint32_t>(expected.size()), {}, 0, 0};
      const auto got = board.read_memory(KERNEL_LOAD_ADDRESS, comparison->size);
      for (std::uint32_t i = 0; i < comparison->size; ++i)
        if (got[i] != expected[i]) {
          comparison->first_difference = i;
          comparison->got = got[i];
          comparison->expected = expected[i];
          break;
        }
    }
    // The board keeps one serial record for all runs, so this length is the border between loader
    // and kernel. With 200 bytes here and 350 at the end, the kernel wrote the last 150.
    const std::size_t serial_at_entry = board.serial().size();
    std::optional<RunResult> kernel_run;
    // Continues on the same board from the kernel's first instruction. With a budget of 0
    // `kernel_run` stays empty and both reports leave the kernel's run out.
    if (result.outcome == Outcome::kernel_entered && kernel_budget > 0)
      kernel_run = board.run(kernel_budget);

    // The loader's own traces end at the kernel's entry; the kernel run adds none (its area's
    // sites are dropped at entry).
    std::map<std::uint32_t, std::size_t> by_op;
    // A new operation starts at zero through operator[], and the map keeps the operations in
    // ascending order for both reports.
    for (const auto& e : board.cache_ops()) ++by_op[e.op];
    const auto cp0 = board.cp0_writes();
    // Tests whether a difference is present, not its value, so one at offset 0 counts. Guard
    // violations, illegal UART accesses and the outcome of the kernel's own run are reported but
    // do not change the exit status.
    const bool ok = result.outcome == Outcome::kernel_entered &&
                    (!comparison || !comparison->first_difference);

    if (json) {
      // The report is assembled by hand, and the commas follow a rule: up to "guard", each member,
      // optional or not, ends with its own comma; "guard" ends without one, and each optional
      // member after it begins with one. A new member has to follow the side it is placed on.
      std::string j = "{\n";
      j += "  \"image\": " + json_string(elf ? *elf : *raw) + ",\n";
      j += "  \"outcome\": " + json_string(to_string(result.outcome)) + ",\n";
      j += "  \"kernel_entered\": " + std::string(result.outcome == Outcome::kernel_entered ? "true" : "false") + ",\n";
      j += "  \"instructions\": " + std::to_string(result.instructions) + ",\n";
      j += "  \"seconds\": " + std::to_string(result.seconds) + ",\n";
      // The rate is 0 when no time was measured, so no infinity, which JSON cannot express, gets
      // here.
      j += "  \"instructions_per_second\": " + std::to_string(static_cast<std::uint64_t>(result.instructions_per_second())) + ",\n";
      j += "  \"pc\": " + jhex(result.pc) + ",\n";
      if (result.entry) {
        const auto& e = *result.entry;
        j += "  \"entry\": {\"pc\": " + jhex(e.pc) + ", \"a0\": " + jhex(e.a(0)) + ", \"a1\": " + jhex(e.a(1)) +
             ", \"a2\": " + jhex(e.a(2)) + ", \"a3\": " + jhex(e.a(3)) + ", \"sp\": " + jhex(e.sp()) +
             ", \"ra\": " + jhex(e.ra()) + ", \"status\": " + jhex(e.status) + ", \"config\": " + jhex(e.config) +
             ", \"cause\": " + jhex(e.cause) + "},\n";
      }
      if (result.fault) {
        const auto& f = *result.fault;
        j += "  \"fault\": {\"kind\": " + json_string(to_string(f.kind)) + ", \"address\": " + jhex(f.address) +
             ", \"pc\": " + jhex(f.pc) + ", \"detail\": " + std::to_string(f.detail) +
             ", \"message\": " + json_string(f.message) + "},\n";
      }
      // Cut at the border taken above. When the kernel was not entered there is no second run, and
      // this is the whole output.
      j += "  \"serial\": " + json_string(board.serial().substr(0, serial_at_entry)) + ",\n";
      if (kernel_run)
        j += "  \"kernel_run\": {\"outcome\": " + json_string(to_string(kernel_run->outcome)) +
             ", \"instructions\": " + std::to_string(kernel_run->instructions) +
             ", \"serial\": " + json_string(board.serial().substr(serial_at_entry)) + "},\n";
      // The log covers both runs, so unlike "serial" these counts include the accesses of a kernel
      // that ran on.
      std::size_t reads = 0, writes = 0, illegal = 0;
      for (const auto& u : board.uart_log()) {
        (u.write ? writes : reads) += 1;
        illegal += !u.legal;
      }
      j += "  \"uart\": {\"reads\": " + std::to_string(reads) + ", \"writes\": " + std::to_string(writes) +
           ", \"illegal\": " + std::to_string(illegal) + "},\n";
      j += "  \"trace\": {\"cache_ops\": " + std::to_string(board.cache_ops().size()) + ", \"cache_ops_by_op\": {";
      bool first = true;
      for (const auto& [op, n] : by_op) {
        // JSON keys must be strings, so the operation is formatted as text: op 0x15 becomes the
        // key "0x15".
        char key[16];
        std::snprintf(key, sizeof key, "0x%02x", op);
        j += std::string(first ? "" : ", ") + json_string(key) + ": " + std::to_string(n);
        first = false;
      }
      j += "}, \"syncs\": " + std::to_string(board.sync_count()) + ", \"cp0_writes\": [";
      for (std::size_t i = 0; i < cp0.size(); ++i)
        j += std::string(i ? ", " : "") + "{\"pc\": " + jhex(cp0[i].pc) + ", \"reg\": " + std::to_string(cp0[i].reg) +
             ", \"sel\": " + std::to_string(cp0[i].sel) + ", \"value\": " + jhex(cp0[i].value) + "}";
      j += "]},\n";
      // Derived from what main knows: loading an ELF sets a guard when it finds a layout, and
      // --no-guard removes it. An ELF without the loader's texts is thus reported as not guarded.
      j += "  \"guard\": {\"enabled\": " + std::string(board.loader_layout() && guard ? "true" : "false") +
           ", \"violations\": " + std::to_string(board.write_violation_count()) + ", \"first\": [";
      const auto& v = board.write_violations();
      // Lists at most 16 stores, while "violations" gives the full count, which can also exceed
      // what the board keeps in its list.
      for (std::size_t i = 0; i < v.size() && i < 16; ++i)
        j += std::string(i ? ", " : "") + "{\"address\": " + jhex(v[i].address) + ", \"size\": " +
             std::to_string(v[i].size) + ", \"value\": " + jhex(v[i].value) + ", \"pc\": " + jhex(v[i].pc) + "}";
      j += "]}";
      if (const auto& l = board.loader_layout())
        j += ",\n  \"layout\": {\"image_size\": " + std::to_string(l->image_size) + ", \"payload_start\": " +
             jhex(l->payload_start) + ", \"bss_start\": " + jhex(l->bss_start) + ", \"stack_top\": " +
             jhex(l->stack_top) + ", \"workspace_end\": " + jhex(l->workspace_end) + ", \"properties\": " +
             std::to_string(l->properties) + ", \"unpacked_size\": " + std::to_string(l->unpacked_size) + "}";
      if (comparison) {
        j += ",\n  \"kernel_compare\": {\"file\": " + json_string(comparison->file) + ", \"size\": " +
             std::to_string(comparison->size) + ", \"match\": " + (comparison->first_difference ? "false" : "true");
        if (comparison->first_difference)
          j += ", \"first_difference\": " + std::to_string(*comparison->first_difference);
        j += "}";
      }
      if (counted)
        j += ",\n  \"counted_range\": {\"begin\": " + jhex(counted->begin) + ", \"end\": " + jhex(counted->end) +
             ", \"instructions\": " + std::to_string(in_range) + "}";
      j += "\n}\n";
      std::fputs(j.c_str(), stdout);
    } else {
      // Starts with a newline because the console output above may have ended in the middle of a
      // line.
      std::printf("\n--- velmora-board: %s after %" PRIu64 " instructions (%.2f s, %.1f million instructions/s)\n",
                  to_string(result.outcome), result.instructions, result.seconds,
                  result.instructions_per_second() / 1e6);
      if (result.entry) {
        const auto& e = *result.entry;
        std::printf("    kernel entry: a0=%08x a1=%08x a2=%08x a3=%08x sp=%08x ra=%08x status=%08x\n",
                    e.a(0), e.a(1), e.a(2), e.a(3), e.sp(), e.ra(), e.status);
      }
      if (result.fault) std::printf("    fault: %s\n", result.fault->message.c_str());
      if (counted)
        std::printf("    instructions in [%08x, %08x): %" PRIu64 "\n", counted->begin, counted->end, in_range);
      // The other two outcomes already show where execution stands, through the entry registers or
      // the fault's message.
      if (result.outcome == Outcome::halted || result.outcome == Outcome::budget_exhausted)
        std::printf("    stopped at pc=%08x\n", result.pc);
      std::printf("    cache ops: %zu", board.cache_ops().size());
      for (const auto& [op, n] : by_op) std::printf(" (op 0x%02x: %zu)", op, n);
      std::printf(", syncs: %zu, cp0 writes: %zu, guard: %s, violations: %" PRIu64 "\n",
                  board.sync_count(), cp0.size(), board.loader_layout() && guard ? "on" : "off",
                  board.write_violation_count());
      // Shows fewer stores than the JSON report to keep the summary short; the total is on the
      // line above.
      for (std::size_t i = 0; i < board.write_violations().size() && i < 8; ++i) {
        const auto& v = board.write_violations()[i];
        std::printf("    stray store: %u bytes of %08x at %08x (block at %08x)\n", v.size, v.value, v.address, v.pc);
      }
      if (comparison) {
        // The offset counts from the start of the kernel area and is in hexadecimal here, but
        // decimal in the JSON report.
        if (comparison->first_difference)
          std::printf("    kernel area differs from %s at offset 0x%x: %02x, expected %02x\n",
                      comparison->file.c_str(), *comparison->first_difference, comparison->got, comparison->expected);
        else
          std::printf("    kernel area matches %s (%u bytes)\n", comparison->file.c_str(), comparison->size);
      }
      if (kernel_run)
        std::printf("    the kernel then ran %" PRIu64 " instructions: %s\n", kernel_run->instructions,
                    to_string(kernel_run->outcome));
    }
    return ok ? 0 : 1;
  } catch (const BoardError& e) {
    // The JSON text is written in one piece at the end, so an error raised before that leaves no
    // partial report on stdout.
    std::fprintf(stderr, "velmora-board: %s\n", e.what());
    return kExitUsage;
  }
}
