const char* f(int i) { return i ? "yes" : "no"; }
