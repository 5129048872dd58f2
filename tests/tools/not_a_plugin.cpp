// A shared library that loads but exports no FFGL entry point.
extern "C" __attribute__((visibility("default"))) int NotAPlugin() { return 42; }
