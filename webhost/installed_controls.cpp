/*
 * Registers the page controls that ship with the installation. For each listed control whose class
 * cannot be created, its library is loaded from the program folder and its DllRegisterServer is
 * called. The library is then freed.
 */
#include "webhost/installed_controls.h"

#include "platform/browser/com_server.h"
#include "platform/browser/page_control.h"
#include "platform/core/module.h"

namespace Vantor::web {
namespace {

struct InstalledControl {
    const wchar_t* library;  // relative to the program folder
    const wchar_t* classKey;
};

constexpr InstalledControl kInstalledControls[] = {
    {L"\\..\\engine\\hearken.dll", L"{665A6F9A-B808-4BD5-9A1F-BEE82999F1E9}"},
};

bool Creatable(const std::wstring& classKey) {
    IDispatch* control = nullptr;
    const HRESULT result = vt::browser::CreatePageControl(classKey, &control);
    if (control != nullptr)
        control->Release();
    // Only the two "not registered" and "not available" codes count as missing; any other failure,
    // even from a control that loads but fails, is treated as creatable and left alone.
    return result != REGDB_E_CLASSNOTREG && result != CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace

void RegisterInstalledControls(const std::wstring& programFolder) {
    for (const InstalledControl& control : kInstalledControls) {
        if (Creatable(control.classKey))
            continue;
        HMODULE library = LoadLibraryW((programFolder + control.library).c_str());
        if (library == nullptr)
            continue;
        using RegisterFunction = HRESULT (*)();
        if (auto registerServer =
                reinterpret_cast<RegisterFunction>(GetProcAddress(library, "DllRegisterServer")))
            registerServer();
        FreeLibrary(library);
    }
}

}  // namespace Vantor::web
