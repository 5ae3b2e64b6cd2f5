/* A weak stand-in for the boot flow, so that a loader archive without one still links for the
 * image tests; the real decompress_and_boot, once in the archive, takes its place. */
	.set	noreorder
	.section .text.standin_boot, "ax", @progbits
	.weak	decompress_and_boot
	.type	decompress_and_boot, @function
decompress_and_boot:
1:	b	1b
	 nop
	.size	decompress_and_boot, . - decompress_and_boot
