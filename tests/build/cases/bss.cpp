int counter;
int f() { return counter++; }
