// The emulated board, driven by small hand-written images (tests/board/images/*.S).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "image/memory_map.h"

namespace {

using namespace velmora::board;
using Bytes = std::vector<std::uint8_t>;

Bytes test_image(const std::string& name) {
  return read_file(std::string(BOARD_TEST_IMAGES) + "/" + name + ".bin");
}
Bytes bench_image(const std::string& name) {
  return read_file(std::string(BOARD_BENCH_IMAGES) + "/" + name + ".bin");
}

// Stores big-endian, as the emulated MIPS expects: 0x80060000 becomes 80 06 00 00. The buffer does
// not grow, so the caller must have sized it to hold at + 3.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = v >> 24;
  b[at + 1] = v >> 16;
  b[at + 2] = v >> 8;
  b[at + 3] = v;
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = v >> 8;
  b[at + 1] = v & 0xff;
}

// A minimal delivered ELF: header, program headers, then the segment's bytes.
struct ElfShape {
  // The defaults describe a file the board accepts: 32-bit, big-endian, executable, MIPS, with one
  // PT_LOAD. A refusal case changes a single field, so the error can come from that field alone.
  std::uint8_t elf_class = 1, data = 2;
  std::uint16_t type = 2, machine = 8;
  int loads = 1;
  bool magic = true;
  std::size_t cut = 0;  // bytes cut off the end
};

Bytes make_elf(const Bytes& image, std::uint32_t vaddr, std::uint32_t entry, ElfShape s = {}) {
  // With loads 0 there is still one program header, so that the file stays well formed and merely
  // lacks a PT_LOAD. With loads 2 both headers describe the same bytes at the same address.
  const std::size_t phnum = std::max(1, s.loads);
  const std::size_t offset = 52 + 32 * phnum;
  // For a 64-byte image and one header, the segment starts at 84 and the file is 84 + 64 + 16 =
  // 164 bytes long. The 0xee tail would show up in memory if a loader copied past the segment's
  // file size.
  Bytes f(offset + image.size() + 16, 0xee);  // trailing bytes that are no part of the segment
  std::fill(f.begin(), f.begin() + offset, 0);
  f[0] = s.magic ? 0x7f : 0x7e;
  f[1] = 'E', f[2] = 'L', f[3] = 'F';
  f[4] = s.elf_class, f[5] = s.data, f[6] = 1;
  put16(f, 16, s.type);
  put16(f, 18, s.machine);
  put32(f, 20, 1);
  put32(f, 24, entry);
  put32(f, 28, 52);
  put16(f, 40, 52);
  put16(f, 42, 32);
  put16(f, 44, static_cast<std::uint16_t>(phnum));
  for (std::size_t i = 0; i < phnum; ++i) {
    const std::size_t ph = 52 + 32 * i;
    put32(f, ph, s.loads == 0 ? 4 : 1);  // PT_NOTE stands in when there is to be no PT_LOAD
    put32(f, ph + 4, static_cast<std::uint32_t>(offset));
    put32(f, ph + 8, vaddr);
    put32(f, ph + 12, vaddr);
    put32(f, ph + 16, static_cast<std::uint32_t>(image.size()));
    // Memory size equals file size, so these files never ask the loader to zero a tail.
    put32(f, ph + 20, static_cast<std::uint32_t>(image.size()));
    put32(f, ph + 24, 5);
    put32(f, ph + 28, 0x10000);
  }
  std::copy(image.begin(), image.end(), f.begin() + offset);
  // A cut must exceed the 16 trailing bytes to damage the segment: 17 removes the tail and the
  // last segment byte. The min keeps a cut larger than the file from wrapping the unsigned size.
  f.resize(f.size() - std::min(s.cut, f.size()));
  return f;
}

// Reads a big-endian word, the inverse of put32. The bytes are widened to 32 unsigned bits before
// the shift, so a top byte of 0x80 or more does not shift into the sign of an int. The caller
// keeps at + 3 inside the buffer.
std::uint32_t word_at(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// ---------------------------------------------------------------------------------------------

struct ElfCase {
  const char* what;
  ElfShape shape;
  const char* message;
};

TEST(BoardElf, RefusesWhatTheBootMonitorCannotLoad) {
  const Bytes image(64, 0);
  const ElfCase cases[] = {
      {"bad magic", {.magic = false}, "kernel.elf: not an ELF file"},
      {"64-bit", {.elf_class = 2}, "kernel.elf: not a 32-bit ELF file"},
      {"little-endian", {.data = 1}, "kernel.elf: not a big-endian ELF file"},
      {"not MIPS", {.machine = 40}, "kernel.elf: not a MIPS ELF file (machine 40)"},
      {"relocatable", {.type = 1}, "kernel.elf: not an executable ELF file"},
      {"no PT_LOAD", {.loads = 0}, "kernel.elf: has 0 loadable segments"},
      {"two PT_LOAD", {.loads = 2}, "kernel.elf: has 2 loadable segments"},
      {"segment cut short", {.cut = 17}, "kernel.elf: loadable segment lies beyond the end of the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    try {
      board.load_delivered_elf(make_elf(image, 0x80060000, 0x80060000, c.shape), "kernel.elf");
      // Reached only when the load did not throw. The failure is recorded without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const BoardError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  Board board;
  // Twenty bytes are fewer than the 52 of an ELF header, so the length has to be checked before
  // header fields are read. The next file is well formed, and its segment address is what gets
  // refused.
  EXPECT_THROW(board.load_delivered_elf(Bytes(20, 0), "short.elf"), BoardError);
  EXPECT_THROW(board.load_delivered_elf(make_elf(image, 0x84000000, 0x84000000), "high.elf"), BoardError);
}

TEST(BoardElf, LoadsTheSegmentBytesAtTheirAddressAndNothingElse) {
  BoardOptions options;
  // Four different fill bytes make a stray or misaligned write visible. The six image bytes end in
  // the middle of a word, so the eight bytes read back must finish with the fill's own 03 04.
  options.ram_fill = 0x01020304;
  Board board(options);
  const Bytes image = {0xde, 0xad, 0xbe, 0xef, 0x11, 0x22};
  const ElfImage loaded = board.load_delivered_elf(make_elf(image, 0x80100000, 0x80100004), "x.elf");
  EXPECT_EQ(loaded.entry, 0x80100004u);
  EXPECT_EQ(board.read_memory(0x80100000, 8), (Bytes{0xde, 0xad, 0xbe, 0xef, 0x11, 0x22, 0x03, 0x04}));
  EXPECT_EQ(board.read_word(0x80060000), 0x01020304u);  // the file's headers went nowhere
  // The word directly below the segment, which a copy starting too early would change.
  EXPECT_EQ(board.read_word(0x800ffffc), 0x01020304u);
  EXPECT_FALSE(board.loader_layout());  // no loader texts, so no guard
}

// ---------------------------------------------------------------------------------------------
// The miniature start-up: copy, cache loop, sync, jump to the link address, jump to the kernel.

struct MiniStartup : ::testing::Test {
  Bytes image = test_image("mini-startup");
  // The position probe's return point: the instruction after `bal`'s delay slot.
  std::uint32_t probe_offset() const {
    // Scans whole words for the upper half 0x0411, which encodes `bal`. A `bal` at offset 0x10
    // gives 0x18, because the link register skips the delay slot. The result is 0 when there is
    // none.
    for (std::size_t at = 0; at + 4 <= image.size(); at += 4)
      if ((word_at(image, at) & 0xffff0000u) == 0x04110000u) return static_cast<std::uint32_t>(at + 8);
    return 0;
  }
};

TEST_F(MiniStartup, CopiesItselfJumpsAndEntersTheKernelWithTheBootArguments) {
  // Four distinct values reveal swapped registers. All zeros and all ones reveal an argument that
  // was replaced by a constant or altered on the way.
  const std::array<std::uint32_t, 4> argument_sets[] = {
      {0xa0a0a0a0, 0xa1a1a1a1, 0xa2a2a2a2, 0xa3a3a3a3}, {0, 0, 0, 0}, {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}};
  for (const auto& args : argument_sets) {
    SCOPED_TRACE(args[0]);
    Board board;
    board.load_delivered_elf(make_elf(image, KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS), "mini.elf");
    board.set_boot_arguments(args);
    // Taken before the run, because the start-up rewrites the low three bits of Config and the
    // expected value below is built from the other bits.
    const std::uint32_t config = board.read_cp0(16);
    const RunResult r = board.run(1'000'000);
    ASSERT_EQ(r.outcome, Outcome::kernel_entered) << (r.fault ? r.fault->message : "");
    ASSERT_TRUE(r.entry);
    EXPECT_EQ(r.entry->pc, KERNEL_LOAD_ADDRESS);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.entry->a(i), args[i]) << "a" << i;
    EXPECT_EQ(r.entry->sp(), 0x80b02010u);
    // The return address still points into the load address, since the probe ran there before the
    // jump to the copy.
    EXPECT_EQ(r.entry->ra(), KERNEL_LOAD_ADDRESS + probe_offset());
    EXPECT_EQ(r.entry->status, 0x10400000u);  // CU0 set, ERL of the reset value cleared
    EXPECT_EQ(r.entry->config & 7, 3u);
    // More instructions than the image has words, as a run that copies the image word by word must
    // show.
    EXPECT_GT(r.instructions, image.size() / 4);

    EXPECT_EQ(board.read_memory(LOADER_LINK_ADDRESS, static_cast<std::uint32_t>(image.size())), image);
    EXPECT_EQ(board.read_memory(0x80b00000, 32), Bytes(32, 0));

    const std::vector<TraceEvent> cp0 = board.cp0_writes();
    // By CP0 number these are WatchLo, WatchHi, Cause, Status, Config, Count and Compare. The
    // three arrays run in parallel and the order is part of the check, so a reordered start-up has
    // to change all of them together.
    const std::uint32_t regs[] = {18, 19, 13, 12, 16, 9, 11};
    const std::uint32_t values[] = {0, 0, 0, 0x10400000, (config & ~7u) | 3, 0, 0};
    const std::uint32_t offsets[] = {0, 4, 8, 32, 52, 56, 60};  // of the mtc0s in the image
    ASSERT_EQ(cp0.size(), 7u);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(cp0[i].reg, regs[i]);
      EXPECT_EQ(cp0[i].sel, 0u);
      EXPECT_EQ(cp0[i].value, values[i]) << "write " << i;
      // All seven writes come from the load address, that is, before control moves to the copy.
      EXPECT_EQ(cp0[i].pc, KERNEL_LOAD_ADDRESS + offsets[i]);
    }

    // Every line of the copy, data line first, then the instruction line, then one sync.
    std::vector<TraceEvent> expected;
    // One pair of events per 32-byte line, counting a partly filled last line: an image of 100
    // bytes gives lines at 0, 32, 64 and 96, hence eight events. The data line is written back
    // before the instruction line is dropped, so that a later fetch finds the copied code in
    // memory.
    for (std::uint32_t line = LOADER_LINK_ADDRESS; line < LOADER_LINK_ADDRESS + image.size(); line += 32) {
      expected.push_back({TraceKind::cache, 0, 0x15, line});
      expected.push_back({TraceKind::cache, 0, 0x10, line});
    }
    std::vector<TraceEvent> seen;
    // CP0 writes were checked above and are left out here. The pc of the other events is checked
    // as a range and then zeroed, because the expected events carry pc 0 and the comparison covers
    // all fields.
    for (TraceEvent e : board.trace())
      if (e.kind != TraceKind::cp0_write) {
        EXPECT_GE(e.pc, KERNEL_LOAD_ADDRESS);
        EXPECT_LT(e.pc, KERNEL_LOAD_ADDRESS + image.size());
        e.pc = 0;
        seen.push_back(e);
      }
    // Must stop the test when empty, since back() and pop_back() need an element.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().kind, TraceKind::sync);
    seen.pop_back();
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(board.sync_count(), 1u);
  }
}

// Running at the link address already, the start-up must not copy: no cache operation and no sync
// appear, while the seven CP0 writes still happen. The return address is now based on the link
// address, which shows that the probe reports where the code really runs.
TEST_F(MiniStartup, EnteredAtItsLinkAddressSkipsTheCopyAndStillEntersTheKernel) {
  Board board;
  board.load_raw(image, LOADER_LINK_ADDRESS);
  board.set_boot_arguments({1, 2, 3, 4});
  const RunResult r = board.run(1'000'000);
  ASSERT_EQ(r.outcome, Outcome::kernel_entered) << (r.fault ? r.fault->message : "");
  EXPECT_EQ(r.entry->a(0), 1u);
  EXPECT_EQ(r.entry->a(3), 4u);
  EXPECT_EQ(r.entry->ra(), LOADER_LINK_ADDRESS + probe_offset());
  EXPECT_TRUE(board.cache_ops().empty());
  EXPECT_EQ(board.sync_count(), 0u);
  EXPECT_EQ(board.cp0_writes().size(), 7u);
  // Relies on the board's default RAM fill, as no options are given here.
  EXPECT_EQ(board.read_word(KERNEL_LOAD_ADDRESS), 0xdeadbeefu);  // nothing was ever there
}

TEST_F(MiniStartup, StatusAndConfigSetAtEntryAreSeenAtTheKernel) {
  struct Case {
    std::uint32_t status_in, status_out;
  };
  // The start-up clears bits 4..0 and sets CU0, leaving the rest: 0x0040ff1f loses 0x1f to become
  // 0x0040ff00, and adding 0x10000000 gives 0x1040ff00. The third case is already in its final
  // form and must come through unchanged.
  const Case cases[] = {
      {0x0040ff1f, 0x1040ff00},  // BEV, interrupt mask and bits 4..0 set, CU0 clear
      {0x00000000, 0x10000000},
      {0x10000000, 0x10000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_in);
    BoardOptions options;
    options.status_at_entry = c.status_in;
    // A separate board supplies the reset value of Config, because the entry value has to be in
    // the options before the board under test is constructed.
    Board probe_board;
    const std::uint32_t reset_config = probe_board.read_cp0(16);
    options.config_at_entry = (reset_config & ~7u) | 2;  // K0 uncached
    Board board(options);
    board.load_delivered_elf(make_elf(image, KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS), "mini.elf");
    const RunResult r = board.run(1'000'000);
    ASSERT_EQ(r.outcome, Outcome::kernel_entered) << (r.fault ? r.fault->message : "");
    EXPECT_EQ(r.entry->status, c.status_out);
    EXPECT_EQ(r.entry->config, (reset_config & ~7u) | 3);
    // Index 3 is the Status write in the start-up's fixed sequence of CP0 writes.
    EXPECT_EQ(board.cp0_writes().at(3).value, c.status_out);
  }
}

TEST_F(MiniStartup, WriteGuardReportsStoresOutsideTheWritableAreas) {
  const std::uint32_t size = static_cast<std::uint32_t>(image.size());
  // The guard has two phases with their own writable areas: one until execution reaches
  // link_range, one from then on. A violation is recorded and the run goes on, which is why both
  // runs below still enter the kernel.
  WritePolicy policy;
  policy.link_range = {LOADER_LINK_ADDRESS, LOADER_LINK_ADDRESS + size};
  policy.writable_before_link = {{LOADER_LINK_ADDRESS, LOADER_LINK_ADDRESS + size}, {0x80b00000, 0x80b00020}};
  policy.writable_at_link = {{0x80b00000, 0x80b00020}};  // the zeroed words only

  {
    Board board;
    board.load_delivered_elf(make_elf(image, KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS), "mini.elf");
    board.set_write_policy(policy);
    ASSERT_EQ(board.run(1'000'000).outcome, Outcome::kernel_entered);
    ASSERT_EQ(board.write_violation_count(), 1u);  // the stray store at the link address
    const WriteViolation& v = board.write_violations()[0];
    EXPECT_EQ(v.address, 0x80b00100u);
    EXPECT_EQ(v.size, 4u);
    EXPECT_EQ(v.value, 0x5eed5eedu);
    EXPECT_TRUE(v.at_link);
    EXPECT_GE(v.pc, LOADER_LINK_ADDRESS);
    EXPECT_LT(v.pc, LOADER_LINK_ADDRESS + size);
  }
  {
    // One word short for the copy: its last store is caught before the link phase; the stray
    // store is now allowed.
    policy.writable_before_link[0].end -= 4;
    policy.writable_at_link = {{0x80b00100, 0x80b00104}, {0x80b00000, 0x80b00020}};
    Board board;
    board.load_delivered_elf(make_elf(image, KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS), "mini.elf");
    board.set_write_policy(policy);
    ASSERT_EQ(board.run(1'000'000).outcome, Outcome::kernel_entered);
    ASSERT_EQ(board.write_violation_count(), 1u);
    // Range ends are exclusive: with the end lowered by 4, the word at size - 4 is the first one
    // outside, and the copy's last store hits it.
    EXPECT_EQ(board.write_violations()[0].address, LOADER_LINK_ADDRESS + size - 4);
    EXPECT_FALSE(board.write_violations()[0].at_link);
  }
}

// The miniature loader: the board finds the layout in the image and guards it unasked.
TEST(MiniLoader, TheBoardFindsTheLayoutAndGuardsItsAreas) {
  // The same image runs twice, with s0 alone deciding whether it makes the stray store. The clean
  // run shows that the guard raises no false alarm, the other that it catches a real one.
  const Bytes image = test_image("mini-loader");
  for (bool stray : {false, true}) {
    SCOPED_TRACE(stray);
    Board board;
    board.load_delivered_elf(make_elf(image, KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS), "mini-loader.elf");
    ASSERT_TRUE(board.loader_layout());
    const LoaderLayout l = *board.loader_layout();
    EXPECT_EQ(l.image_size, image.size());
    // Layout fields are addresses, so the link address is subtracted to index the image. 0x5d is
    // the payload's first byte, its properties.
    EXPECT_EQ(image.at(l.payload_start - LOADER_LINK_ADDRESS), 0x5d);
    EXPECT_EQ(l.unpacked_size, 100u);
    EXPECT_EQ(l.bss_start, l.payload_end + RESERVED_BLOCK_SIZE);
    board.set_entry_register(16, stray);  // s0 picks the stray store

    const RunResult r = board.run(50'000'000);
    ASSERT_EQ(r.outcome, Outcome::kernel_entered) << (r.fault ? r.fault->message : "");
    EXPECT_EQ(r.entry->sp(), l.stack_top - 16);
    const Bytes kernel = board.read_memory(KERNEL_LOAD_ADDRESS, 100);
    // The expected kernel holds in each byte the low byte of that byte's own address, so a copy
    // shifted by a few bytes fails at once.
    for (std::uint32_t i = 0; i < 100; ++i) ASSERT_EQ(kernel[i], (KERNEL_LOAD_ADDRESS + i) & 0xff) << i;
    // Two operations per 32-byte line from the link address up to bss_start: 0x1000 bytes would
    // give 2 * 4096 / 32 = 256. The reserved block behind the payload is thus included.
    EXPECT_EQ(board.cache_ops().size(), 2 * (l.bss_start - LOADER_LINK_ADDRESS) / 32);
    if (!stray) {
      EXPECT_EQ(board.write_violation_count(), 0u)
          << std::hex << (board.write_violations().empty() ? 0 : board.write_violations()[0].address);
    } else {
      ASSERT_EQ(board.write_violation_count(), 1u);
      // This address lies in the reserved block between payload_end and bss_start. That block is
      // writable while the image is copied but not once the code runs at its link address, so
      // at_link must be true.
      EXPECT_EQ(board.write_violations()[0].address, l.payload_end + 0x100);
      EXPECT_TRUE(board.write_violations()[0].at_link);
    }
  }
}

// ---------------------------------------------------------------------------------------------

TEST(BoardUart, WaitsFollowTheBusyPatternAndEveryAccessIsLogged) {
  struct Case {
    std::vector<std::uint32_t> busy;
    std::uint32_t lsr_busy, lsr_ready;
  };
  // The busy list is cycled over the waits. The image makes six of them, so {2, 0, 1} gives 2, 0,
  // 1, 2, 0, 1: six busy reads, six ready reads and three writes, 15 log entries. The last case
  // keeps another bit set while busy, so a loop that tests for a nonzero LSR would end too early.
  const Case cases[] = {{{0}, 0x00, 0x60}, {{2, 0, 1}, 0x00, 0x60}, {{3}, 0x40, 0x20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy.size());
    BoardOptions options;
    options.uart = {c.busy, c.lsr_busy, c.lsr_ready};
    std::string sunk;
    options.serial_sink = [&](std::uint8_t ch) { sunk.push_back(static_cast<char>(ch)); };
    Board board(options);
    board.load_raw(test_image("uart-out"), KERNEL_LOAD_ADDRESS);
    const RunResult r = board.run(10'000'000);
    EXPECT_EQ(r.outcome, Outcome::halted);
    EXPECT_EQ(board.serial(), "A\n\r");
    EXPECT_EQ(sunk, "A\n\r");
    EXPECT_EQ(board.thr_words(), (std::vector<std::uint32_t>{'A', 10, 13}));

    // Two waits per character, each busy_reads[k] busy reads and one ready read.
    std::vector<UartAccess> expected;
    // Counts waits across all characters and is not restarted for a new one, just as the board's
    // pattern runs on.
    std::size_t wait = 0;
    auto a_wait = [&] {
      for (std::uint32_t i = 0; i < c.busy[wait % c.busy.size()]; ++i)
        expected.push_back({false, 0x14, 4, c.lsr_busy, true});
      expected.push_back({false, 0x14, 4, c.lsr_ready, true});
      ++wait;
    };
    for (std::uint32_t ch : {0x41u, 10u, 13u}) {
      a_wait();
      expected.push_back({true, 0x00, 4, ch, true});
      a_wait();
    }
    // Must stop the test on a mismatch, since the loop indexes the log by the expected size.
    ASSERT_EQ(board.uart_log().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const UartAccess& got = board.uart_log()[i];
      EXPECT_EQ(got.write, expected[i].write) << i;
      EXPECT_EQ(got.offset, expected[i].offset) << i;
      EXPECT_EQ(got.width, 4u) << i;
      EXPECT_EQ(got.value, expected[i].value) << i;
      EXPECT_TRUE(got.legal) << i;
    }
  }
}

TEST(BoardTrace, RecordsCacheOperationSyncAndMtc0Fields) {
  Board board;
  board.load_raw(test_image("cache-ops"), KERNEL_LOAD_ADDRESS);
  EXPECT_EQ(board.run(10'000'000).outcome, Outcome::halted);
  const std::uint32_t at = KERNEL_LOAD_ADDRESS;
  // Fields not used by a kind are 0. A cache event holds the operation and the address, a sync its
  // type in the operation field, and a CP0 write the register, select and value. The addresses
  // show that the first instruction leaves no event.
  const std::vector<TraceEvent> expected = {
      {TraceKind::cache, at + 4, 0x15, 0x80120040},
      {TraceKind::cache, at + 8, 0x10, 0x8011ffe0},
      {TraceKind::cache, at + 12, 0x01, 0x80120000},
      {TraceKind::sync, at + 16, 4, 0},
      {TraceKind::cp0_write, at + 20, 0, 0, 12, 0, 0x80120000},
      {TraceKind::cp0_write, at + 24, 0, 0, 16, 2, 0},
  };
  EXPECT_EQ(board.trace(), expected);

  // Code patched by the host before the run is traced as it now stands.
  Board patched;
  patched.load_raw(test_image("cache-ops"), KERNEL_LOAD_ADDRESS);
  // The four bytes 00 00 00 0f encode sync with type 0 in big-endian order. The instruction is
  // replaced, not inserted, so the event count stays the same and the number of syncs rises from
  // one to two.
  patched.write_memory(at + 12, Bytes{0, 0, 0, 0x0f});  // sync 0 over the third cache op
  EXPECT_EQ(patched.run(10'000'000).outcome, Outcome::halted);
  ASSERT_EQ(patched.trace().size(), expected.size());
  EXPECT_EQ(patched.trace()[2], (TraceEvent{TraceKind::sync, at + 12, 0, 0}));
  EXPECT_EQ(patched.sync_count(), 2u);
}

TEST(BoardStops, HaltComesOnlyAfterALongComputationEnds) {
  Board board;
  board.load_raw(bench_image("count-loop"), KERNEL_LOAD_ADDRESS);
  // The first argument is the loop's iteration count.
  board.set_boot_arguments({3'000'000, 0, 0, 0});
  const RunResult r = board.run(100'000'000);
  ASSERT_EQ(r.outcome, Outcome::halted);
  EXPECT_GE(r.instructions, 9'000'000u);  // three instructions an iteration
  // The slack of 3 * 2^20 = 3,145,728 instructions covers what runs outside the counted
  // iterations, such as turns of the stop loop before the board reports the halt.
  EXPECT_LT(r.instructions, 9'000'000u + 3 * (1u << 20));
  EXPECT_EQ(r.pc, KERNEL_LOAD_ADDRESS + 12);  // the stop loop
}

TEST(BoardStops, CountedRangeSeesOnlyTheBlocksThatStartInIt) {
  Board board;
  board.load_raw(bench_image("count-loop"), KERNEL_LOAD_ADDRESS);
  board.set_boot_arguments({1'000'000, 0, 0, 0});
  // The end is exclusive, so the stop loop at offset 12 is not counted. That makes the count
  // exact, 1,000,000 * 3, where the total can only be bounded.
  board.set_counted_range({KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS + 12});  // the loop, not the stop
  const RunResult r = board.run(100'000'000);
  ASSERT_EQ(r.outcome, Outcome::halted);
  EXPECT_EQ(board.instructions_in_counted_range(), 3'000'000u);
  EXPECT_GT(board.instructions(), board.instructions_in_counted_range());
}

// A budget is never exceeded but may be missed by part of a block: 1001 has room for 333 blocks of
// three, or 999 instructions. The second run continues without a reload and has its own budget,
// while board.instructions() adds up over both.
TEST(BoardStops, BudgetStopsWithinOneBlockAndTheRunContinues) {
  Board board;
  board.load_raw(bench_image("count-loop"), KERNEL_LOAD_ADDRESS);
  board.set_boot_arguments({1'000'000'000, 0, 0, 0});
  const RunResult first = board.run(1001);
  EXPECT_EQ(first.outcome, Outcome::budget_exhausted);
  EXPECT_LE(first.instructions, 1001u);
  EXPECT_GE(first.instructions, 998u);  // blocks of the loop are three instructions
  const RunResult second = board.run(3000);
  EXPECT_EQ(second.outcome, Outcome::budget_exhausted);
  EXPECT_GE(second.instructions, 2997u);
  EXPECT_EQ(board.instructions(), first.instructions + second.instructions);
}

TEST(BoardStops, EachFaultOfABrokenImageIsReportedWithItsAddress) {
  struct Case {
    std::uint32_t a0;
    FaultKind kind;
    std::uint32_t address;  // 0: not checked
    int width;              // UART accesses: the access width
  };
  // The first argument selects the fault. Cases 5 and 6 use the right width at the THR and LSR
  // offsets, where a 4-byte write and a 4-byte read are legal, so they must go the other way: a
  // read of THR and a write of LSR.
  const Case cases[] = {
      {0, FaultKind::read_unmapped, 0x90000010, 0},
      {1, FaultKind::write_unmapped, 0x91000020, 0},
      {2, FaultKind::fetch_unmapped, 0x88000000, 0},
      {3, FaultKind::exception, 0, 0},
      {4, FaultKind::uart_access, UART_BASE + 0x17, 1},
      {5, FaultKind::uart_access, UART_BASE + 0x00, 4},
      {6, FaultKind::uart_access, UART_BASE + 0x14, 4},
      {7, FaultKind::uart_access, UART_BASE + 0x02, 2},
      {8, FaultKind::uart_access, UART_BASE + 0x0c, 4},
      {9, FaultKind::uart_access, UART_BASE + 0x08, 4},
      {10, FaultKind::uart_access, 0x98020014, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a0);
    BoardOptions options;
    // Needed for the last case, which reaches the LSR through a cached address. Its log entry
    // still counts as legal, because that flag judges the access itself and not the address
    // window.
    options.check_cached_uart = true;
    Board board(options);
    board.load_raw(test_image("faults"), KERNEL_LOAD_ADDRESS);
    board.set_boot_arguments({c.a0, 0, 0, 0});
    const RunResult r = board.run(1'000'000);
    ASSERT_EQ(r.outcome, Outcome::fault);
    ASSERT_TRUE(r.fault);
    EXPECT_EQ(r.fault->kind, c.kind) << r.fault->message;
    if (c.address) {
      EXPECT_EQ(r.fault->address, c.address) << r.fault->message;
    }
    EXPECT_FALSE(r.fault->message.empty());
    if (c.kind == FaultKind::uart_access) {
      // The meaning of detail depends on the fault kind: the access width in bytes for the UART,
      // the exception number for an exception.
      EXPECT_EQ(r.fault->detail, c.width);
      // The refused access is still logged, but nothing may reach the serial output.
      ASSERT_EQ(board.uart_log().size(), 1u);
      EXPECT_EQ(board.uart_log()[0].legal, c.a0 == 10);  // the cached one is a legal LSR read
      EXPECT_TRUE(board.serial().empty());
    }
    if (c.kind == FaultKind::exception) {
      EXPECT_EQ(r.fault->detail, 20);
      EXPECT_NE(r.fault->message.find("reserved instruction"), std::string::npos);
    }
  }
}

TEST(BoardMemory, RamIsFilledAndBoundedAndOptionsAreChecked) {
  BoardOptions options;
  // One MiB ends at 0x80100000, so 0x800ffffc is the last word. Reading or loading eight bytes
  // there passes the end by four and must be refused.
  options.ram_size = 1u << 20;
  options.ram_fill = 0xcafef00d;
  Board board(options);
  EXPECT_EQ(board.read_word(0x800ffffc), 0xcafef00du);
  EXPECT_EQ(board.read_word(0xa0000000), 0xcafef00du);  // the uncached window, same memory
  EXPECT_THROW(board.read_memory(0x800ffffc, 8), BoardError);
  EXPECT_THROW(board.load_raw(Bytes(8, 0), 0x800ffffc), BoardError);
  // The refused load_raw above must not count as a loaded image.
  EXPECT_THROW(board.run(10), BoardError);  // nothing loaded
  options.ram_size = 0x1234;
  // The braces matter: as a statement, Board(options); would declare a new default board named
  // options and never use the bad size.
  EXPECT_THROW(Board{options}, BoardError);
}

// ---------------------------------------------------------------------------------------------

TEST(LoaderLayout, FollowsFromTheImageSizeAndThePayloadHeader) {
  const LoaderLayout l = LoaderLayout::make(0x16ae5c, 0x80a01600, 0x5d, 4'848'108);  // lc 3 lp 0 pb 2
  EXPECT_EQ(l.bss_start - l.payload_end, 0x80004u);
  // 0x16ae5c + 0x80000 = 0x1eae5c, rounded up to 0x1eae60; the rounding is the extra 4 in the line
  // above. The 0x100000 image further down is already aligned and gets exactly 0x80000.
  EXPECT_EQ(l.bss_start - LOADER_LINK_ADDRESS, 0x1eae60u);
  EXPECT_EQ(l.stack_top - l.bss_start, 0x2020u);
  // The workspace has 1846 + (768 << 3) = 7990 words, or 31,960 bytes. With lc + lp = 12 it is
  // 3,147,574 words, or 12,590,296 bytes.
  EXPECT_EQ(l.workspace_end - l.stack_top, 31'960u);
  EXPECT_EQ(LoaderLayout::make(0x100000, 0, 0x5d, 1).bss_start, LOADER_LINK_ADDRESS + 0x180000u);
  // The properties byte is lc + 9 * (lp + 5 * pb), so 8 + 9 * 4 = 44 means pb 0.
  const LoaderLayout big = LoaderLayout::make(0x1000, 0, 8 + 9 * 4, 1);  // lc 8, lp 4
  EXPECT_EQ(big.workspace_end - big.stack_top, 12'590'296u);

  const WritePolicy p = WritePolicy::for_loader(l);
  // Before the link phase one range covers the copy, the reserved block and the variables.
  // Afterwards the image itself is no longer writable, leaving the variables, stack and workspace,
  // plus exactly unpacked_size bytes of kernel area.
  EXPECT_EQ(p.link_range, (Range{LOADER_LINK_ADDRESS, l.payload_end}));
  EXPECT_EQ(p.writable_before_link, (std::vector<Range>{{LOADER_LINK_ADDRESS, l.bss_end}}));
  EXPECT_EQ(p.writable_at_link, (std::vector<Range>{{l.bss_start, l.workspace_end},
                                                    {KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS + 4'848'108}}));
}

TEST(LoaderLayout, FindsThePayloadBehindTheLastText) {
  Bytes image(0x40, 0);  // "code"
  // The explicit length 28 keeps the four NULs after the 24 characters of text; without it the
  // string would end at the first NUL.
  const std::string texts = std::string("fatal error in lp_Print!\0\0\0\0", 28) + "data error!\n";
  image.insert(image.end(), texts.begin(), texts.end());
  // The texts end at 64 + 28 + 12 = 104, already a multiple of 4. The NUL makes it 105 and padding
  // brings it to 108, so a search that aligned without counting the NUL would land four bytes
  // early.
  image.push_back(0);  // NUL: the payload follows at the next multiple of 4
  while (image.size() % 4) image.push_back(0);
  const std::size_t payload = image.size();
  // The 13-byte LZMA header is little-endian, unlike the machine: one properties byte, four bytes
  // of dictionary size, then eight bytes of unpacked size, where 45 23 01 reads as 0x12345.
  const Bytes header = {0x5d, 0, 0, 0x80, 0, 0x45, 0x23, 0x01, 0, 0, 0, 0, 0};
  image.insert(image.end(), header.begin(), header.end());
  image.push_back(0x42);

  const auto l = LoaderLayout::find(image);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->payload_start, LOADER_LINK_ADDRESS + payload);
  EXPECT_EQ(l->image_size, image.size());
  EXPECT_EQ(l->properties, 0x5d);
  EXPECT_EQ(l->unpacked_size, 0x12345u);
  EXPECT_EQ(l->lc, 3u);
  EXPECT_EQ(l->pb, 2u);

  // Twelve bytes leave the header one short. The buffer of zeros after it lacks the texts that the
  // search starts from.
  image.resize(payload + 12);  // header cut short
  EXPECT_FALSE(LoaderLayout::find(image));
  EXPECT_FALSE(LoaderLayout::find(Bytes(100, 0)));
}

// ---------------------------------------------------------------------------------------------

TEST(DemoKernel, PrintsItsArgumentsAndStackPointerThenStops) {
  Board board;
  board.load_raw_file(BOARD_DEMO_KERNEL, KERNEL_LOAD_ADDRESS);
  board.set_boot_arguments({0, 0xffffffff, 0x12345678, 0x80000000});
  // Register 29 is sp. Like the arguments, it has to be set before the run, and the kernel must
  // print it unchanged.
  board.set_entry_register(29, 0x80b9a030);
  const RunResult r = board.run(10'000'000);
  EXPECT_EQ(r.outcome, Outcome::halted);
  EXPECT_EQ(board.serial(), "Demo kernel: a0=00000000 a1=ffffffff a2=12345678 a3=80000000 sp=80b9a030\n\r");
  // THRE is read before and after every THR write, and nothing else is touched.
  const auto& log = board.uart_log();
  for (std::size_t i = 0; i < log.size(); ++i) {
    ASSERT_TRUE(log[i].legal) << i;
    if (log[i].write) {
      // These two bounds stop the test before the neighbours are read, and they also require that
      // the log neither begins nor ends with a write. As reading THR is not a legal access, a
      // legal neighbour that is no write must be an LSR read.
      ASSERT_GT(i, 0u);
      ASSERT_LT(i + 1, log.size());
      EXPECT_FALSE(log[i - 1].write);
      EXPECT_FALSE(log[i + 1].write);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The command-line tool.

struct CliRun {
  // The tool's exit code, or -1 when it did not exit normally.
  int status;
  std::string out;
};

// Runs the tool through the shell with stderr merged into the captured output, so error messages
// can be checked too. The shell splits the arguments, so a path with spaces would have to be
// quoted by the caller. The pipe is read to its end before pclose, which keeps the tool from
// blocking on a full pipe.
CliRun run_cli(const std::string& arguments) {
  const std::string command = std::string(BOARD_CLI) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(BoardCli, BootsComparesAndReports) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "board-cli";
  std::filesystem::create_directories(dir);
  const Bytes image = test_image("mini-startup");
  const auto write = [&](const std::string& name, const Bytes& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is used.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return (dir / name).string();
  };
  const std::string elf = write("mini.elf", make_elf(image, KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS));
  // At the kernel's entry the kernel area still holds the loaded image.
  const std::string same = write("same.bin", image);
  Bytes changed = image;
  // One flipped bit at index 5 must be reported as a difference at offset 0x5.
  changed[5] ^= 1;
  const std::string other = write("other.bin", changed);

  // A kernel budget of 0 ends the run at the kernel's entry, before its code could change the area
  // being compared. The first argument is not given and so shows the tool's default, a0a0a0a0.
  CliRun r = run_cli(elf + " --a1 0xffffffff --kernel " + same + " --kernel-budget 0");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("kernel entered"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a0=a0a0a0a0 a1=ffffffff"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kernel area matches"), std::string::npos) << r.out;

  r = run_cli(elf + " --kernel " + other + " --kernel-budget 0");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("differs from " + other + " at offset 0x5"), std::string::npos) << r.out;

  r = run_cli(elf + " --json --kernel-budget 0");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"kernel_entered\": true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"syncs\": 1"), std::string::npos) << r.out;

  r = run_cli("--raw " + std::string(BOARD_DEMO_KERNEL) + " --at 0x80060000 --a2 7");
  EXPECT_EQ(r.status, 1) << r.out;  // the demo kernel alone enters no kernel: it halts
  // rfind with position 0 tests for a prefix, so the kernel's line must come before any report of
  // the tool.
  EXPECT_EQ(r.out.rfind("Demo kernel: a0=a0a0a0a0 a1=a1a1a1a1 a2=00000007 ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("halted"), std::string::npos) << r.out;

  // No file, a value that is no number, a raw image without an address, an unknown option and two
  // files. Such errors exit with 2, apart from 1 for a run that ended without a match or without
  // entering a kernel.
  for (const char* bad : {"", "--a0 zz x.elf", "--raw x.bin", "--bogus x.elf", "a.elf b.elf"}) {
    r = run_cli(bad);
    EXPECT_EQ(r.status, 2) << bad << ": " << r.out;
    EXPECT_NE(r.out.find("velmora-board: "), std::string::npos) << r.out;
  }
  r = run_cli((dir / "missing.elf").string());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("missing.elf: cannot open file"), std::string::npos) << r.out;
}

}  // namespace
