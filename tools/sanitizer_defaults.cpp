// The sanitizer build's defaults for our programs: no leak scan at exit. The tests start the
// programs thousands of times, and each scan of a sanitized process costs tens of milliseconds of
// system time; the library's own leaks are still found in the test programs, which drive it in
// process with the scan on. ASAN_OPTIONS=detect_leaks=1 turns the scan on again for a run.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
