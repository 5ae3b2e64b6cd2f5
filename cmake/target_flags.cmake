# Compiler flags of the loader for the target, shared by its build and the tests of its checks.
# Explicit rather than trusting the toolchain's defaults: big-endian, no PIC, no gp-relative data,
# nothing from a run-time library, no tables the compiler might invent.
set(VELMORA_TARGET_ARCH_FLAGS -march=mips32r2 -mtune=24kc -EB -mno-abicalls -fno-pic -G0 -mno-gpopt)
set(VELMORA_TARGET_FLAGS
  ${VELMORA_TARGET_ARCH_FLAGS}
  -Os -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-jump-tables -fno-threadsafe-statics -fno-stack-protector
  -mno-check-zero-division  # no divisor in the loader can be 0: no trap instructions
  -ffunction-sections -fdata-sections -nostdlib
  -Wall -Wextra)
