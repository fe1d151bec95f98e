// patchrun: the windowless update launcher. It has the component manager load the update
// configuration beside the program and, when asked with "-oper:update" and a second argument,
// runs the manager's "AppUpdate" object. It always ends with exit code 0; only an exception of
// the family leaves a trace, an error line on the log's "sub1" category.
#include <string>

#include "public/base/hubroster_services.h"
#include "platform/core/module.h"
#include "platform/proc/process.h"
#include "public/base/component_library.h"
#include "public/base/exception.h"
#include "public/base/hubroster.h"
#include "public/base/logger.h"

namespace {

constexpr wchar_t kOperation[] = L"-oper:";

// Argument 1 holds "-oper:" followed by exactly "update", and argument 2 is there.
bool UpdateRequested() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr)
        return false;
    bool requested = false;
    if (count >= 3) {
        std::wstring first = args[1];
        size_t at = first.find(kOperation);
        if (at != std::wstring::npos)
            requested =
                first.substr(at + std::char_traits<wchar_t>::length(kOperation)) == L"update";
    }
    LocalFree(args);
    return requested;
}

// The program's folder with its separator, as the module file name gives it.
std::wstring ProgramFolderPrefix() {
    wchar_t buffer[260] = {};
    GetModuleFileNameW(nullptr, buffer, 260);
    std::wstring path = buffer;
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void RunUpdate() {
    Vantor::IHubroster* manager = Vantor::CreateHubroster();
    if (manager == nullptr)
        return;

    manager->LoadConfig(ProgramFolderPrefix() + L"config\\hrupdate.xml");

    Vantor::IAppUpdate* update = nullptr;
    if (auto* object = static_cast<Vantor::IUnknown*>(manager->FindObject(L"AppUpdate"))) {
        void* found = nullptr;
        HRESULT hr = object->QueryInterface(IID_IAppUpdate, &found);
        if (hr == S_OK)
            update = static_cast<Vantor::IAppUpdate*>(found);
        else if (hr > 0 && found != nullptr)
            static_cast<Vantor::IUnknown*>(found)->Release();  // a success other than 0 is no use
    }
    if (update != nullptr && UpdateRequested())
        update->Update();

    if (update != nullptr)
        update->Release();
    manager->Shutdown();
    manager->Release();
}

}  // namespace

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    Vantor::LogSettings settings;
    settings.errorCategory = "sub1";
    settings.mirrorToDebugger = false;
    Vantor::SetLogSettings(settings);
    try {
        RunUpdate();
    } catch (Vantor::Exception& e) {
        Vantor::LogError(L"%s%d%s", e.GetFile().c_str(), e.GetLine(), e.GetMessageText().c_str());
    }
    return 0;
}

int main() {
    return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), 0);
}
