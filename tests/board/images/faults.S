/* One fault per value of a0, each what a broken image could do to the board. */
#include "image/memory_map.h"

	.set	noreorder
	.set	mips32r2
	.text
	.globl	start
start:
	lui	$s0, %hi(UART_BASE)
	sll	$t0, $a0, 4		# each case is four instructions
	la	$t1, cases
	addu	$t1, $t1, $t0
	jr	$t1
	 nop
	.balign	16
cases:
	lui	$t2, 0x9000		# 0: load from unmapped 0x90000010
	lw	$t3, 0x10($t2)
	b	stop
	 nop
	lui	$t2, 0x9100		# 1: store to unmapped 0x91000020
	sw	$t2, 0x20($t2)
	b	stop
	 nop
	lui	$t2, 0x8800		# 2: jump to unmapped 0x88000000
	jr	$t2
	 nop
	nop
	.word	0xdeadbeef		# 3: reserved instruction
	b	stop
	 nop
	nop
	lbu	$t3, 0x17($s0)		# 4: byte read of LSR
	b	stop
	 nop
	nop
	lw	$t3, 0($s0)		# 5: read of the receive buffer
	b	stop
	 nop
	nop
	sw	$zero, 0x14($s0)	# 6: write to LSR
	b	stop
	 nop
	nop
	sh	$zero, 2($s0)		# 7: halfword write to THR
	b	stop
	 nop
	nop
	lw	$t3, 0x0c($s0)		# 8: read of the line control register
	b	stop
	 nop
	nop
	sw	$zero, 0x08($s0)	# 9: write to the FIFO control register
	b	stop
	 nop
	nop
	lui	$t2, 0x9802		# 10: LSR through the cached window
	lw	$t3, 0x14($t2)
	b	stop
	 nop
stop:	b	stop
	 nop
