/*
 * Layout of the loader image, linked for LOADER_LINK_ADDRESS: start-up, the other routines, the
 * constant texts, the payload; then, with no bytes in the image, the reserved block, the eight
 * variable words, the stack and the LZMA workspace. Preprocessed with image/memory_map.h.
 */
#include "image/memory_map.h"

#undef mips /* the compiler predefines it; here it names the architecture */

OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
	. = LOADER_LINK_ADDRESS;

	/* One output section holds the whole image; objcopy cuts it out as it stands. SUBALIGN(4):
	 * routines and texts sit back to back on words, whatever alignment an object asks for. */
	.text : SUBALIGN(4)
	{
		KEEP(*(.startup))
		. = ALIGN(16);
		*(.text .text.*)
		LOADER_CODE_END = .;
		. = ALIGN(16);
		LOADER_TEXTS_START = .;
		/* In the order of their numbered names; each padded with zeros to a whole word. */
		KEEP(*(SORT_BY_NAME(.rodata.texts.*)))
		. = ALIGN(4);
		PAYLOAD_START = .;
		KEEP(*(.payload))
		PAYLOAD_END = .;
	} =0

	/* Anything the compiler might add besides code and texts lands here and fails the link. */
	.rodata : { *(.rodata .rodata.* .lit4 .lit8) }
	.data : { *(.data .data.* .sdata .sdata.*) }
	.bss : { *(.bss .bss.* .sbss .sbss.* COMMON .scommon) }

	/DISCARD/ : {
		*(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.note*)
		*(.gnu.attributes) *(.mdebug*) *(.eh_frame*) *(.gcc_except_table*)
	}
}

/* The memory map behind the image. */
LOADER_BSS_START = ALIGN(PAYLOAD_END + RESERVED_BLOCK_SIZE, LOADER_BSS_ALIGN);
LOADER_BSS_END = LOADER_BSS_START + LOADER_VARIABLES_SIZE;
LOADER_STACK_TOP = LOADER_BSS_END + LOADER_STACK_SIZE;
LZMA_WORKSPACE = LOADER_STACK_TOP;

/* The eight variable words, in this order. */
payload_remaining = LOADER_BSS_START;
payload_cursor = LOADER_BSS_START + 4;
lzma_decoder_state = LOADER_BSS_START + 8;	/* lc, lp, pb, probabilities */
unpacked_size = LOADER_BSS_START + 24;
kernel_load_address = LOADER_BSS_START + 28;

ASSERT(startup == LOADER_LINK_ADDRESS, "startup must be the image's first byte")
ASSERT(SIZEOF(.rodata) == 0, "the loader may hold no read-only data but its constant texts")
ASSERT(SIZEOF(.data) == 0, "the loader may hold no initialised writable data")
ASSERT(SIZEOF(.bss) == 0, "the loader's only variables are the eight words at LOADER_BSS_START")
ASSERT(kernel_load_address + 4 == LOADER_BSS_END, "the variables must fill LOADER_BSS_START..LOADER_BSS_END")
ASSERT(PAYLOAD_END - PAYLOAD_START >= 13, "the payload must hold at least its 13-byte header")
ASSERT(PAYLOAD_END - LOADER_LINK_ADDRESS <= MAX_IMAGE_SIZE, "the image exceeds 0x920000 bytes")
ASSERT(LOADER_BSS_START - LOADER_LINK_ADDRESS <= MAX_UNPACKED_SIZE,
       "the self-copy would overlap its source")
