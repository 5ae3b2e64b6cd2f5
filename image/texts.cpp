#include "image/texts.h"

// The numbered section names fix the order in the image; alignas(4) starts each text on a word.
#define VELMORA_TEXT(name, order, value) \
  extern "C" alignas(4) __attribute__((section(".rodata.texts." #order))) const char name[] = value

VELMORA_TEXT(text_empty, 01, "");
VELMORA_TEXT(text_print_fatal, 02, "fatal error in lp_Print!");
VELMORA_TEXT(text_banner, 03, "\n\nVelmora kernel loader for AR7XXX/AR9XXX\n");
VELMORA_TEXT(text_attribution, 04, "Copyright (C) 2027 the Velmora developers; free software.\n");
VELMORA_TEXT(text_bad_properties, 05, "Incorrect LZMA stream properties!\n");
VELMORA_TEXT(text_system_halted, 06, "\nSystem halted!\n");
VELMORA_TEXT(text_decompressing, 07, "Decompressing kernel... ");
VELMORA_TEXT(text_starting_kernel, 08, "Starting kernel at %08x...\n\n");
VELMORA_TEXT(text_done, 09, "done!\n");
VELMORA_TEXT(text_failed, 10, "failed, ");
VELMORA_TEXT(text_data_error, 11, "data error!\n");
