/* Fills a1 bytes from a0 with words, a2 times over: a long run of stores, as in a decoder's
 * output loop, to measure the board's speed with and without the write guard. */
	.set	noreorder
	.set	mips32r2
	.text
	.globl	start
start:
1:	move	$t0, $a0
	addu	$t1, $a0, $a1
2:	sw	$t0, 0($t0)
	lw	$t2, 0($t0)
	addiu	$t0, $t0, 4
	bne	$t0, $t1, 2b
	 addu	$v0, $v0, $t2
	addiu	$a2, $a2, -1
	bnez	$a2, 1b
	 nop
stop:	b	stop
	 nop
