// The emulated board on Unicorn 2. Hot path: the engine's own translated code plus one block
// callback per block executed; everything else is hooked on exact addresses or ranges.
#include "board/board.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "image/memory_map.h"

namespace velmora::board {
namespace {

// KSEG0 and KSEG1 are the cached and uncached windows onto the same low 512 MiB of physical
// memory. Masking with 0x1fffffff drops the window bits: 0x80100000 and 0xa0100000 both become
// 0x00100000.
constexpr std::uint32_t kKseg0 = 0x80000000;
constexpr std::uint32_t kKseg1 = 0xa0000000;
constexpr std::uint32_t kUartPage = 0x1000;
constexpr std::uint32_t kUartPhysical = UART_BASE & 0x1fffffffu;
// A page of "boot ROM" where the board runs its one-instruction coprocessor-0 probes.
constexpr std::uint32_t kProbePage = 0xbfc00000;
// No block starts at an odd address: a watch that can never fire.
constexpr std::uint32_t kNoWatch = 1;
// Limits the stored violation records only. The violation counter goes on past it, so the list can
// be shorter than the count.
constexpr std::size_t kMaxViolations = 4096;

constexpr std::uint32_t kLsr = 0x14, kThr = 0x00;

// Indexed by the register number as it stands in an instruction's 5-bit fields, so a decoded rs or
// rt can be used directly. Entry 4 is a0 and entry 29 is sp; the order must not change.
const int kGprIds[32] = {
    UC_MIPS_REG_ZERO, UC_MIPS_REG_AT, UC_MIPS_REG_V0, UC_MIPS_REG_V1, UC_MIPS_REG_A0,
    UC_MIPS_REG_A1,   UC_MIPS_REG_A2, UC_MIPS_REG_A3, UC_MIPS_REG_T0, UC_MIPS_REG_T1,
    UC_MIPS_REG_T2,   UC_MIPS_REG_T3, UC_MIPS_REG_T4, UC_MIPS_REG_T5, UC_MIPS_REG_T6,
    UC_MIPS_REG_T7,   UC_MIPS_REG_S0, UC_MIPS_REG_S1, UC_MIPS_REG_S2, UC_MIPS_REG_S3,
    UC_MIPS_REG_S4,   UC_MIPS_REG_S5, UC_MIPS_REG_S6, UC_MIPS_REG_S7, UC_MIPS_REG_T8,
    UC_MIPS_REG_T9,   UC_MIPS_REG_K0, UC_MIPS_REG_K1, UC_MIPS_REG_GP, UC_MIPS_REG_SP,
    UC_MIPS_REG_FP,   UC_MIPS_REG_RA};

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// The instructions the traces follow, by encoding (MIPS32 release 2).
bool is_cache(std::uint32_t w) { return (w >> 26) == 0x2f; }
// The mask leaves out bits 6 to 10, the sync type, so every type of sync matches. on_trace reports
// that field as the event's op.
bool is_sync(std::uint32_t w) { return (w & 0xfffff83fu) == 0x0000000fu; }
// The mask keeps the opcode and the fixed bits and leaves out rt, rd and sel. For example
// 0x40886000 (t0 to register 12) masks to 0x40800000 and matches.
bool is_mtc0(std::uint32_t w) { return (w & 0xffe007f8u) == 0x40800000u; }

enum class Phase { before_link, at_link, kernel };
// Why the callbacks stopped the engine. run() resets it to `none` before each engine start, so
// `none` after a return means that the engine ended without being asked to, which run() reports as
// a fault.
enum class Stop { none, phase, kernel, budget, halt, fault };

// User data of one instruction hook. The engine keeps a raw pointer to it, so it lives behind a
// unique_ptr in `sites` and its hook has to be deleted before it is.
struct TraceSite {
  Board::Impl* board;
  std::uint32_t pc;
  std::uint32_t word;
  uc_hook hook;
};

}  // namespace

// The engine holds raw pointers to this object as callback data, so it must stay at one address
// for as long as the engine is open. Board keeps it on the heap for its whole life.
struct Board::Impl {
  struct Closer {
    void operator()(uc_engine* engine) const { uc_close(engine); }
  };
  BoardOptions opt;
  std::unique_ptr<uc_engine, Closer> engine;
  uc_engine* uc = nullptr;

  // Boot monitor state.
  std::array<std::uint32_t, 32> entry_gpr{};
  std::uint32_t entry_pc = 0;
  bool loaded = false, started = false;
  std::uint32_t image_base = 0, image_size = 0;  // where the image was put
  std::uint32_t code_size = 0;                   // leading part of the image that holds code

  // Phases and watches, read by the block callback.
  Phase phase = Phase::before_link;
  Range link_range{LOADER_LINK_ADDRESS, LOADER_LINK_ADDRESS};
  // The fast path tests these two fields and not `link_range` itself. A size of 0 disarms the
  // test, because no unsigned difference is below 0.
  std::uint32_t link_check_begin = 0, link_check_size = 0;  // link_range while before_link
  // Armed only once the link phase begins. An image may itself be loaded and started at
  // KERNEL_LOAD_ADDRESS, and with an earlier watch its first block would look like the kernel's
  // entry.
  std::uint32_t kernel_watch = kNoWatch;
  std::uint32_t halt_watch = kNoWatch;
  bool probing = false;

  // `next_event` is the smaller of `limit` and `next_halt_check`, so on_block needs one comparison
  // for both. Setting it to 0 forces the next block that holds an instruction into slow_block.
  std::uint64_t count = 0, limit = 0, next_halt_check = 0, next_event = 0;
  std::uint32_t counted_begin = 0, counted_size = 0;  // set_counted_range
  std::uint64_t counted = 0;
  std::uint32_t last_block = 0;
  Stop stop = Stop::none;
  std::optional<Fault> fault;

  // Halt detection.
  std::uint64_t uart_accesses = 0, uart_accesses_at_check = 0, uart_accesses_at_arm = 0;
  std::array<std::uint32_t, 34> halt_regs{};

  // UART.
  std::size_t wait_index = 0;
  bool in_wait = false;
  std::uint32_t busy_left = 0;
  std::string serial;
  std::vector<std::uint32_t> thr_words;
  std::vector<UartAccess> uart_log;

  // Traces and guard.
  std::map<std::uint32_t, std::unique_ptr<TraceSite>> sites;
  std::vector<TraceEvent> trace;
  std::optional<WritePolicy> policy;
  std::optional<LoaderLayout> layout;
  std::vector<uc_hook> guard_hooks;
  std::vector<WriteViolation> violations;
  std::uint64_t violation_count = 0;

  explicit Impl(BoardOptions o);

  void check(uc_err err, const char* what) const {
    if (err != UC_ERR_OK) throw BoardError(std::string(what) + ": " + uc_strerror(err));
  }
  std::uint32_t reg(int id) const {
    std::uint32_t v = 0;
    uc_reg_read(uc, id, &v);
    return v;
  }
  void set_reg(int id, std::uint32_t v) { uc_reg_write(uc, id, &v); }

  // Fills 0 to 31 with the general registers, 32 with HI and 33 with LO. capture() relies on this
  // order, and halt detection compares all 34 values.
  void read_regs(std::array<std::uint32_t, 34>& out) const {
    void* ptrs[34];
    int ids[34];
    for (int i = 0; i < 32; ++i) ids[i] = kGprIds[i];
    ids[32] = UC_MIPS_REG_HI;
    ids[33] = UC_MIPS_REG_LO;
    for (int i = 0; i < 34; ++i) ptrs[i] = &out[i];
    uc_reg_read_batch(uc, ids, ptrs, 34);
  }

  // Accepts either window and compares physical addresses, so 0xa0001000 is tested as 0x1000. The
  // sum is formed in 64 bits, so a large size cannot wrap round and appear to fit.
  bool in_ram(std::uint32_t address, std::uint32_t size) const {
    const std::uint32_t window = address & 0xe0000000u;
    if (window != kKseg0 && window != kKseg1) return false;
    const std::uint64_t physical = address & 0x1fffffffu;
    return physical + size <= opt.ram_size;
  }

  void load(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint32_t entry,
            const std::string& name);
  void scan(std::uint32_t begin, std::uint32_t end);
  void drop_sites(Range range);
  void install_guard();
  void remove_guard();
  void start();
  void enter_link_phase();
  CpuState capture();
  RunResult run(std::uint64_t max_instructions);
  std::uint32_t probe(std::uint32_t instruction, std::uint32_t t0);

  // Callbacks.
  void slow_block(std::uint32_t address, std::uint64_t after);
  // Keeps the first fault and lets the current block run on. Stopping is left to slow_block, which
  // tests `fault` before anything else, so a few more instructions may execute after the faulting
  // access.
  void raise(Fault f) {
    if (!fault) fault = std::move(f);
    next_event = 0;  // the next block stops
  }
};

namespace {

// Runs before the block's instructions do, so `after` is the count the board would have once the
// block is finished. The common case only stores that count and the block's address; anything that
// may need a decision goes to slow_block, which then decides whether to commit them.
void on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
  auto* b = static_cast<Board::Impl*>(user);
  const auto a = static_cast<std::uint32_t>(address);
  const std::uint64_t after = b->count + (size >> 2);
  // One unsigned comparison checks both ends of the range. With begin 0x80100000 and size 0x1000,
  // address 0x80100ffc gives 0xffc and is counted, while 0x800ffffc wraps to 0xfffffffc and is
  // not.
  if (a - b->counted_begin < b->counted_size) b->counted += size >> 2;
  if (after > b->next_event || a == b->kernel_watch || a == b->halt_watch ||
      a - b->link_check_begin < b->link_check_size || b->probing) {
    b->slow_block(a, after);
    return;
  }
  b->count = after;
  b->last_block = a;
}

// Called before the instruction executes, so the registers read here still hold its operands. The
// word is fetched again from memory and byte-swapped, since the target is big-endian and the scan
// stored its words as plain values.
void on_trace(uc_engine* uc, std::uint64_t, std::uint32_t, void* user) {
  auto* site = static_cast<TraceSite*>(user);
  Board::Impl* b = site->board;
  if (b->probing) return;
  std::uint32_t word = 0;
  uc_mem_read(uc, site->pc, &word, 4);
  word = __builtin_bswap32(word);
  if (word != site->word) return;  // the code here has changed since the scan
  TraceEvent e;
  e.pc = site->pc;
  if (is_cache(word)) {
    e.kind = TraceKind::cache;
    e.op = (word >> 16) & 0x1f;
    // The effective address is the base register plus a sign-extended 16-bit offset. For
    // 0xbc95ffe0 the op is 0x15, the base is register 4 and the offset is -32, so the event's
    // address is a0 - 32.
    e.address = b->reg(kGprIds[(word >> 21) & 0x1f]) +
                static_cast<std::uint32_t>(static_cast<std::int16_t>(word & 0xffff));
  } else if (is_sync(word)) {
    e.kind = TraceKind::sync;
    e.op = (word >> 6) & 0x1f;
  } else {
    e.kind = TraceKind::cp0_write;
    e.reg = (word >> 11) & 0x1f;
    e.sel = word & 7;
    e.value = b->reg(kGprIds[(word >> 16) & 0x1f]);
  }
  b->trace.push_back(e);
}

// Records the store but does not prevent it: the data still reaches memory and the run goes on.
// The hooks cover only forbidden ranges, so a call here already means a violation and no range
// test is needed.
void on_guard(uc_engine* uc, uc_mem_type, std::uint64_t address, int size, std::int64_t value,
              void* user) {
  auto* b = static_cast<Board::Impl*>(user);
  if (b->probing) return;
  ++b->violation_count;
  if (b->violations.size() < kMaxViolations) {
    std::uint32_t pc = 0;
    uc_reg_read(uc, UC_MIPS_REG_PC, &pc);
    b->violations.push_back({static_cast<std::uint32_t>(address), static_cast<unsigned>(size),
                             static_cast<std::uint32_t>(value), pc,
                             b->phase == Phase::at_link});
  }
}

// Returning false makes the engine give up with an error, which run() turns into the outcome
// `fault` using the record made here. The program counter is given as the start of the current
// block, except for a fetch, where the target address itself is reported.
bool on_unmapped(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t,
                 void* user) {
  auto* b = static_cast<Board::Impl*>(user);
  Fault f;
  f.address = static_cast<std::uint32_t>(address);
  f.pc = b->last_block;
  f.detail = size;
  const char* what = "access";
  switch (type) {
    case UC_MEM_READ_UNMAPPED:
      f.kind = FaultKind::read_unmapped;
      what = "load from";
      break;
    case UC_MEM_WRITE_UNMAPPED:
      f.kind = FaultKind::write_unmapped;
      what = "store to";
      break;
    case UC_MEM_FETCH_UNMAPPED:
      f.kind = FaultKind::fetch_unmapped;
      what = "instruction fetch from";
      f.pc = f.address;
      break;
    default:
      f.kind = FaultKind::emulator;
      break;
  }
  f.message = std::string(what) + " unmapped address " + hex(f.address) + " (" +
              std::to_string(size) + " bytes) in the block at " + hex(b->last_block);
  if (!b->fault) b->fault = std::move(f);
  return false;
}

// The engine's exception numbers for MIPS (its own enumeration, not the Cause codes).
std::string exception_name(std::uint32_t number) {
  switch (number) {
    case 12: return "address error on load or fetch";
    case 13: return "address error on store";
    case 17: return "syscall";
    case 18: return "break";
    case 19: return "coprocessor unusable";
    case 20: return "reserved instruction";
    case 21: return "integer overflow";
    case 22: return "trap";
    case 26: return "TLB miss on load or fetch";
    case 27: return "TLB miss on store";
    default: return "exception";
  }
}

// Any processor exception ends the run, as the board emulates no exception handlers. A fault
// recorded earlier in the same block is kept, because it is likelier to explain the exception, but
// the engine is stopped either way.
void on_interrupt(uc_engine* uc, std::uint32_t number, void* user) {
  auto* b = static_cast<Board::Impl*>(user);
  if (!b->fault) {
    Fault f;
    f.kind = FaultKind::exception;
    f.pc = b->last_block;
    f.address = b->last_block;
    f.detail = static_cast<int>(number);
    f.message = "processor exception " + std::to_string(number) + " (" + exception_name(number) +
                ") in the block at " + hex(b->last_block);
    b->fault = std::move(f);
  }
  b->stop = Stop::fault;
  uc_emu_stop(uc);
}

// Each wait for the transmitter takes the next entry of `busy_reads`, wrapping at the end, as its
// number of busy answers. With {2, 0} the first wait reads busy, busy, ready, the second reads
// ready at once, and the third is like the first. An empty pattern answers ready every time.
std::uint64_t on_uart_read(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
  auto* b = static_cast<Board::Impl*>(user);
  ++b->uart_accesses;
  const auto off = static_cast<std::uint32_t>(offset);
  // Only a full-word read of the line status register is legal. Any other read returns 0 and
  // raises a fault, yet it still enters the log below, so the log shows the offending access too.
  UartAccess access{false, off, size, 0, off == kLsr && size == 4};
  if (access.legal) {
    const auto& pattern = b->opt.uart.busy_reads;
    if (!b->in_wait) {
      b->in_wait = true;
      b->busy_left = pattern.empty() ? 0 : pattern[b->wait_index++ % pattern.size()];
    }
    if (b->busy_left > 0) {
      --b->busy_left;
      access.value = b->opt.uart.lsr_busy;
    } else {
      b->in_wait = false;
      access.value = b->opt.uart.lsr_ready;
    }
  } else {
    b->raise({FaultKind::uart_access, UART_BASE + off, b->last_block, static_cast<int>(size),
              std::to_string(size) + "-byte read of UART register offset " + hex(off) +
                  " in the block at " + hex(b->last_block)});
  }
  b->uart_log.push_back(access);
  return access.value;
}

// The UART's registers through the cached window (KSEG0) are the same device to the engine;
// the image must never reach them that way.
void on_cached_uart(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t,
                    void* user) {
  auto* b = static_cast<Board::Impl*>(user);
  if (b->probing) return;
  const auto a = static_cast<std::uint32_t>(address);
  b->raise({FaultKind::uart_access, a, b->last_block, size,
            std::string(type == UC_MEM_WRITE ? "store to" : "load from") + " UART register " +
                hex(a) + " through the cached window, in the block at " + hex(b->last_block)});
}

// `thr_words` keeps the whole stored word while `serial` and the sink get its low byte. A store of
// 0x141 is therefore logged as 0x141 but appears as 'A' in the text. The sink is called from
// inside the engine's callback, while the emulation is running.
void on_uart_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
  auto* b = static_cast<Board::Impl*>(user);
  ++b->uart_accesses;
  const auto off = static_cast<std::uint32_t>(offset);
  UartAccess access{true, off, size, static_cast<std::uint32_t>(value), off == kThr && size == 4};
  if (access.legal) {
    b->thr_words.push_back(access.value);
    b->serial.push_back(static_cast<char>(access.value & 0xff));
    if (b->opt.serial_sink) b->opt.serial_sink(static_cast<std::uint8_t>(access.value));
  } else {
    b->raise({FaultKind::uart_access, UART_BASE + off, b->last_block, static_cast<int>(size),
              std::to_string(size) + "-byte write of " + hex(access.value) +
                  " to UART register offset " + hex(off) + " in the block at " +
                  hex(b->last_block)});
  }
  b->uart_log.push_back(access);
}

}  // namespace

Board::Impl::Impl(BoardOptions o) : opt(std::move(o)) {
  if (opt.ram_size == 0 || opt.ram_size % 0x1000 != 0 || opt.ram_size > kUartPhysical - 0x20000)
    throw BoardError("RAM size " + hex(opt.ram_size) +
                     ": must be a non-zero multiple of 4 KiB below the UART at 0x18020000");
  if (opt.halt_check_interval == 0) throw BoardError("halt check interval must not be 0");
  check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc),
        "uc_open");
  // Ownership passes to the smart pointer before the next check, so a throw from any later step of
  // the constructor still closes the engine. `uc` stays as a plain copy for the calls.
  engine.reset(uc);
  // The CPU model has to be chosen before the first call that initializes the engine, such as the
  // memory mappings below.
  check(uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_24KC), "selecting the 24Kc");
  // KSEG0, KSEG1 and physical addresses are one memory in the engine: map each region once.
  check(uc_mem_map(uc, kKseg0, opt.ram_size, UC_PROT_ALL), "mapping RAM");
  check(uc_mmio_map(uc, UART_BASE, kUartPage, on_uart_read, this, on_uart_write, this),
        "mapping the UART");
  check(uc_mem_map(uc, kProbePage, 0x1000, UC_PROT_ALL), "mapping the probe page");

  // The pattern is written byte by byte in big-endian order, so a load by the guest of RAM that
  // was never written yields exactly `ram_fill`. It goes out in chunks of 1 MiB, the last one cut
  // to the RAM size.
  std::vector<std::uint8_t> fill(1u << 20);
  for (std::size_t i = 0; i < fill.size(); i += 4) {
    fill[i] = opt.ram_fill >> 24;
    fill[i + 1] = opt.ram_fill >> 16;
    fill[i + 2] = opt.ram_fill >> 8;
    fill[i + 3] = opt.ram_fill;
  }
  for (std::uint32_t at = 0; at < opt.ram_size; at += fill.size())
    uc_mem_write(uc, kKseg0 + at, fill.data(), std::min<std::size_t>(fill.size(), opt.ram_size - at));

  // A begin of 1 and an end of 0 is Unicorn's form for "every address". These handles are not
  // kept, because the hooks stay until the engine closes.
  uc_hook h;
  check(uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0),
        "block hook");
  check(uc_hook_add(uc, &h, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped), this, 1, 0),
        "unmapped hook");
  check(uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), this, 1, 0),
        "interrupt hook");
  const std::uint32_t cached_uart = kKseg0 | kUartPhysical;
  if (opt.check_cached_uart)
    check(uc_hook_add(uc, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_cached_uart),
                    this, cached_uart, cached_uart + kUartPage - 1),
        "cached UART hook");

  // Each register starts with its own recognizable value, for example 0xbad00009 in register 9, so
  // a value the image uses without setting it can be traced to its register. start() copies the
  // array into the engine.
  for (int n = 1; n < 32; ++n) entry_gpr[n] = 0xbad00000u + n;
  entry_gpr[4] = 0xa0a0a0a0;
  entry_gpr[5] = 0xa1a1a1a1;
  entry_gpr[6] = 0xa2a2a2a2;
  entry_gpr[7] = 0xa3a3a3a3;
  entry_gpr[29] = 0xbad05b00;
  entry_gpr[31] = 0xbad0ea00;
}

// Throws before touching memory if the image is empty, does not fit or comes after the first run.
// The link range set here assumes a copy as long as the image; callers that know better replace it
// afterwards, so set_link_range and set_write_policy belong after loading.
void Board::Impl::load(std::span<const std::uint8_t> bytes, std::uint32_t address,
                       std::uint32_t entry, const std::string& name) {
  if (started) throw BoardError(name + ": the board has already started running");
  if (bytes.empty() || !in_ram(address, static_cast<std::uint32_t>(bytes.size())) ||
      bytes.size() > 0x20000000u)
    throw BoardError(name + ": " + std::to_string(bytes.size()) + " bytes at " + hex(address) +
                     " do not fit the RAM (" + hex(kKseg0) + ", " + std::to_string(opt.ram_size) +
                     " bytes)");
  check(uc_mem_write(uc, address, bytes.data(), bytes.size()), "loading the image");
  loaded = true;
  entry_pc = entry;
  image_base = address;
  image_size = static_cast<std::uint32_t>(bytes.size());
  link_range = {LOADER_LINK_ADDRESS, LOADER_LINK_ADDRESS + image_size};

  // Only the code is scanned: the payload's random bytes would otherwise yield thousands of
  // false sites (one word in 64 looks like `cache`), and every hooked instruction costs a walk
  // over all sites. The loader's texts begin with the empty string and "fatal error in
  // lp_Print!"; code that holds no such text is scanned whole.
  static constexpr char first_text[] = "fatal error in lp_Print!";
  const auto hit = std::search(bytes.begin(), bytes.end(), first_text, first_text + sizeof first_text);
  // Rounded down to a whole instruction: a text found at offset 0x1236 gives a code size of
  // 0x1234.
  code_size = hit == bytes.end() ? image_size : static_cast<std::uint32_t>(hit - bytes.begin()) & ~3u;
  scan(address, address + code_size);
}

// Puts a hook on each cache, sync and mtc0 word in [begin, end). It can be repeated over the same
// range: an unchanged site is kept and a different followed word replaces it. A site whose word is
// no longer followed stays in the map, but on_trace ignores it because the word differs.
void Board::Impl::scan(std::uint32_t begin, std::uint32_t end) {
  begin &= ~3u;
  if (end <= begin) return;
  std::vector<std::uint8_t> code(end - begin);
  if (uc_mem_read(uc, begin, code.data(), code.size()) != UC_ERR_OK) return;
  for (std::uint32_t at = 0; at + 4 <= code.size(); at += 4) {
    const std::uint32_t w = std::uint32_t{code[at]} << 24 | std::uint32_t{code[at + 1]} << 16 |
                            std::uint32_t{code[at + 2]} << 8 | code[at + 3];
    if (!is_cache(w) && !is_sync(w) && !is_mtc0(w)) continue;
    const std::uint32_t pc = begin + at;
    auto& site = sites[pc];
    if (site && site->word == w) continue;
    if (site) uc_hook_del(uc, site->hook);
    site = std::make_unique<TraceSite>(TraceSite{this, pc, w, 0});
    check(uc_hook_add(uc, &site->hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_trace), site.get(),
                      pc, pc),
          "trace hook");
  }
  // Blocks translated before the hooks were added would run without calling them, so their
  // translations are discarded.
  uc_ctl_remove_cache(uc, begin, end);
}

// The hook is deleted before its TraceSite is freed, since the engine would otherwise be left with
// a dangling pointer.
void Board::Impl::drop_sites(Range range) {
  for (auto it = sites.begin(); it != sites.end();) {
    if (range.contains(it->first)) {
      uc_hook_del(uc, it->second->hook);
      it = sites.erase(it);
    } else {
      ++it;
    }
  }
  uc_ctl_remove_cache(uc, range.begin, range.end);
}

void Board::Impl::remove_guard() {
  for (uc_hook h : guard_hooks) uc_hook_del(uc, h);
  guard_hooks.clear();
}

// Called at the start and again at the link phase, because each phase has its own list of writable
// ranges. Old hooks are removed first, and without a policy or after kernel entry none are put
// back.
void Board::Impl::install_guard() {
  remove_guard();
  if (!policy || phase == Phase::kernel) return;
  const auto& writable =
      phase == Phase::before_link ? policy->writable_before_link : policy->writable_at_link;
  // Hooks only over the forbidden parts of RAM, in both windows: a legal store meets no hook.
  for (std::uint32_t window : {kKseg0, kKseg1}) {
    std::vector<Range> allowed;
    for (const Range& r : writable)
      if ((r.begin & 0xe0000000u) == window && r.end > r.begin) allowed.push_back(r);
    std::sort(allowed.begin(), allowed.end(), [](const Range& x, const Range& y) { return x.begin < y.begin; });
    // `from` is the first address not yet dealt with; each gap up to the next allowed range
    // becomes forbidden. With only [0x80100000, 0x80500000) allowed, the hooks cover the RAM below
    // 0x80100000 and from 0x80500000 to its end, plus the whole uncached window. Taking the
    // maximum keeps `from` from moving back when ranges overlap.
    std::uint64_t from = window;
    const std::uint64_t ram_end = std::uint64_t{window} + opt.ram_size;
    auto forbid = [&](std::uint64_t lo, std::uint64_t hi) {
      if (hi <= lo) return;
      uc_hook h;
      // The engine's hook ranges include their last address while Range excludes it, hence the -1.
      check(uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_guard), this, lo, hi - 1),
            "guard hook");
      guard_hooks.push_back(h);
    };
    for (const Range& r : allowed) {
      forbid(from, std::min<std::uint64_t>(r.begin, ram_end));
      from = std::max<std::uint64_t>(from, r.end);
    }
    forbid(from, ram_end);
  }
}

// Runs a single instruction that has t0 as its operand: `value` goes in for a write, and t0 comes
// back for a read. PC and t0 are restored before the error is checked, so a throw leaves the
// guest's registers as they were. `probing` keeps the callbacks quiet, and slow_block returns
// before counting, so probes do not show in the instruction count.
std::uint32_t Board::Impl::probe(std::uint32_t instruction, std::uint32_t value) {
  const std::uint32_t pc = reg(UC_MIPS_REG_PC), t0 = reg(UC_MIPS_REG_T0);
  const std::uint32_t code[2] = {__builtin_bswap32(instruction), 0};
  check(uc_mem_write(uc, kProbePage, code, sizeof code), "writing the probe");
  // Every probe rewrites the same address, so without this the engine could run the translation of
  // the previous one.
  uc_ctl_remove_cache(uc, kProbePage, kProbePage + 0x1000);
  set_reg(UC_MIPS_REG_T0, value);
  probing = true;
  const uc_err err = uc_emu_start(uc, kProbePage, kProbePage + 4, 0, 0);
  probing = false;
  const std::uint32_t result = reg(UC_MIPS_REG_T0);
  set_reg(UC_MIPS_REG_T0, t0);
  set_reg(UC_MIPS_REG_PC, pc);
  check(err, "coprocessor-0 probe");
  return result;
}

// Runs once, from the first run(). The general registers are set before the probes, which save and
// restore t0, and PC is set last. Entry registers and policy are read here, which is why their
// setters refuse changes later.
void Board::Impl::start() {
  if (!loaded) throw BoardError("no image loaded");
  for (int n = 1; n < 32; ++n) set_reg(kGprIds[n], entry_gpr[n]);
  if (opt.status_at_entry) probe(0x40886000, *opt.status_at_entry);  // mtc0 t0, Status
  if (opt.config_at_entry) probe(0x40888000, *opt.config_at_entry);  // mtc0 t0, Config
  set_reg(UC_MIPS_REG_PC, entry_pc);
  phase = Phase::before_link;
  link_check_begin = link_range.begin;
  link_check_size = link_range.size();
  install_guard();
  started = true;
}

// Execution has reached the link range for the first time: the code there is the copy.
void Board::Impl::enter_link_phase() {
  phase = Phase::at_link;
  link_check_size = 0;
  kernel_watch = KERNEL_LOAD_ADDRESS;
  // The copy is taken to have the layout of the loaded image, so only its leading code part is
  // scanned. Hooks cannot be placed earlier, as the copy does not exist until the loader has made
  // it.
  const std::uint32_t code = std::min(code_size, link_range.size());
  scan(link_range.begin, link_range.begin + code);
  uc_ctl_remove_cache(uc, link_range.begin, link_range.end);
  install_guard();
}

// The general registers and PC are read first and the probes come last. Config and Cause are read
// by running mfc0, while Status is available from the engine directly.
CpuState Board::Impl::capture() {
  CpuState s;
  std::array<std::uint32_t, 34> regs;
  read_regs(regs);
  std::copy(regs.begin(), regs.begin() + 32, s.gpr.begin());
  s.hi = regs[32];
  s.lo = regs[33];
  s.pc = reg(UC_MIPS_REG_PC);
  s.status = reg(UC_MIPS_REG_CP0_STATUS);
  s.config = probe(0x40088000, 0);  // mfc0 t0, Config
  s.cause = probe(0x40086800, 0);   // mfc0 t0, Cause
  return s;
}

// The order of the tests matters: a fault outranks everything, and a phase change or kernel entry
// outranks the budget. Every stopping path returns before `count` is updated, so the block that
// was about to start is not counted; it is counted when a later engine start executes it.
void Board::Impl::slow_block(std::uint32_t a, std::uint64_t after) {
  if (probing) return;
  auto halt_now = [&](Stop why) {
    stop = why;
    uc_emu_stop(uc);
  };
  if (fault) return halt_now(Stop::fault);
  if (phase == Phase::before_link && link_range.contains(a)) return halt_now(Stop::phase);
  if (phase == Phase::at_link && a == KERNEL_LOAD_ADDRESS) return halt_now(Stop::kernel);
  // Stops before a block that would pass the limit. With a limit of 100, a count of 98 and a block
  // of 3 instructions, the run ends at 98, so the result may be slightly below the budget.
  if (after > limit) return halt_now(Stop::budget);
  if (a == halt_watch) {
    // The processor counts as halted when it returns to the armed block with all 34 registers
    // unchanged and no UART access in between. A counting loop fails the first condition and a
    // loop polling the UART fails the second. On a mismatch the watch is dropped, and a later
    // check can arm another block.
    std::array<std::uint32_t, 34> now;
    read_regs(now);
    if (now == halt_regs && uart_accesses == uart_accesses_at_arm) return halt_now(Stop::halt);
    halt_watch = kNoWatch;
  }
  if (after > next_halt_check) {
    // Quiet UART over a whole interval: remember this block's registers and see whether the
    // loop comes back to it unchanged.
    if (uart_accesses == uart_accesses_at_check && halt_watch == kNoWatch) {
      read_regs(halt_regs);
      halt_watch = a;
      uart_accesses_at_arm = uart_accesses;
    }
    uart_accesses_at_check = uart_accesses;
    next_halt_check = after + opt.halt_check_interval;
  }
  next_event = std::min(limit, next_halt_check);
  count = after;
  last_block = a;
}

// May be called again to continue from the current PC; the count carries on, and the result
// reports only this call's share. The loop goes round again only for the change to the link phase,
// which callers do not see as a stop.
RunResult Board::Impl::run(std::uint64_t max_instructions) {
  if (!started) start();
  RunResult result;
  const std::uint64_t first = count;
  limit = count + max_instructions;
  next_halt_check = count + opt.halt_check_interval;
  halt_watch = kNoWatch;
  uart_accesses_at_check = uart_accesses;
  for (;;) {
    stop = Stop::none;
    // A fault from an earlier call is still set, so a further run stops at its first block and
    // reports the same fault.
    next_event = fault ? 0 : std::min(limit, next_halt_check);
    const std::uint32_t pc = reg(UC_MIPS_REG_PC);
    last_block = pc;
    const auto t0 = std::chrono::steady_clock::now();
    // The end address is not a multiple of 4, so no instruction starts there and the engine leaves
    // only through a stop request or an error. Only this call is timed; scanning and installing
    // hooks are left out of `seconds`.
    const uc_err err = uc_emu_start(uc, pc, 0xfffffffe, 0, 0);
    result.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    result.pc = reg(UC_MIPS_REG_PC);
    if (err != UC_ERR_OK || stop == Stop::fault || stop == Stop::none) {
      if (!fault)
        fault = Fault{FaultKind::emulator, result.pc, result.pc, static_cast<int>(err),
                      std::string("engine stopped: ") + uc_strerror(err) + " at " + hex(result.pc)};
      result.outcome = Outcome::fault;
      result.fault = fault;
      // After an exception the engine's PC holds no useful value; the block start does.
      if (fault->kind == FaultKind::exception) result.pc = fault->pc;
      break;
    }
    if (stop == Stop::phase) {
      enter_link_phase();
      continue;
    }
    if (stop == Stop::kernel) {
      result.outcome = Outcome::kernel_entered;
      // State is captured before anything else changes. Then the watch is disarmed, so another
      // run() passes through the kernel's entry and does not stop there again, and the guard goes,
      // so the kernel's own stores are not reported as violations.
      result.entry = capture();
      phase = Phase::kernel;
      kernel_watch = kNoWatch;
      remove_guard();
      // The kernel now owns its area: sites of the loaded image there are stale.
      drop_sites({KERNEL_LOAD_ADDRESS, LOADER_LINK_ADDRESS});
      break;
    }
    result.outcome = stop == Stop::halt ? Outcome::halted : Outcome::budget_exhausted;
    break;
  }
  result.instructions = count - first;
  return result;
}

// ---------------------------------------------------------------------------------------------

Board::Board(BoardOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here and not in the class, because unique_ptr needs the complete Impl to destroy it.
Board::~Board() = default;

ElfImage Board::load_delivered_elf(const std::string& path) {
  const auto file = read_file(path);
  return load_delivered_elf(file, path);
}

// The layout is looked up after load(), since load() sets a provisional link range that the
// policy's own range must replace. If no layout is found, that provisional range stays and no
// policy is set here.
ElfImage Board::load_delivered_elf(std::span<const std::uint8_t> file, const std::string& name) {
  ElfImage image = parse_delivered_elf(file, name);
  impl_->load(image.bytes, image.load_address, image.entry, name);
  impl_->layout = LoaderLayout::find(image.bytes);
  if (impl_->layout) {
    impl_->policy = WritePolicy::for_loader(*impl_->layout);
    impl_->link_range = impl_->policy->link_range;
  }
  return image;
}

void Board::load_raw(std::span<const std::uint8_t> image, std::uint32_t address) {
  impl_->load(image, address, address, "raw image at " + hex(address));
}

void Board::load_raw_file(const std::string& path, std::uint32_t address) {
  const auto bytes = read_file(path);
  impl_->load(bytes, address, address, path);
}

void Board::set_boot_arguments(const std::array<std::uint32_t, 4>& a) {
  for (int i = 0; i < 4; ++i) set_entry_register(4 + i, a[i]);
}

// Register 0 is refused because it always reads as zero.
void Board::set_entry_register(int n, std::uint32_t value) {
  if (n <= 0 || n >= 32) throw BoardError("no general register " + std::to_string(n));
  if (impl_->started) throw BoardError("entry registers are set before the first run");
  impl_->entry_gpr[n] = value;
}

void Board::set_link_range(Range range) { impl_->link_range = range; }

// Passing nullopt turns off the guard but leaves the link range as it is, so the move to the link
// phase and the kernel's entry are still detected.
void Board::set_write_policy(std::optional<WritePolicy> policy) {
  if (impl_->started) throw BoardError("the write policy is set before the first run");
  if (policy) impl_->link_range = policy->link_range;
  impl_->policy = std::move(policy);
}

const std::optional<LoaderLayout>& Board::loader_layout() const { return impl_->layout; }

RunResult Board::run(std::uint64_t max_instructions) { return impl_->run(max_instructions); }

// These accessors return references to the live containers, which grow during later runs. Copy
// what has to be compared across runs.
const std::string& Board::serial() const { return impl_->serial; }
const std::vector<std::uint32_t>& Board::thr_words() const { return impl_->thr_words; }
const std::vector<UartAccess>& Board::uart_log() const { return impl_->uart_log; }
const std::vector<TraceEvent>& Board::trace() const { return impl_->trace; }

std::vector<TraceEvent> Board::cache_ops() const {
  std::vector<TraceEvent> out;
  for (const auto& e : impl_->trace)
    if (e.kind == TraceKind::cache) out.push_back(e);
  return out;
}

std::vector<TraceEvent> Board::cp0_writes() const {
  std::vector<TraceEvent> out;
  for (const auto& e : impl_->trace)
    if (e.kind == TraceKind::cp0_write) out.push_back(e);
  return out;
}

std::size_t Board::sync_count() const {
  return std::count_if(impl_->trace.begin(), impl_->trace.end(),
                       [](const TraceEvent& e) { return e.kind == TraceKind::sync; });
}

const std::vector<WriteViolation>& Board::write_violations() const { return impl_->violations; }
std::uint64_t Board::write_violation_count() const { return impl_->violation_count; }
std::uint64_t Board::instructions() const { return impl_->count; }
// Changes only the range. The total already counted is kept, so counts from successive ranges add
// up.
void Board::set_counted_range(Range range) {
  impl_->counted_begin = range.begin;
  impl_->counted_size = range.size();
}
std::uint64_t Board::instructions_in_counted_range() const { return impl_->counted; }

std::vector<std::uint8_t> Board::read_memory(std::uint32_t address, std::uint32_t size) const {
  if (!impl_->in_ram(address, size))
    throw BoardError("reading " + std::to_string(size) + " bytes at " + hex(address) + ": not RAM");
  std::vector<std::uint8_t> out(size);
  impl_->check(uc_mem_read(impl_->uc, address, out.data(), size), "reading memory");
  return out;
}

// Puts the bytes together in the target's big-endian order: 12 34 56 78 becomes 0x12345678 on any
// host.
std::uint32_t Board::read_word(std::uint32_t address) const {
  const auto b = read_memory(address, 4);
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

void Board::write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (!impl_->in_ram(address, static_cast<std::uint32_t>(bytes.size())))
    throw BoardError("writing " + std::to_string(bytes.size()) + " bytes at " + hex(address) +
                     ": not RAM");
  impl_->check(uc_mem_write(impl_->uc, address, bytes.data(), bytes.size()), "writing memory");
  // Host writes do not drop translations of old code there; new code in the loaded image's
  // code part gets its trace sites.
  const std::uint32_t end = address + static_cast<std::uint32_t>(bytes.size());
  // Without this the engine could keep running its translation of the bytes just overwritten.
  uc_ctl_remove_cache(impl_->uc, address, end);
  const std::uint32_t code_end = impl_->image_base + impl_->code_size;
  if (address < code_end && end > impl_->image_base)
    impl_->scan(std::max(address, impl_->image_base), std::min(end, code_end));
}

// Builds mfc0 t0 with the register number in bits 11 to 15 and the select in the low three.
// Register 16, select 1 gives 0x40088001.
std::uint32_t Board::read_cp0(unsigned reg, unsigned sel) {
  return impl_->probe(0x40080000u | (reg & 31) << 11 | (sel & 7), 0);
}

// The mtc0 counterpart, with `value` passed in t0. A Status or Config value written before the
// first run is replaced by start() if the matching entry option is set.
void Board::write_cp0(unsigned reg, unsigned sel, std::uint32_t value) {
  impl_->probe(0x40880000u | (reg & 31) << 11 | (sel & 7), value);
}

// The switch has no default, so a compiler can warn when a new outcome is not handled. The final
// return serves values outside the enumeration.
const char* to_string(Outcome o) {
  switch (o) {
    case Outcome::kernel_entered: return "kernel entered";
    case Outcome::halted: return "halted";
    case Outcome::budget_exhausted: return "instruction budget exhausted";
    case Outcome::fault: return "fault";
  }
  return "?";
}

const char* to_string(FaultKind k) {
  switch (k) {
    case FaultKind::read_unmapped: return "read_unmapped";
    case FaultKind::write_unmapped: return "write_unmapped";
    case FaultKind::fetch_unmapped: return "fetch_unmapped";
    case FaultKind::exception: return "exception";
    case FaultKind::uart_access: return "uart_access";
    case FaultKind::emulator: return "emulator";
  }
  return "?";
}

}  // namespace velmora::board
