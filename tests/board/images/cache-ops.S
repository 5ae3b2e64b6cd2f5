/* Cache operations with offsets and a sync with a stype, to check what the trace records. */
	.set	noreorder
	.set	mips32r2
	.text
	.globl	start
start:
	lui	$t0, 0x8012
	cache	0x15, 0x40($t0)
	cache	0x10, -0x20($t0)
	cache	0x01, 0($t0)
	sync	0x04
	mtc0	$t0, $12, 0
	mtc0	$zero, $16, 2
stop:	b	stop
	 nop
