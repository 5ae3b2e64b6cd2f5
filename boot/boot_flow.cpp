#include "boot/boot_flow.h"

#include "boot/loader_vars.h"
#include "boot/payload_header.h"
#include "console/console.h"
#include "image/layout.h"
#include "image/texts.h"
#include "lzma/lzma_decode.h"
#include "platform/platform.h"

void system_halt() {
  console_printf(text_system_halted);
  platform::stop_forever();
}

void decompress_and_boot(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3) {
  // The boot monitor's arguments live in this frame on the loader's stack until the hand-off,
  // and so does ra: startup entered with a jump, so ra still holds what it left there, and the
  // kernel gets it as is. Kept in memory, it needs no callee-saved register of its own.
  struct {
    std::uint32_t arguments[4];
    machine_word ra;
    machine_word kernel;  // set after decoding
  } entry;
  entry.arguments[0] = a0;
  entry.arguments[1] = a1;
  entry.arguments[2] = a2;
  entry.arguments[3] = a3;
  entry.ra = reinterpret_cast<machine_word>(__builtin_return_address(0));
  asm volatile("" : : "m"(entry) : "memory");

  console_printf(text_banner);
  console_printf(text_attribution);
  kernel_load_address = KERNEL_LOAD_ADDRESS;

  if (read_payload_header() != header_result::accepted) {
    console_printf(text_bad_properties);
    system_halt();
  }

  console_printf(text_decompressing);
  if (lzma_decode() != lzma_result::success) {
    console_printf(text_failed);
    console_printf(text_data_error);
    system_halt();
  }
  console_printf(text_done);

  // One read serves the write-back, the message and the jump. The value waits in the frame
  // rather than in a callee-saved register.
  entry.kernel = kernel_load_address;
  kernel_cache_writeback(entry.kernel, unpacked_size);
  console_printf(text_starting_kernel, entry.kernel);
  platform::jump_to_kernel(entry.kernel, entry.arguments, entry.ra,
                           reinterpret_cast<machine_word>(LOADER_STACK_TOP) - 16);
}
