// Sanitizer settings built into the developer tool and the command-line host (both are built with
// the sanitizers in the dev preset), so that a subcommand or a script run that draws text does
// not fail at exit on the process-lifetime caches of fontconfig, glib, Pango, HarfBuzz and Cairo,
// however the program is started.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libpango\n"
           "leak:libharfbuzz.so\n"
           "leak:libcairo.so\n";
}

extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
