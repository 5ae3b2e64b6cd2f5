/* Sends 'A', LF, CR through THR, reading LSR until THRE before and after each write, then
 * stops in a loop. */
#include "image/memory_map.h"

	.set	noreorder
	.set	mips32r2
	.text
	.globl	start
start:
	lui	$s0, %hi(UART_BASE)
	jal	putc
	 li	$a0, 'A'
	jal	putc
	 li	$a0, 10
	jal	putc
	 li	$a0, 13
stop:	b	stop
	 nop

putc:
1:	lw	$t1, 0x14($s0)
	andi	$t1, $t1, 0x20
	beqz	$t1, 1b
	 nop
	sw	$a0, 0($s0)
2:	lw	$t1, 0x14($s0)
	andi	$t1, $t1, 0x20
	beqz	$t1, 2b
	 nop
	jr	$ra
	 nop
