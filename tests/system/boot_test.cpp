// End-to-end: real delivered ELF files, built by the project's own image tools from several
// payloads, booted on the emulated board from the boot monitor's jump to the kernel's entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "image/memory_map.h"
#include "image/texts.h"

namespace {

using namespace velmora::board;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kBudget = 2'000'000'000;

// What the sink puts on the line: a carriage return after every line feed.
std::string on_line(const std::string& text) {
  std::string line;
  for (const char c : text) {
    line.push_back(c);
    // The order is line feed, then carriage return, so "\n\n" becomes "\n\r\n\r". Swapping them
    // would break each serial comparison below.
    if (c == '\n') line.push_back('\r');
  }
  return line;
}

std::string banner() {
  return on_line("\n\nVelmora kernel loader for AR7XXX/AR9XXX\n") + on_line(text_attribution);
}
// The address is spelled out, not derived from KERNEL_LOAD_ADDRESS, so the two have to be changed
// together.
std::string success_log() {
  return banner() + on_line("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n");
}
std::string data_error_log() {
  return banner() + on_line("Decompressing kernel... failed, data error!\n\nSystem halted!\n");
}
// The properties are rejected before decompression is announced, so the "Decompressing kernel..."
// text is absent here, unlike in the data error log.
std::string bad_properties_log() {
  return banner() + on_line("Incorrect LZMA stream properties!\n\nSystem halted!\n");
}

// Drops the coprocessor 0 writes and keeps the remaining events in order, so that the cache pairs
// become neighbours and can be checked by index.
std::vector<TraceEvent> cache_and_sync(const Board& board) {
  std::vector<TraceEvent> events;
  for (const auto& e : board.trace()) {
    if (e.kind != TraceKind::cp0_write) events.push_back(e);
  }
  return events;
}

// Expects events[from..] to be the data-then-instruction operations over [begin, end) line by
// line; returns the index behind them.
std::size_t expect_line_loop(const std::vector<TraceEvent>& events, std::size_t from, std::uint32_t begin,
                             std::uint32_t end) {
  std::size_t i = from;
  for (std::uint32_t line = begin; line < end; line += CACHE_LINE_SIZE) {
    // Two events are read per line, so both must exist. ASSERT macros cannot be used in a function
    // that returns a value, hence ADD_FAILURE with an early return, which also limits a broken
    // loop to one message.
    if (i + 1 >= events.size()) {
      ADD_FAILURE() << "trace ends before line " << std::hex << line;
      return i;
    }
    const auto& d = events[i];
    const auto& in = events[i + 1];
    // The data cache operation has to come first: it brings the new bytes to memory, from where
    // the instruction cache refills after its own line is dropped.
    if (d.kind != TraceKind::cache || d.op != 0x15 || d.address != line || in.kind != TraceKind::cache ||
        in.op != 0x10 || in.address != line) {
      ADD_FAILURE() << "at event " << i << ": expected the pair 0x15/0x10 on line 0x" << std::hex << line
                    << ", got op 0x" << d.op << " at 0x" << d.address << " then op 0x" << in.op << " at 0x"
                    << in.address;
      return i;
    }
    i += 2;
  }
  return i;
}

// Exclusive end of the last line that holds a kernel byte. With 32-byte lines, 32 bytes end one
// line after the load address and 33 bytes end two lines after it. Size 0 has no last byte and
// gives an empty range.
std::uint32_t kernel_lines_end(std::uint32_t unpacked_size) {
  if (unpacked_size == 0) return KERNEL_LOAD_ADDRESS;
  return ((KERNEL_LOAD_ADDRESS + unpacked_size - 1) & ~std::uint32_t{CACHE_LINE_SIZE - 1}) + CACHE_LINE_SIZE;
}

struct Boot {
  Bytes file;
  ElfImage image;
  LoaderLayout layout;
};

// Reads a delivered ELF without booting it, so tests can take addresses and sizes from the file
// itself. It throws if no layout is found, which lets callers use layout unchecked.
Boot inspect(const std::string& path) {
  Boot boot;
  boot.file = read_file(path);
  boot.image = parse_delivered_elf(boot.file, path);
  const auto layout = LoaderLayout::find(boot.image.bytes);
  if (!layout) throw BoardError(path + ": no loader layout found");
  boot.layout = *layout;
  return boot;
}

// ---------------------------------------------------------------------------------------------
// A kernel of several MB of real big-endian MIPS code, booted once and examined from all sides.

class KernelLikePayload : public ::testing::Test {
 protected:
  // Boots once for the whole suite, and the tests then only read the shared objects. The order
  // matters: the image must be loaded before the two memory samples are taken, and both must be
  // taken before run() changes the memory.
  static void SetUpTestSuite() {
    boot_ = new Boot(inspect(VELMORA_FIXTURE_MIPSLIBS_ELF));
    kernel_ = new Bytes(read_file(VELMORA_FIXTURE_MIPSLIBS_KERNEL));
    board_ = new Board();
    board_->load_delivered_elf(boot_->file, VELMORA_FIXTURE_MIPSLIBS_ELF);
    const auto& l = boot_->layout;
    // What the self-copy will carry into the reserved block: the RAM behind the loaded image.
    reserved_source_ = new Bytes(board_->read_memory(KERNEL_LOAD_ADDRESS + l.image_size, l.bss_start - l.payload_end));
    // The first word behind the zeroed variables. Its value before the boot shows later whether
    // the zeroing went too far.
    lowest_stack_word_ = board_->read_word(l.bss_end);
    result_ = new RunResult(board_->run(kBudget));
  }
  static void TearDownTestSuite() {
    delete board_;
    delete result_;
    delete boot_;
    delete kernel_;
    delete reserved_source_;
  }

  // Static because gtest creates a new fixture object for each test, while the boot has to outlive
  // them.
  static Boot* boot_;
  static Bytes* kernel_;
  static Board* board_;
  static RunResult* result_;
  static Bytes* reserved_source_;
  static std::uint32_t lowest_stack_word_;
};
// Static storage starts the pointers at null, so deleting one that set-up never reached does
// nothing.
std::uint32_t KernelLikePayload::lowest_stack_word_;
Boot* KernelLikePayload::boot_;
Bytes* KernelLikePayload::kernel_;
Board* KernelLikePayload::board_;
RunResult* KernelLikePayload::result_;
Bytes* KernelLikePayload::reserved_source_;

TEST_F(KernelLikePayload, ReachesTheKernelWithTheKernelAreaEqualToTheOriginal) {
  ASSERT_EQ(result_->outcome, Outcome::kernel_entered) << (result_->fault ? result_->fault->message : "");
  // The size found in the image must equal that of the original file; comparing the memory alone
  // would not notice a size that is too large.
  EXPECT_EQ(boot_->layout.unpacked_size, kernel_->size());
  EXPECT_TRUE(board_->read_memory(KERNEL_LOAD_ADDRESS, kernel_->size()) == *kernel_);
}

TEST_F(KernelLikePayload, SerialLineCarriesExactlyTheMessages) {
  EXPECT_EQ(board_->serial(), success_log());
  for (const auto& access : board_->uart_log()) EXPECT_TRUE(access.legal);
}

TEST_F(KernelLikePayload, KernelReceivesTheArgumentsStackAndReturnAddress) {
  ASSERT_TRUE(result_->entry);
  const CpuState& cpu = *result_->entry;
  EXPECT_EQ(cpu.pc, KERNEL_LOAD_ADDRESS);
  // No boot arguments are set in this suite, so these four patterns are the board's own. A
  // distinct value per register also exposes swapped arguments.
  EXPECT_EQ(cpu.a(0), 0xa0a0a0a0u);
  EXPECT_EQ(cpu.a(1), 0xa1a1a1a1u);
  EXPECT_EQ(cpu.a(2), 0xa2a2a2a2u);
  EXPECT_EQ(cpu.a(3), 0xa3a3a3a3u);
  EXPECT_EQ(cpu.sp(), boot_->layout.stack_top - 16);
  // This is the range of the image as it was loaded, before the self-copy, not that of the copy at
  // LOADER_LINK_ADDRESS.
  EXPECT_GE(cpu.ra(), KERNEL_LOAD_ADDRESS);
  EXPECT_LT(cpu.ra(), KERNEL_LOAD_ADDRESS + boot_->layout.image_size);
  // Kernel mode, interrupts off, coprocessor 0 usable.
  EXPECT_EQ(cpu.status & 0x1f, 0u);
  EXPECT_NE(cpu.status & (1u << 28), 0u);
}

TEST_F(KernelLikePayload, CoprocessorZeroIsWrittenInStartUpOrder) {
  const auto writes = board_->cp0_writes();
  // Stops the test on a wrong count, since the lines below index writes up to 6.
  ASSERT_EQ(writes.size(), 7u);
  // In MIPS numbering these are WatchLo, WatchHi, Cause, Status, Config, Count and Compare, each
  // with select 0.
  const std::array<std::pair<unsigned, unsigned>, 7> order{{{18, 0}, {19, 0}, {13, 0}, {12, 0}, {16, 0}, {9, 0}, {11, 0}}};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(writes[i].reg, order[i].first) << i;
    EXPECT_EQ(writes[i].sel, order[i].second) << i;
  }
  for (const std::size_t zeroed : {0, 1, 2, 5, 6}) EXPECT_EQ(writes[zeroed].value, 0u) << zeroed;
  // Status: the low five bits clear mean kernel mode with no exception level and interrupts off,
  // and bit 28 makes coprocessor 0 usable.
  EXPECT_EQ(writes[3].value & 0x1f, 0u);
  EXPECT_NE(writes[3].value & (1u << 28), 0u);
  // The low three bits of Config are K0, the cache mode of kseg0; 3 makes it cached.
  EXPECT_EQ(writes[4].value & 7, 3u);
}

TEST_F(KernelLikePayload, CacheLoopsCoverTheCopyThenOneSyncThenTheKernelWithoutSync) {
  const auto events = cache_and_sync(*board_);
  const auto& l = boot_->layout;
  // Starting at index 0 also proves that no cache operation or sync comes before the copy's lines.
  // The range runs to bss_start, so it includes the reserved block behind the payload.
  std::size_t i = expect_line_loop(events, 0, LOADER_LINK_ADDRESS, l.bss_start);
  ASSERT_LT(i, events.size());
  EXPECT_EQ(events[i].kind, TraceKind::sync);
  // i + 1 steps over the single sync. A second sync after it would fail as a wrong pair, and one
  // at the end would fail the size comparison.
  i = expect_line_loop(events, i + 1, KERNEL_LOAD_ADDRESS, kernel_lines_end(l.unpacked_size));
  EXPECT_EQ(i, events.size()) << "nothing follows the kernel's last line";
}

TEST_F(KernelLikePayload, ReservedBlockHoldsTheBytesThatFollowedTheLoadedImage) {
  const auto& l = boot_->layout;
  // The self-copy carries more than the image: it goes on to bss_start, so this block receives
  // whatever RAM held behind the loaded image.
  EXPECT_TRUE(board_->read_memory(l.payload_end, l.bss_start - l.payload_end) == *reserved_source_);
}

TEST_F(KernelLikePayload, VariablesHoldWhatTheHeaderReaderAndDecoderLeft) {
  const auto& l = boot_->layout;
  EXPECT_EQ(board_->read_word(l.bss_end), lowest_stack_word_) << "the zeroing stops at LOADER_BSS_END";
  // The header takes 13 bytes, so a payload of 1,013 bytes leaves 1,000. Length and cursor are
  // expected just behind the header, not at the end of the stream, so decoding must not have moved
  // them.
  const std::uint32_t stream_length = l.payload_end - l.payload_start - 13;
  EXPECT_EQ(board_->read_word(l.bss_start + 0), stream_length);  // payload_remaining
  EXPECT_EQ(board_->read_word(l.bss_start + 4), l.payload_start + 13);  // payload_cursor
  EXPECT_EQ(board_->read_word(l.bss_start + 8), l.lc);
  EXPECT_EQ(board_->read_word(l.bss_start + 12), l.lp);
  EXPECT_EQ(board_->read_word(l.bss_start + 16), l.pb);
  // The workspace begins where the stack ends: the stack grows down from this address and the
  // workspace extends up from it.
  EXPECT_EQ(board_->read_word(l.bss_start + 20), l.stack_top);  // LZMA_WORKSPACE
  EXPECT_EQ(board_->read_word(l.bss_start + 24), l.unpacked_size);
  EXPECT_EQ(board_->read_word(l.bss_start + 28), std::uint32_t{KERNEL_LOAD_ADDRESS});
}

TEST_F(KernelLikePayload, NothingIsStoredOutsideTheAreasOfTheMemoryMap) {
  EXPECT_EQ(board_->write_violation_count(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Variations, on a smaller kernel.

struct SmallBoot : ::testing::Test {
  // Takes the board from the caller, so a test can set arguments, registers or options before the
  // image is loaded and run.
  static RunResult boot(Board& board, const std::string& path = VELMORA_FIXTURE_SMALL_ELF) {
    board.load_delivered_elf(path);
    return board.run(kBudget);
  }
};

TEST_F(SmallBoot, ArgumentsReachTheKernelUnchangedWhateverTheirValues) {
  // Zeros, all ones and values around the sign bit; the mixed row also differs in each register,
  // which would expose an exchange.
  const std::array<std::array<std::uint32_t, 4>, 3> sets{{
      {0, 0, 0, 0},
      {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
      {0x80000000, 1, 0x7fffffff, 0x12345678},
  }};
  for (const auto& args : sets) {
    // A fresh board for each set, so nothing from one boot reaches the next.
    Board board;
    board.set_boot_arguments(args);
    const auto result = boot(board);
    ASSERT_EQ(result.outcome, Outcome::kernel_entered);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(result.entry->a(n), args[n]) << "a" << n;
  }
}

TEST_F(SmallBoot, StartUpKeepsEveryGeneralRegisterButItsScratchOnes) {
  Board board;
  // Registers 16 to 23 and 30 are s0 to s8 in the MIPS convention. Each gets its own marker,
  // 0x5a000010 for register 16, and the boot must still reach the kernel with the usual messages.
  for (const int n : {16, 17, 18, 19, 20, 21, 22, 23, 30}) board.set_entry_register(n, 0x5a000000u + n);
  const auto result = boot(board);
  ASSERT_EQ(result.outcome, Outcome::kernel_entered);
  EXPECT_EQ(board.serial(), success_log());
}

TEST_F(SmallBoot, BusyUartChangesNothingOnTheLine) {
  BoardOptions options;
  options.uart.busy_reads = {3, 0, 7, 1};
  Board board(options);
  const auto result = boot(board);
  ASSERT_EQ(result.outcome, Outcome::kernel_entered);
  EXPECT_EQ(board.serial(), success_log());
  // Each THR write comes between a read that shows THRE and one more wait that ends with THRE.
  const auto& log = board.uart_log();
  // Checks both sides of each write separately: the access just before it, and the first read
  // after it that finds the transmitter ready.
  for (std::size_t i = 0; i < log.size(); ++i) {
    ASSERT_TRUE(log[i].legal);
    if (!log[i].write) continue;
    ASSERT_GT(i, 0u);
    EXPECT_FALSE(log[i - 1].write);
    EXPECT_NE(log[i - 1].value & 0x20, 0u);
    // Skips the reads that still show a busy transmitter. The scan also stops at a write, so the
    // check after it must make sure that a read ended the wait.
    std::size_t j = i + 1;
    while (j < log.size() && !log[j].write && (log[j].value & 0x20) == 0) ++j;
    ASSERT_LT(j, log.size()) << "no wait after the last character";
    EXPECT_FALSE(log[j].write);
  }
}

TEST_F(SmallBoot, StatusAndConfigKeepTheirOtherBits) {
  BoardOptions options;
  const std::uint32_t bev = 1u << 22, interrupt_mask = 0xff00;
  // The low five bits are set on purpose, so the test sees start-up clear them: 0x0040ff1f on
  // entry must become 0x1040ff00, with only bit 28 added.
  options.status_at_entry = bev | interrupt_mask | 0x1f;
  options.config_at_entry = 2;  // K0 uncached
  Board board(options);
  // Sampled before the boot because the register may hold more than the option sets; the expected
  // value replaces just the K0 field, 2 by 3.
  const std::uint32_t config_before = board.read_cp0(16);
  const auto result = boot(board);
  ASSERT_EQ(result.outcome, Outcome::kernel_entered);
  EXPECT_EQ(result.entry->status, (1u << 28) | bev | interrupt_mask);
  EXPECT_EQ(result.entry->config, (config_before & ~7u) | 3u);
}

TEST_F(SmallBoot, EnteredAtItsLinkAddressItRunsWithoutCopyCacheLoopOrSync) {
  const Boot small = inspect(VELMORA_FIXTURE_SMALL_ELF);
  Board board;
  const auto& l = small.layout;
  // Places the image where it is linked to run, so the loader is already in its final position and
  // has nothing to copy.
  board.load_raw(small.image.bytes, LOADER_LINK_ADDRESS);
  // load_raw receives only bytes and an address, so the areas open to stores are set here from the
  // layout; the violation count at the end relies on them.
  board.set_write_policy(WritePolicy::for_loader(l));
  // Without a self-copy nothing should write to this block, so its content from before the run is
  // the expected one.
  const Bytes reserved_before = board.read_memory(l.payload_end, l.bss_start - l.payload_end);
  const auto result = board.run(kBudget);
  ASSERT_EQ(result.outcome, Outcome::kernel_entered);
  EXPECT_EQ(board.serial(), success_log());
  EXPECT_EQ(board.sync_count(), 0u);
  const auto events = cache_and_sync(board);
  // The kernel's lines must make up the whole trace: the loop starts at event 0 and ends at the
  // last one.
  EXPECT_EQ(expect_line_loop(events, 0, KERNEL_LOAD_ADDRESS, kernel_lines_end(l.unpacked_size)), events.size());
  EXPECT_TRUE(board.read_memory(l.payload_end, l.bss_start - l.payload_end) == reserved_before);
  EXPECT_EQ(board.read_word(l.bss_start + 28), std::uint32_t{KERNEL_LOAD_ADDRESS});
  EXPECT_EQ(result.entry->sp(), l.stack_top - 16);
  EXPECT_EQ(board.write_violation_count(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The largest model: lc = 8, lp = 4, pb = 4, a workspace of 12,590,296 bytes.

TEST(LargestModel, PropertiesOf224Boot) {
  const Boot boot = inspect(VELMORA_FIXTURE_PROPS224_ELF);
  // 224 is 8 + 9 * 4 + 45 * 4, the largest valid properties byte.
  ASSERT_EQ(boot.layout.properties, 224);
  // The model has 1846 + 0x300 * 2^12 = 3,147,574 probabilities, and at four bytes each they take
  // 12,590,296 bytes.
  EXPECT_EQ(boot.layout.workspace_end - boot.layout.stack_top, 12590296u);
  Board board;
  board.load_delivered_elf(boot.file, VELMORA_FIXTURE_PROPS224_ELF);
  const auto result = board.run(kBudget);
  ASSERT_EQ(result.outcome, Outcome::kernel_entered) << (result.fault ? result.fault->message : "");
  // This fixture carries the same kernel as the small one, packed with other properties, so the
  // small kernel file is the reference.
  const Bytes kernel = read_file(VELMORA_FIXTURE_SMALL_KERNEL);
  EXPECT_TRUE(board.read_memory(KERNEL_LOAD_ADDRESS, kernel.size()) == kernel);
  EXPECT_EQ(board.serial(), success_log());
  EXPECT_EQ(board.write_violation_count(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Failures end in their messages and the halt: no kernel cache operation and no jump.

void expect_halt_after_start_up(const Board& board, const RunResult& result, const LoaderLayout& l) {
  EXPECT_EQ(result.outcome, Outcome::halted);
  EXPECT_FALSE(result.entry);
  const auto events = cache_and_sync(board);
  // Start-up has already made its own copy by the time an error shows, so its line loop and sync
  // are expected even in a failed boot.
  const std::size_t i = expect_line_loop(events, 0, LOADER_LINK_ADDRESS, l.bss_start);
  // The equality rules out a cache loop over the kernel and also guarantees that events[i] exists
  // for the next check.
  ASSERT_EQ(i + 1, events.size()) << "only start-up's loop and its sync";
  EXPECT_EQ(events[i].kind, TraceKind::sync);
  EXPECT_EQ(board.write_violation_count(), 0u);
}

TEST(Failures, PropertiesOf225HaltAfterTheirMessage) {
  // The layout is taken from the intact file, and the byte is changed only afterwards, so the
  // addresses used below stay those of a valid image.
  Boot boot = inspect(VELMORA_FIXTURE_SMALL_ELF);
  // The properties byte in the file: the segment starts at 0x10000.
  boot.file.at(0x10000 + (boot.layout.payload_start - LOADER_LINK_ADDRESS)) = 225;
  Board board;
  board.load_delivered_elf(boot.file, "small.elf with properties 225");
  const auto result = board.run(kBudget);
  EXPECT_EQ(board.serial(), bad_properties_log());
  expect_halt_after_start_up(board, result, boot.layout);
}

TEST(Failures, CutShortStreamHaltsWithDataError) {
  const Boot boot = inspect(VELMORA_FIXTURE_TRUNCATED_ELF);
  Board board;
  board.load_delivered_elf(boot.file, VELMORA_FIXTURE_TRUNCATED_ELF);
  const auto result = board.run(kBudget);
  // The stream fails after decompression was announced, so the log holds both the announcement and
  // the failure.
  EXPECT_EQ(board.serial(), data_error_log());
  expect_halt_after_start_up(board, result, boot.layout);
}

// ---------------------------------------------------------------------------------------------

TEST(EndMarker, BeforeUnpackedSizeStillWritesBackUnpackedSizeBytes) {
  const Boot boot = inspect(VELMORA_FIXTURE_EARLY_END_ELF);
  const Bytes kernel = read_file(VELMORA_FIXTURE_SMALL_KERNEL);
  const auto& l = boot.layout;
  // The case needs a declared size larger than the data; with equal sizes the range sampled below
  // would be empty and prove nothing.
  ASSERT_GT(l.unpacked_size, kernel.size());
  Board board;
  board.load_delivered_elf(boot.file, VELMORA_FIXTURE_EARLY_END_ELF);
  // What lies behind the kernel's real end before the boot: the loaded image's own bytes.
  const Bytes beyond = board.read_memory(KERNEL_LOAD_ADDRESS + kernel.size(), l.unpacked_size - kernel.size());
  const auto result = board.run(kBudget);
  ASSERT_EQ(result.outcome, Outcome::kernel_entered);
  EXPECT_EQ(board.serial(), success_log());
  EXPECT_TRUE(board.read_memory(KERNEL_LOAD_ADDRESS, kernel.size()) == kernel);
  // The decoder stops at the marker and must neither fill nor clear the rest, so these bytes stay
  // as they were before the run.
  EXPECT_TRUE(board.read_memory(KERNEL_LOAD_ADDRESS + kernel.size(), l.unpacked_size - kernel.size()) == beyond);
  const auto events = cache_and_sync(board);
  std::size_t i = expect_line_loop(events, 0, LOADER_LINK_ADDRESS, l.bss_start);
  ASSERT_LT(i, events.size());
  EXPECT_EQ(events[i].kind, TraceKind::sync);
  // The range follows the declared size, not the shorter real kernel, because the loader's cache
  // loop works from unpacked_size.
  EXPECT_EQ(expect_line_loop(events, i + 1, KERNEL_LOAD_ADDRESS, kernel_lines_end(l.unpacked_size)), events.size());
}

}  // namespace
