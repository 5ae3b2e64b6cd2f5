int counter = 5;
int f() { return counter++; }
