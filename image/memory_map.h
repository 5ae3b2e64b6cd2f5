/* Fixed addresses and sizes of the memory map. Plain macros so that C++, the start-up
 * assembly and the preprocessed linker script share one definition. */
#ifndef VELMORA_IMAGE_MEMORY_MAP_H
#define VELMORA_IMAGE_MEMORY_MAP_H

#define LOADER_LINK_ADDRESS 0x80a00000
#define KERNEL_LOAD_ADDRESS 0x80060000
#define UART_BASE 0xb8020000
#define CACHE_LINE_SIZE 32

/* Behind the image: reserved block, eight variable words, stack, then the workspace. */
#define RESERVED_BLOCK_SIZE 0x80000
#define LOADER_BSS_ALIGN 32 /* a whole number of cache lines: the start-up cache loop covers every copied byte */
#define LOADER_VARIABLES_SIZE 32
#define LOADER_STACK_SIZE 0x2000

/* What the build refuses: the kernel and the self-copy's source must both end at or below the
 * link address, which lies 0x9a0000 bytes above the load address. */
#define MAX_UNPACKED_SIZE 0x9a0000
#define MAX_IMAGE_SIZE 0x920000

#define PRINT_FIELD_LIMIT 256

#endif
