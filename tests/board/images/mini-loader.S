/* A miniature of the whole loader with the real layout: start-up copies the image and the
 * reserved block up to LOADER_BSS_START, runs the cache loop and sync, zeroes the eight words
 * and sets the stack; at the link address it writes what the boot flow writes (the kernel area,
 * the workspace, the stack) and jumps to the kernel. With s0 set it also makes a stray store
 * into the reserved block. The loader's first and last texts and a payload header follow the
 * code, so the board finds the layout by itself. The payload is padded so that the image ends
 * on a multiple of 32: LOADER_BSS_START is then the image's end plus 512 KiB. */
#include "image/memory_map.h"

#define BSS_START (image_end + RESERVED_BLOCK_SIZE)
#define STACK_TOP (BSS_START + LOADER_VARIABLES_SIZE + LOADER_STACK_SIZE)
#define WORKSPACE_BYTES (4 * (1846 + (768 << 3)))	/* properties 0x5d: lc 3, lp 0 */
#define KERNEL_BYTES 100

	.set	noreorder
	.set	mips32r2
	.text
	.globl	startup
startup:
	bal	probe
	 nop
probe:	la	$t2, probe
	subu	$t3, $ra, $t2
	beqz	$t3, zero_words
	 nop
	li	$t4, LOADER_LINK_ADDRESS
	addu	$t5, $t4, $t3
	la	$t6, BSS_START
1:	lw	$t7, 0($t5)
	addiu	$t5, $t5, 4
	sw	$t7, 0($t4)
	addiu	$t4, $t4, 4
	bne	$t4, $t6, 1b
	 nop
	li	$t4, LOADER_LINK_ADDRESS
2:	cache	0x15, 0($t4)
	cache	0x10, 0($t4)
	addiu	$t4, $t4, CACHE_LINE_SIZE
	bne	$t4, $t6, 2b
	 nop
	sync
zero_words:
	la	$t4, BSS_START
	addiu	$t5, $t4, LOADER_VARIABLES_SIZE
3:	sw	$zero, 0($t4)
	addiu	$t4, $t4, 4
	bne	$t4, $t5, 3b
	 nop
	la	$sp, STACK_TOP - 16
	la	$t0, linked
	jr	$t0
	 nop

linked:
	li	$t4, KERNEL_LOAD_ADDRESS	# "decode" the kernel: every byte of its area
	addiu	$t5, $t4, KERNEL_BYTES
4:	sb	$t4, 0($t4)
	addiu	$t4, $t4, 1
	bne	$t4, $t5, 4b
	 nop
	la	$t4, STACK_TOP			# first and last word of the workspace
	sw	$t4, 0($t4)
	sw	$t4, WORKSPACE_BYTES - 4($t4)
	addiu	$sp, $sp, -32			# a frame on the stack
	sw	$ra, 28($sp)
	addiu	$sp, $sp, 32
	beqz	$s0, 5f
	 nop
	la	$t4, image_end + 0x100		# stray: into the reserved block
	sw	$t4, 0($t4)
5:	li	$t0, KERNEL_LOAD_ADDRESS
	jr	$t0
	 nop

	.balign	16
	.asciz	""
	.balign	4
	.asciz	"fatal error in lp_Print!"
	.balign	4
	.asciz	"data error!\n"
	.balign	4
payload:
	.byte	0x5d, 0, 0, 0x80, 0			# properties, dictionary size
	.byte	KERNEL_BYTES, 0, 0, 0, 0, 0, 0, 0	# unpacked size, little-endian
	.byte	0, 0x41, 0x42
	.balign	32, 0x55
image_end:
