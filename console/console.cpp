// UART transmitter, console sink, number fields and the formatted printer.
//
// One translation unit on purpose: the compiler then knows which registers each callee really
// uses, and lp_Print keeps its state in scratch registers across the calls instead of saving
// callee-saved ones (28 bytes less on the target with GCC 12, where the console's size counts).
#include "console/console.h"

#include <cstdint>

#include "image/memory_map.h"
#include "image/texts.h"
#include "platform/platform.h"

namespace {

constexpr std::uint32_t kThrOffset = 0x00;  // transmit holding register, from UART_BASE
constexpr std::uint32_t kLsrOffset = 0x14;  // line status register, from UART_BASE
constexpr std::uint32_t kLsrThre = 0x20;    // THR empty; no other LSR bit matters

constexpr std::int32_t kFatalMessageLength = 24;  // "fatal error in lp_Print!", no line end

// At least one read, even when THRE is already set; no time-out.
inline void wait_for_thre(std::uint32_t uart) {
  while ((platform::device_read32(uart + kLsrOffset) & kLsrThre) == 0) {
  }
}

inline bool is_digit(char character) {
  return static_cast<std::uint32_t>(character - '0') < 10;
}

}  // namespace

void uart_putc(std::int32_t character) {
  // The UART's address is loaded once and hidden from the compiler before each wait, so that
  // both waits and the write reach it through one register instead of each making its own.
  std::uint32_t uart = UART_BASE;
  asm("" : "+r"(uart));
  wait_for_thre(uart);
  platform::device_write32(uart + kThrOffset, static_cast<std::uint32_t>(character));
  // Waiting afterwards too leaves at most one character in the UART, and the last one has
  // left THR when the kernel starts.
  asm("" : "+r"(uart));
  wait_for_thre(uart);
}

void console_write(const char* text, std::int32_t length) {
  platform::note_console_piece(text, length);
  // lp_Print ends every format with a one-NUL piece, which must not reach the line.
  if (length == 1 && *text == 0) length = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    std::int32_t character = static_cast<signed char>(text[i]);
    for (;;) {
      // Tested before the call, in a register that uart_putc leaves alone, and held there by
      // the empty asm: the test then costs no reload of the constant after every character.
      std::int32_t not_line_feed = character ^ '\n';
      asm volatile("" : "+r"(not_line_feed));
      uart_putc(character);
      if (not_line_feed != 0) break;
      character = '\r';  // LF goes out as LF CR
    }
  }
}

std::int32_t format_number(char* buffer, std::uint32_t value, std::uint32_t base,
                           std::int32_t negative, std::int32_t width, std::int32_t left_adjust,
                           char pad_char, std::int32_t upper_case) {
  // Digits go in least significant first; one reversal at the end puts the field in order, so
  // neither a second buffer nor a digit count ahead of time is needed.
  const std::uint32_t letters = upper_case ? 'A' - 10 : 'a' - 10;
  char* cursor = buffer;
  do {
    const std::uint32_t digit = value % base;
    value /= base;
    *cursor++ = static_cast<char>(digit + (digit < 10 ? '0' : letters));
  } while (value != 0);

  // The sign follows the digits, so the reversal brings it in front of them. A left-adjusted
  // field is padded with spaces whatever pad_char says, and its reversal takes the text alone:
  // its spaces already stand behind it. A right-adjusted negative number padded with zeros has
  // its sign moved behind the zeros: the first zero goes over it and the sign ends the field,
  // which the reversal brings to the front.
  if (negative) *cursor++ = '-';
  const std::int32_t text_length = static_cast<std::int32_t>(cursor - buffer);
  const std::int32_t field_length = width > text_length ? width : text_length;  // signed
  char* const field_end = buffer + field_length;
  char* reverse_end = field_end;
  if (left_adjust) {
    pad_char = ' ';
    reverse_end = cursor;
  }
  const std::int32_t sign_last = (negative != 0) & (pad_char == '0');
  cursor -= sign_last;
  while (cursor < field_end) *cursor++ = pad_char;
  if (sign_last) field_end[-1] = '-';

  for (char* low = buffer; low < --reverse_end; ++low) {
    const char swapped = *low;
    *low = *reverse_end;
    *reverse_end = swapped;
  }
  return field_length;
}

void lp_Print(const char* format, const machine_word* arguments) {
  char field[PRINT_FIELD_LIMIT];
  for (;;) {
    // Literal run, sent straight from the format, an empty one too.
    const char* run = format;
    while (*format != 0 && *format != '%') ++format;
    const std::int32_t run_length = static_cast<std::int32_t>(format - run);
    if (run_length > PRINT_FIELD_LIMIT) goto fatal;
    // The byte that ended the run, held across the call where the sink leaves it alone.
    std::int32_t run_end = *format;
    asm volatile("" : "+r"(run_end));
    console_write(run, run_length);
    if (run_end == 0) {
      console_write(text_empty, 1);  // the end piece, which the sink drops
      return;
    }

    // After the "%": "l" (only right there), "-", "0", width and precision, each recognised
    // only in that order; the precision is read over and has no effect.
    ++format;
    format += *format == 'l';
    const std::int32_t left_adjust = *format == '-';
    format += left_adjust;
    const bool zero_pad = *format == '0';
    format += zero_pad;
    const char pad_char = static_cast<char>(' ' + (zero_pad << 4));  // '0' is ' ' + 16
    std::uint32_t width_digits = 0;  // wraps modulo 2^32 and is read as signed
    for (;;) {
      const std::uint32_t digit = static_cast<std::uint32_t>(*format - '0');
      if (digit >= 10) break;
      width_digits = width_digits * 10 + digit;
      ++format;
    }
    if (*format == '.') {
      ++format;
      while (is_digit(*format)) ++format;
    }
    const std::int32_t width = static_cast<std::int32_t>(width_digits);

    const char conversion = *format;
    if (conversion == 0) continue;  // cut short: an empty run and the end piece follow
    ++format;

    // Every field's length is known and tested before a byte of it is written.
    std::int32_t field_length;
    if ((conversion | 0x10) == 's') {  // "c" or "s": the two differ in bit 4 alone
      // A character is a text of one byte, or of none when the width is negative. Padded with
      // spaces only; the text is never cut.
      const machine_word word = *arguments++;
      char character = static_cast<char>(word);
      const char* text = reinterpret_cast<const char*>(word);
      std::int32_t text_length = 0;
      if (conversion == 's') {
        while (text[text_length] != 0) ++text_length;
      } else {
        text = &character;
        text_length = width < 0 ? 0 : 1;
      }
      field_length = width > text_length ? width : text_length;
      if (field_length > PRINT_FIELD_LIMIT) goto fatal;
      // Left adjustment (1) masks the pad count away: the text starts the field.
      const std::int32_t text_start = (field_length - text_length) & (left_adjust - 1);
      for (std::int32_t i = 0; i < field_length; ++i) {
        const std::uint32_t in_text = static_cast<std::uint32_t>(i - text_start);
        field[i] = in_text < static_cast<std::uint32_t>(text_length) ? text[in_text] : ' ';
      }
    } else {
      // "D", "O" and "U" are "d", "o" and "u"; "B" is no conversion.
      const char lower_case = static_cast<char>(conversion | 0x20);
      // Each base is set ahead of its test, so that a failed test moves straight on to the next:
      // the setting fills the branch's delay slot. The empty asm statements keep the compiler from
      // giving each case an assignment and a jump of its own instead.
      std::uint32_t sign_bit = 0;
      std::uint32_t base = 2;
      asm("" : "+r"(base));
      if (conversion != 'b') {
        base = 8;
        asm("" : "+r"(base));
        if (lower_case != 'o') {
          base = 16;
          asm("" : "+r"(base));
          if (lower_case != 'x') {
            base = 10;
            asm("" : "+r"(base));
            if (lower_case != 'u') {
              sign_bit = 0x80000000u;
              if (lower_case != 'd') {
                // Not a conversion: printed as itself from the format, taking no word.
                console_write(format - 1, 1);
                continue;
              }
            }
          }
        }
      }
      // A number's own text is at most 33 characters, so its field outgrows the buffer
      // exactly when the width does.
      if (width > PRINT_FIELD_LIMIT) goto fatal;
      std::uint32_t value = static_cast<std::uint32_t>(*arguments++);
      // All ones for a negative "d" word, else 0 (format_number takes any nonzero as negative),
      // and the magnitude by it: 2^31 stays itself.
      const std::int32_t negative = static_cast<std::int32_t>(value & sign_bit) >> 31;
      const auto negative_mask = static_cast<std::uint32_t>(negative);
      value = (value ^ negative_mask) - negative_mask;
      // Upper case is nonzero for "X" alone among the base-16 letters; the other bases have no
      // letter digits, so whatever it is for them has no effect.
      field_length = format_number(field, value, base, negative, width, left_adjust, pad_char,
                                   conversion ^ 'x');
    }
    console_write(field, field_length);
  }

  // The one failure: a piece longer than the field buffer. The message goes straight to the
  // sink, not as a format, and without the boot flow's halt message. One place for every test,
  // in lp_Print's own frame.
fatal:
  console_write(text_print_fatal, kFatalMessageLength);
  platform::stop_forever();
}
