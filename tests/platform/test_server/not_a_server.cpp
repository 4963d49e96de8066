// A library that loads but has none of an in-process server's entry points.
int TQNotAServer() {
    return 1;
}
