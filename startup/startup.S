/*
 * The loader's entry: the image's first byte. The boot monitor jumps here with a0..a3 set; they
 * are left alone for the boot flow. Everything up to the final jump runs wherever the image was
 * loaded: branches are PC-relative, and link addresses enter only as instruction constants.
 * Only t-registers are used as scratch; ra receives the position probe's return address.
 */
#include "image/memory_map.h"

#define CP0_COUNT    $9
#define CP0_COMPARE  $11
#define CP0_STATUS   $12
#define CP0_CAUSE    $13
#define CP0_CONFIG   $16
#define CP0_WATCHLO  $18
#define CP0_WATCHHI  $19

#define STATUS_CU0       0x1000 /* bit 28, as the upper half for lui */
#define STATUS_KSU_ERL_EXL_IE 0x1f
#define CONFIG_K0_MASK   0x7
#define CONFIG_K0_CLEAR  0x4    /* K0 | 7, then clear bit 2: cacheable, write-back (3) */

#define HIT_WRITEBACK_INV_D 0x15
#define HIT_INVALIDATE_I    0x10

	.set	noreorder
	.set	noat
	.section .startup, "ax", @progbits
	.globl	startup
	.type	startup, @function
	.ent	startup
startup:
	/* Processor set-up: watch point and pending causes off, then kernel mode with interrupts off
	 * and coprocessor 0 usable, every other Status bit (BEV, IM) kept. */
	mtc0	$zero, CP0_WATCHLO, 0
	mtc0	$zero, CP0_WATCHHI, 0
	mtc0	$zero, CP0_CAUSE, 0
	mfc0	$t0, CP0_STATUS, 0
	lui	$t1, STATUS_CU0
	or	$t0, $t0, $t1
	ori	$t0, $t0, STATUS_KSU_ERL_EXL_IE
	xori	$t0, $t0, STATUS_KSU_ERL_EXL_IE
	mtc0	$t0, CP0_STATUS, 0
	ehb				/* the Status write completes before Config is touched */
	mfc0	$t0, CP0_CONFIG, 0
	ori	$t0, $t0, CONFIG_K0_MASK
	xori	$t0, $t0, CONFIG_K0_CLEAR
	mtc0	$t0, CP0_CONFIG, 0
	mtc0	$zero, CP0_COUNT, 0
	mtc0	$zero, CP0_COMPARE, 0	/* also clears a pending timer interrupt */
	ehb				/* cp0 writes take effect before the copy runs cached */

	/* Position probe: ra gets the run-time address of probe_return, t2 its link address. */
	lui	$t2, %hi(probe_return)
	addiu	$t2, $t2, %lo(probe_return)
	bal	probe_return
	 nop
probe_return:
	subu	$t3, $ra, $t2		/* t3 = run position - link address */
	beqz	$t3, zero_variables	/* already at the link address: no copy, no cache loop */
	 lui	$t4, %hi(LOADER_LINK_ADDRESS)

	/* Self-copy, ascending, word by word up to the variables: the image and the reserved block
	 * behind it. The first word goes before the first test. */
	addu	$t5, $t4, $t3		/* t5 = source: the run position */
	lui	$t6, %hi(LOADER_BSS_START)
	addiu	$t6, $t6, %lo(LOADER_BSS_START)
copy_word:
	lw	$t7, 0($t5)
	addiu	$t5, $t5, 4
	addiu	$t4, $t4, 4
	sltu	$t8, $t4, $t6
	bnez	$t8, copy_word
	 sw	$t7, -4($t4)

	/* Write the copy back from the data cache and drop stale lines from both caches, so that the
	 * jump to the link address fetches what was just written. Runs only after the copy has
	 * finished: a line written back early could be dirtied again by a later store. */
	lui	$t4, %hi(LOADER_LINK_ADDRESS)
	ins	$t6, $zero, 0, 5	/* end down to a whole line */
	beq	$t4, $t6, cache_done	/* tested before the first line */
	 nop
cache_line:
	cache	HIT_WRITEBACK_INV_D, 0($t4)
	addiu	$t4, $t4, CACHE_LINE_SIZE
	bne	$t4, $t6, cache_line
	 cache	HIT_INVALIDATE_I, -CACHE_LINE_SIZE($t4)	/* same line, after its data line */
cache_done:
	sync

zero_variables:
	lui	$t4, %hi(LOADER_BSS_START)
	addiu	$t4, $t4, %lo(LOADER_BSS_START)
	lui	$t6, %hi(LOADER_BSS_END)
	addiu	$t6, $t6, %lo(LOADER_BSS_END)
	beq	$t4, $t6, variables_zeroed
	 nop
zero_word:
	addiu	$t4, $t4, 4
	bne	$t4, $t6, zero_word
	 sw	$zero, -4($t4)
variables_zeroed:
	lui	$sp, %hi(LOADER_STACK_TOP - 16)
	addiu	$sp, $sp, %lo(LOADER_STACK_TOP - 16)

	/* An absolute jump through a register: the boot flow runs at its link address from here on. */
	lui	$t9, %hi(decompress_and_boot)
	addiu	$t9, $t9, %lo(decompress_and_boot)
	jr	$t9
	 nop
	.end	startup
	.size	startup, . - startup
