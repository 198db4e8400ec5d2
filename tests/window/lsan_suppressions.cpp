// The leak checker of sanitized builds: the desktop libraries under the toolkit
// keep caches for the life of the process (font lists, the JavaScript engine,
// the accessibility bus); they are not leaks of this program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.0.so\n"
           "leak:libdbus-1.so\n";
}
