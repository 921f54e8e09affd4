// LeakSanitizer suppressions of the ASan build (TUNDREL_SANITIZE=address,...), built into every test
// executable so that ctest and a test run by hand agree. Every entry says why.
extern "C" const char* __lsan_default_suppressions() {
    // fontconfig keeps its configuration and font caches for the whole life of the process: only FcFini
    // frees them, and Qt never calls it. The blocks are fontconfig's own, allocated once when Qt's font
    // database starts (skin_test); nothing of ours is in them and they do not grow.
    return "leak:libfontconfig.so\n";
}
