/* Counts a0 down to zero in a two-instruction loop, then stops in a loop: a long run of pure
 * computation that must not look like a halt, and a measure of the engine's speed. */
	.set	noreorder
	.set	mips32r2
	.text
	.globl	start
start:
1:	addiu	$a0, $a0, -1
	bnez	$a0, 1b
	 addiu	$v0, $v0, 1		# the delay slot counts iterations as well
stop:	b	stop
	 nop
