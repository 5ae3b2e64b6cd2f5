/* Demo kernel: a stand-in for Linux on the emulated board. Entered at its first byte, it prints
 * the boot arguments and stack pointer it was given on the UART, then stops in a loop:
 *
 *   Demo kernel: a0=a0a0a0a0 a1=a1a1a1a1 a2=a2a2a2a2 a3=a3a3a3a3 sp=80b9a030
 *
 * It keeps to the console rules of the loader: a 32-bit LSR read until THRE before and after
 * every 32-bit THR write, and a carriage return after every line feed. No stack, no data. */
#include "image/memory_map.h"

#define LSR 0x14
#define THR 0x00
#define THRE 0x20

	.set	noreorder
	.set	mips32r2
	.text
	.globl	demo_kernel
demo_kernel:
	move	$s0, $a0		# keep what we were given before anything clobbers it
	move	$s1, $a1
	move	$s2, $a2
	move	$s3, $a3
	move	$s4, $sp

	la	$t2, text_a0
	jal	puts
	 nop
	jal	puthex
	 move	$t4, $s0
	la	$t2, text_a1
	jal	puts
	 nop
	jal	puthex
	 move	$t4, $s1
	la	$t2, text_a2
	jal	puts
	 nop
	jal	puthex
	 move	$t4, $s2
	la	$t2, text_a3
	jal	puts
	 nop
	jal	puthex
	 move	$t4, $s3
	la	$t2, text_sp
	jal	puts
	 nop
	jal	puthex
	 move	$t4, $s4
	la	$t2, text_end
	jal	puts
	 nop
stop:	b	stop
	 nop

/* putc: sends v0. Clobbers t0, t1. */
putc:
	lui	$t0, %hi(UART_BASE)
1:	lw	$t1, LSR($t0)
	andi	$t1, $t1, THRE
	beqz	$t1, 1b
	 nop
	sw	$v0, THR($t0)
2:	lw	$t1, LSR($t0)
	andi	$t1, $t1, THRE
	beqz	$t1, 2b
	 nop
	jr	$ra
	 nop

/* puts: sends the NUL-terminated text at t2, a carriage return after each line feed.
 * Clobbers t0..t3, t8, v0. */
puts:
	move	$t8, $ra
3:	lbu	$v0, 0($t2)
	beqz	$v0, 4f
	 addiu	$t2, $t2, 1
	jal	putc
	 nop
	li	$t3, 10
	bne	$v0, $t3, 3b
	 nop
	jal	putc
	 li	$v0, 13
	b	3b
	 nop
4:	jr	$t8
	 nop

/* puthex: sends t4 as eight lower-case hexadecimal digits. Clobbers t0, t1, t4..t6, t8, v0. */
puthex:
	move	$t8, $ra
	li	$t5, 8
5:	srl	$v0, $t4, 28
	sltiu	$t6, $v0, 10
	bnez	$t6, 6f
	 addiu	$v0, $v0, '0'
	addiu	$v0, $v0, 'a' - '0' - 10
6:	jal	putc
	 sll	$t4, $t4, 4		# next digit; v0 is already set
	addiu	$t5, $t5, -1
	bnez	$t5, 5b
	 nop
	jr	$t8
	 nop

text_a0:	.asciz	"Demo kernel: a0="
text_a1:	.asciz	" a1="
text_a2:	.asciz	" a2="
text_a3:	.asciz	" a3="
text_sp:	.asciz	" sp="
text_end:	.asciz	"\n"
