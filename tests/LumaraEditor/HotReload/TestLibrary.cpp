// A library that a test module links and the test program does not: it is found only next to
// the module.
extern "C" __attribute__((visibility("default"))) int hotReloadTestLibraryValue() { return 42; }
