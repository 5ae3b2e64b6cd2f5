// Target implementations of platform/platform.h: each a few instructions, inlined at the caller.
#pragma once

namespace platform {

inline std::uint32_t device_read32(std::uint32_t address) {
  return *reinterpret_cast<volatile std::uint32_t*>(address);
}

inline void device_write32(std::uint32_t address, std::uint32_t value) {
  *reinterpret_cast<volatile std::uint32_t*>(address) = value;
}

inline void dcache_writeback_invalidate_line(machine_word address) {
  asm volatile("cache 0x15, 0(%0)" : : "r"(address) : "memory");
}

inline void icache_invalidate_line(machine_word address) {
  asm volatile("cache 0x10, 0(%0)" : : "r"(address) : "memory");
}

inline void sync() { asm volatile("sync" : : : "memory"); }

inline void note_console_piece(const char*, std::int32_t) {}

[[noreturn]] inline void stop_forever() {
  for (;;) {
    asm volatile("" : : : "memory");
  }
}

[[noreturn]] inline void jump_to_kernel(machine_word entry, const std::uint32_t args[4],
                                        machine_word ra, machine_word sp) {
  // Everything is loaded into scratch registers first: sp, ra and a0..a3 are overwritten only
  // in the last instructions, where nothing of the caller's frame is needed any more.
  register std::uint32_t a0 asm("a0") = args[0];
  register std::uint32_t a1 asm("a1") = args[1];
  register std::uint32_t a2 asm("a2") = args[2];
  register std::uint32_t a3 asm("a3") = args[3];
  register machine_word target asm("t0") = entry;
  register machine_word new_ra asm("t1") = ra;
  register machine_word new_sp asm("t2") = sp;
  asm volatile(
      ".set push\n\t"
      ".set noreorder\n\t"
      "move $ra, %[ra]\n\t"
      "jr %[entry]\n\t"
      " move $sp, %[sp]\n\t"
      ".set pop"
      :
      : [entry] "r"(target), [ra] "r"(new_ra), [sp] "r"(new_sp), "r"(a0), "r"(a1), "r"(a2), "r"(a3)
      : "memory");
  __builtin_unreachable();
}

}  // namespace platform
