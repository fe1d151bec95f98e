// Built into every program of a sanitizer build (the leak checker reads the suppressions
// from the program itself). Fontconfig keeps its font cache until the process ends, and the
// web view's JavaScriptCore and WebKitGTK keep their caches alike, and libarchive the blocks
// of a reader that a fuzz input leaves when the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libwebkit2gtk-4.1.so\n"
           "leak:libarchive.so\n";
}
