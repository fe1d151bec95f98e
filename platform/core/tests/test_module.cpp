// A tiny library for the module-loading tests.
#include <string>

namespace vt {
std::wstring ProgramDirectory();  // resolved against the test program at load time
}

namespace {
// Libraries ask the loader about themselves while they are being loaded, as
// static constructors of component libraries do.
std::wstring g_folder_at_load = vt::ProgramDirectory();
}  // namespace

extern "C" __attribute__((visibility("default"))) int VtTestModuleAnswer() {
    return 42;
}

extern "C" __attribute__((visibility("default"))) const wchar_t* VtTestModuleFolderAtLoad() {
    return g_folder_at_load.c_str();
}
