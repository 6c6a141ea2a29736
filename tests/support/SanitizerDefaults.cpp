// Sanitizer settings built into every test executable, so they hold however a test is started
// (ctest, a debugger, by hand) without relying on environment variables reaching it.

// fontconfig, glib, Pango, HarfBuzz and Cairo keep process-lifetime caches that LeakSanitizer
// would report at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libpango\n"
           "leak:libharfbuzz.so\n"
           "leak:libcairo.so\n";
}

extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:detect_stack_use_after_return=0";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
