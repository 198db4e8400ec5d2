// Pango sets fontconfig up on a thread of its own the first time a font is
// made; the thread checker cannot see how fontconfig orders that work with the
// caller. Only this binary's reports from inside those libraries are dropped.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n";
}
#endif
