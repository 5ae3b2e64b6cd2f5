/* The payload, placed unchanged: the linker script puts .payload behind the constant texts, where
 * it runs to the image's last byte. PAYLOAD_FILE is the file's path as a string literal. */
	.section .payload, "a"
	.incbin PAYLOAD_FILE
