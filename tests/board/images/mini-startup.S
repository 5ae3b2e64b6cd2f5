/* A miniature of the loader's start-up, linked at the loader's link address and entered at
 * the load address: coprocessor-0 set-up, position probe, self-copy, cache loop and sync,
 * eight zeroed words, stack, a jump to the link address; there one legal and one stray store,
 * then the jump to the kernel's entry with a0..a3 untouched. */
#include "image/memory_map.h"

#define VARIABLES 0x80b00000
#define STRAY 0x80b00100
#define STACK_TOP 0x80b02020

	.set	noreorder
	.set	mips32r2
	.text
	.globl	startup
startup:
	mtc0	$zero, $18		# WatchLo
	mtc0	$zero, $19		# WatchHi
	mtc0	$zero, $13		# Cause
	mfc0	$t0, $12
	li	$t1, ~0x1f
	and	$t0, $t0, $t1
	lui	$t1, 0x1000		# CU0
	or	$t0, $t0, $t1
	mtc0	$t0, $12
	ehb
	mfc0	$t0, $16
	li	$t1, 3
	ins	$t0, $t1, 0, 3		# K0 = 3
	mtc0	$t0, $16
	mtc0	$zero, $9		# Count
	mtc0	$zero, $11		# Compare
	ehb

	bal	probe
	 nop
probe:	la	$t2, probe		# link address of the probe point
	subu	$t3, $ra, $t2		# position difference
	beqz	$t3, zero_words
	 nop
	li	$t4, LOADER_LINK_ADDRESS
	addu	$t5, $t4, $t3
	la	$t6, image_end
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
	li	$t4, VARIABLES
	addiu	$t5, $t4, 32
3:	sw	$zero, 0($t4)
	addiu	$t4, $t4, 4
	bne	$t4, $t5, 3b
	 nop
	li	$sp, STACK_TOP - 16
	la	$t0, linked
	jr	$t0
	 nop

linked:
	li	$t1, 0x5eed5eed
	li	$t2, STRAY
	sw	$t1, 0($t2)
	li	$t0, KERNEL_LOAD_ADDRESS
	jr	$t0
	 nop
	.balign	32
image_end:
