// fontconfig, glib, Pango, HarfBuzz and Cairo keep process-lifetime caches that LeakSanitizer
// reports at exit. tests/support/lsan.supp lists them too, but this executable must not depend on
// LSAN_OPTIONS reaching it: the sanitizer runtime asks for these built-in suppressions itself.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libpango\n"
           "leak:libharfbuzz.so\n"
           "leak:libcairo.so\n";
}
