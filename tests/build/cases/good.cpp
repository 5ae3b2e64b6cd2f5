extern "C" const char text[] __attribute__((section(".rodata.texts.01"))) = "x";
int f(int a) { return a + 1; }
