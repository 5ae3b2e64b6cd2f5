// The loader's constant texts. Each is stored once; the linker script places them behind the
// code in the order of their section names, each at a multiple of 4.
#pragma once

extern "C" {
extern const char text_empty[];           // its NUL is lp_Print's end piece
extern const char text_print_fatal[];     // lp_Print's one failure
extern const char text_banner[];
extern const char text_attribution[];
extern const char text_bad_properties[];
extern const char text_system_halted[];
extern const char text_decompressing[];
extern const char text_starting_kernel[];
extern const char text_done[];
extern const char text_failed[];
extern const char text_data_error[];
}
