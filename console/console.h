// Serial console output: UART transmitter, console sink, number fields and the formatted
// printer. The UART is reached only through uart_putc, and uart_putc only from console_write.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/types.h"

// Puts one character (bits 7..0 of `character`; the whole word goes to THR) on the UART:
// waits for THRE, writes THR, waits for THRE again. No time-out: a dead UART hangs here.
void uart_putc(std::int32_t character);

// Sends `length` bytes from `text` through uart_putc, each byte sign-extended, with a carriage
// return after every line feed. A length of 0 or less (signed) sends nothing, and so does a
// piece of one NUL byte (lp_Print's end piece). No NUL is looked for otherwise.
void console_write(const char* text, std::int32_t length);

// Writes `value` in `base` (2, 8, 10 or 16) as a field from buffer[0] on and returns its
// length L: max(width, digits + sign), widths compared signed. Writes buffer[0..L-1] only, no
// NUL. Left adjustment pads with spaces after the text; right adjustment pads with `pad_char`
// before it, except that a negative number padded with '0' keeps its sign in front.
// The caller makes sure L fits the buffer; nothing is checked here.
std::int32_t format_number(char* buffer, std::uint32_t value, std::uint32_t base,
                           std::int32_t negative, std::int32_t width, std::int32_t left_adjust,
                           char pad_char, std::int32_t upper_case);

// Prints the NUL-terminated `format` to the console, piece by piece through console_write,
// taking one word from `arguments` for each conversion that takes one (b d D o O u U x X c s;
// numbers use the word's low 32 bits). A piece over PRINT_FIELD_LIMIT bytes prints the fatal
// message and stops the machine for good.
void lp_Print(const char* format, const machine_word* arguments);

namespace console_detail {

// Every console argument travels as one machine word: text addresses whole, everything else
// through its 32-bit value (so -1 is 0xFFFFFFFF even where the word is wider).
template <typename T>
inline machine_word to_word(T* pointer) {
  return reinterpret_cast<machine_word>(pointer);
}
template <typename T>
inline machine_word to_word(T value) {
  static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                "console arguments are integers, characters or addresses");
  return static_cast<std::uint32_t>(value);
}

}  // namespace console_detail

// Formatted output: lays the arguments out as consecutive words and hands their address to
// lp_Print. Inlined, so a plain message costs the format's address and a call, nothing else.
template <typename... Arguments>
[[gnu::always_inline]] inline void console_printf(const char* format, Arguments... arguments) {
  if constexpr (sizeof...(Arguments) == 0) {
    // A format without conversions reads no word, so the argument register is left as it is:
    // the empty asm hands over whatever it holds, without an instruction to set it.
    const machine_word* no_words;
    asm volatile("" : "=r"(no_words));
    lp_Print(format, no_words);
  } else {
    const machine_word words[] = {console_detail::to_word(arguments)...};
    lp_Print(format, words);
  }
}
