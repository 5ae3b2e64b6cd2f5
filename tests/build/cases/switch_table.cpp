// Dense enough that the compiler turns it into a table of results in read-only data.
int f(int i) {
  switch (i) {
    case 0: return 11; case 1: return 23; case 2: return 35; case 3: return 47;
    case 4: return 59; case 5: return 61; case 6: return 73; case 7: return 85;
    default: return 0;
  }
}
