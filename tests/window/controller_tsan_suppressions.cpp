// The race detector of thread-sanitized builds: the web engine, GLib (with its
// object system, under the folder dialog) and the font libraries are not
// instrumented, so the locks inside them (GLib's slice allocator and thread
// pools, Pango's font-matching threads, the engine's own heap and message
// threads) are invisible and every hand-over between their threads looks like
// a race. The program's own threads share nothing with them.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libjavascriptcoregtk-4.0.so\n"
           "race:libwebkit2gtk-4.0.so\n"
           "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libfontconfig.so\n";
}
