// ThreadSanitizer suppressions of the TSan build (TUNDREL_SANITIZE=thread), built into every test
// executable so that ctest and a test run by hand agree. Every entry says why.
extern "C" const char* __tsan_default_suppressions() {
    // libpulse (under libmpv's audio output) is not instrumented: its own mutexes and allocations,
    // taken on its main-loop thread and libmpv's, show as races that TSan cannot see ordered. Nothing of
    // ours is in those stacks; our threads and locks stay checked.
    return "race:libpulse.so\n"
           "race:libpulsecommon\n";
}
