// The emulated board: a big-endian MIPS32 24Kc in kernel mode (Unicorn), RAM from 0x80000000,
// the SoC UART at 0xb8020000, and a boot-monitor model that loads the delivered ELF the way the
// real one does and enters it with a0..a3 set. It runs the very image that ships and records
// what the image does to the platform: serial bytes, every UART register access, every `cache`
// instruction and `sync`, the coprocessor-0 writes, stores outside the memory map's areas.
//
// Typical use from a test:
//
//   velmora::board::Board board;
//   board.load_delivered_elf("build/loader.elf");
//   board.set_boot_arguments({0, 0xffffffff, 1, 2});
//   auto result = board.run(2'000'000'000);
//   ASSERT_EQ(result.outcome, velmora::board::Outcome::kernel_entered);
//   EXPECT_EQ(result.entry->a(1), 0xffffffffu);
//   EXPECT_EQ(board.serial(), "\n\r\n\rVelmora ...");
//   auto kernel = board.read_memory(0x80060000, size);
//
// Costs: nothing runs per instruction. One block hook counts instructions from block sizes and
// watches for the few addresses that matter; `cache`, `sync` and `mtc0` are found by scanning the
// code and hooked one instruction each; the write guard hooks stores only over forbidden ranges.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::board {

// Thrown for what the caller got wrong: a file that is not a delivered ELF, an image that does
// not fit the RAM, bad options. The message names the file where there is one.
class BoardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Half-open address range [begin, end) of 32-bit addresses; end 0 never occurs in use.
struct Range {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool contains(std::uint32_t address) const { return address - begin < end - begin; }
  std::uint32_t size() const { return end - begin; }
  bool operator==(const Range&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Options

struct UartOptions {
  // How many reads of LSR show the holder busy before one shows THRE, for the 1st, 2nd, ...
  // wait (a wait ends with the read that shows THRE); the list repeats. {0}: always ready.
  std::vector<std::uint32_t> busy_reads{0};
  std::uint32_t lsr_busy = 0x00;   // what a busy read returns (THRE clear)
  std::uint32_t lsr_ready = 0x60;  // what a ready read returns (THRE and TEMT)
};

struct BoardOptions {
  std::uint32_t ram_size = 64u << 20;  // from physical 0; multiple of 4 KiB, at most 0x18000000
  std::uint32_t ram_fill = 0xdeadbeef;  // big-endian word repeated over all RAM before loading
  UartOptions uart;
  // Coprocessor 0 as the boot monitor leaves it. Unset: the processor's reset value
  // (Status 0x00400004, BEV and ERL; Config as the 24Kc model has it).
  std::optional<std::uint32_t> status_at_entry;
  std::optional<std::uint32_t> config_at_entry;  // only K0 (bits 2..0) is writable on the model
  // Halt detection: every this many instructions the board looks for a loop that no longer
  // touches the UART and comes back to the same block with every register unchanged.
  std::uint64_t halt_check_interval = 1u << 20;
  // Also report UART accesses through the cached window (0x98020000). Off by default: the
  // hook that sees them is met by every load and store and costs about 20% in a store-heavy
  // loop; the loader's one UART address is a constant, so one run with it on suffices.
  bool check_cached_uart = false;
  // Called with the low byte of every THR write as it happens (a console that shows output as
  // it arrives); the board records the bytes either way.
  std::function<void(std::uint8_t)> serial_sink;
};

// ---------------------------------------------------------------------------------------------
// The loader's memory map behind the image, which follows from the image size and the payload.

struct LoaderLayout {
  std::uint32_t image_size = 0;     // S
  std::uint32_t payload_start = 0;  // link address of the 13-byte LZMA-alone header
  std::uint32_t payload_end = 0;    // LOADER_LINK_ADDRESS + S
  std::uint32_t bss_start = 0;      // LOADER_BSS_START: multiple of 32 >= payload_end + 0x80000
  std::uint32_t bss_end = 0;        // LOADER_BSS_END
  std::uint32_t stack_top = 0;      // LOADER_STACK_TOP == LZMA_WORKSPACE
  std::uint32_t workspace_end = 0;  // stack_top + 4 * (1846 + (768 << (lc + lp)))
  std::uint8_t properties = 0;
  unsigned lc = 0, lp = 0, pb = 0;
  std::uint32_t unpacked_size = 0;  // low 32 bits of the header's size

  // From the image size, where the payload starts, its properties byte and unpacked size.
  static LoaderLayout make(std::uint32_t image_size, std::uint32_t payload_start,
                           std::uint8_t properties, std::uint32_t unpacked_size);
  // Finds the payload in a loader image (its bytes as linked, first byte at the link address)
  // behind the loader's last constant text, "data error!\n", and reads its header. Empty when
  // the image does not hold the loader's texts or is too short for a header behind them.
  static std::optional<LoaderLayout> find(std::span<const std::uint8_t> image);
};

// Where the image may store, by phase. The phase is "before link" until execution first reaches
// `link_range` (start-up at the load address), "at link" from then on (start-up's tail and the
// boot flow at the link address), and the guard ends when the kernel is entered.
struct WritePolicy {
  Range link_range;
  std::vector<Range> writable_before_link;
  std::vector<Range> writable_at_link;

  // The loader's policy: before link, only the self-copy and the zeroing
  // [LOADER_LINK_ADDRESS, LOADER_BSS_END); at link, the variables, the stack, the workspace and
  // the kernel area [0x80060000, 0x80060000 + unpacked_size).
  static WritePolicy for_loader(const LoaderLayout& layout);
};

// ---------------------------------------------------------------------------------------------
// Results

enum class Outcome {
  kernel_entered,    // the loader ran at its link address, then execution reached 0x80060000
  halted,            // after a check interval with no UART access, a block was reached again
                     // with every general register, HI and LO unchanged: an endless loop
  budget_exhausted,  // the instruction budget of this run ran out
  fault,             // see Fault
};
const char* to_string(Outcome outcome);

enum class FaultKind {
  read_unmapped,   // load from an address with no RAM or device behind it
  write_unmapped,  // store to such an address
  fetch_unmapped,  // instruction fetch from such an address
  exception,       // the processor took an exception (reserved instruction, TLB miss, ...)
  uart_access,     // a UART register other than LSR read / THR written, or not as a 32-bit word
  emulator,        // any other stop of the engine
};
const char* to_string(FaultKind kind);

struct Fault {
  FaultKind kind = FaultKind::emulator;
  std::uint32_t address = 0;  // data or fetch address; for a UART access its address
  std::uint32_t pc = 0;       // start of the block that faulted (the engine knows no finer)
  int detail = 0;             // exception number, access width, or Unicorn error code
  std::string message;        // one readable line
};

// The processor at the kernel's first instruction (or wherever a run stopped).
struct CpuState {
  std::uint32_t pc = 0;
  std::array<std::uint32_t, 32> gpr{};
  std::uint32_t hi = 0, lo = 0;
  std::uint32_t status = 0, config = 0, cause = 0;  // coprocessor 0
  std::uint32_t a(int n) const { return gpr[4 + n]; }
  std::uint32_t sp() const { return gpr[29]; }
  std::uint32_t ra() const { return gpr[31]; }
};

struct RunResult {
  Outcome outcome = Outcome::fault;
  // Executed in this run, from block sizes: a block cut short by a fault counts whole, a block
  // at which the run stops (budget, kernel entry, halt) not at all.
  std::uint64_t instructions = 0;
  double seconds = 0;                // wall time spent emulating in this run
  std::uint32_t pc = 0;              // where execution stands
  std::optional<CpuState> entry;     // set with kernel_entered
  std::optional<Fault> fault;        // set with fault
  double instructions_per_second() const { return seconds > 0 ? instructions / seconds : 0; }
};

struct UartAccess {
  bool write = false;
  std::uint32_t offset = 0;  // from UART_BASE
  unsigned width = 0;        // bytes
  std::uint32_t value = 0;   // written, or returned to the read
  bool legal = true;         // a 32-bit read of LSR or a 32-bit write of THR
};

enum class TraceKind { cache, sync, cp0_write };

struct TraceEvent {
  TraceKind kind = TraceKind::sync;
  std::uint32_t pc = 0;       // address of the instruction
  std::uint32_t op = 0;       // cache: its operation field (0x15, 0x10, ...); sync: its stype
  std::uint32_t address = 0;  // cache: effective address (base register + offset)
  std::uint32_t reg = 0, sel = 0, value = 0;  // mtc0: register, select, value of rt
  bool operator==(const TraceEvent&) const = default;
};

struct WriteViolation {
  std::uint32_t address = 0;
  unsigned size = 0;
  std::uint32_t value = 0;
  std::uint32_t pc = 0;  // start of the block that stored
  bool at_link = false;  // in which phase
};

// The bytes of the one PT_LOAD segment of a delivered ELF and where they go.
struct ElfImage {
  std::uint32_t load_address = 0;  // p_vaddr
  std::uint32_t entry = 0;         // e_entry
  std::vector<std::uint8_t> bytes;  // p_filesz bytes from p_offset
};
// Checks what the boot monitor relies on (ELF32, big-endian, MIPS, executable, exactly one
// PT_LOAD whose bytes lie in the file) and throws BoardError naming `name` otherwise.
ElfImage parse_delivered_elf(std::span<const std::uint8_t> file, const std::string& name);
std::vector<std::uint8_t> read_file(const std::string& path);  // throws BoardError

// ---------------------------------------------------------------------------------------------

class Board {
 public:
  explicit Board(BoardOptions options = {});
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The boot monitor: puts the segment's bytes at p_vaddr and will enter e_entry. The link
  // range becomes [LOADER_LINK_ADDRESS, + p_filesz); when the image holds the loader's texts the
  // loader layout is found and the write guard set from it (replace it with set_write_policy).
  ElfImage load_delivered_elf(const std::string& path);
  ElfImage load_delivered_elf(std::span<const std::uint8_t> file, const std::string& name);
  // A raw image at any address, entered at its first byte; link range as for the ELF, from its
  // size; no guard unless set.
  void load_raw(std::span<const std::uint8_t> image, std::uint32_t address);
  void load_raw_file(const std::string& path, std::uint32_t address);

  // a0..a3 at entry; default 0xa0a0a0a0, 0xa1a1a1a1, 0xa2a2a2a2, 0xa3a3a3a3. Every other general
  // register starts as junk: sp 0xbad05b00, ra 0xbad0ea00, register n 0xbad00000 + n.
  void set_boot_arguments(const std::array<std::uint32_t, 4>& a);
  void set_entry_register(int n, std::uint32_t value);  // before the first run
  // Instructions executed in blocks that start inside `range` are counted apart, e.g. one
  // routine's share of a boot (the decoder's); costs one comparison per block.
  void set_counted_range(Range range);
  std::uint64_t instructions_in_counted_range() const;
  void set_link_range(Range range);                          // before the first run
  void set_write_policy(std::optional<WritePolicy> policy);  // before the first run
  const std::optional<LoaderLayout>& loader_layout() const;

  // Runs until one of the outcomes; at most `max_instructions` in this call. May be called
  // again: after kernel_entered the kernel runs on (guard off, the loaded image's trace sites
  // dropped), after budget_exhausted or halted the run continues where it stopped; a fault
  // stays (every later run reports it at once).
  RunResult run(std::uint64_t max_instructions);

  // What the image did, accumulated over all runs.
  const std::string& serial() const;                  // low byte of every THR write
  const std::vector<std::uint32_t>& thr_words() const;  // every THR write as written
  const std::vector<UartAccess>& uart_log() const;
  const std::vector<TraceEvent>& trace() const;       // cache, sync, mtc0 in execution order
  std::vector<TraceEvent> cache_ops() const;
  std::vector<TraceEvent> cp0_writes() const;
  std::size_t sync_count() const;
  const std::vector<WriteViolation>& write_violations() const;  // the first 4096
  std::uint64_t write_violation_count() const;
  std::uint64_t instructions() const;  // over all runs

  std::vector<std::uint8_t> read_memory(std::uint32_t address, std::uint32_t size) const;
  std::uint32_t read_word(std::uint32_t address) const;  // big-endian
  // Drops the engine's translations of the range; cache, sync and mtc0 instructions written
  // into the loaded image's code get traced like loaded ones.
  void write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes);
  // Coprocessor-0 register by a probe instruction in a scratch page (between runs only).
  std::uint32_t read_cp0(unsigned reg, unsigned sel = 0);
  void write_cp0(unsigned reg, unsigned sel, std::uint32_t value);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::board
