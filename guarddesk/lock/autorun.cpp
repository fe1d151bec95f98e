#include "guarddesk/lock/autorun.h"

#include "guarddesk/frame/ini_helpers.h"
#include "platform/core/registry.h"
#include "platform/duilib/UIlib.h"
#include "public/Helper/Helper.h"

namespace {

void DeleteRunValue(HKEY root) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, kAutorunRunKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, kAutorunValueName);
    RegCloseKey(key);
}

}  // namespace

std::wstring AutorunCommand(const std::wstring& programDir) {
    // The text is built to its full length: a deep program folder is registered
    // whole instead of cut at 260 characters.
    return L"\"" + programDir + L"\\bootkeeper.exe\"";
}

void SetAutorun(bool on) {
    SetAutorun(on, DuiLib::CPaintManagerUI::GetInstancePath().str());
}

void SetAutorun(bool on, const std::wstring& programDir) {
    if (on) {
        const std::wstring command = AutorunCommand(programDir);
        HKEY key = nullptr;
        // Created when missing: a fresh profile may not have the Run key yet.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kAutorunRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExW(key, kAutorunValueName, 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        return;
    }
    const std::wstring config = programDir + L"config.ini";
    if (!Vantor::IsExistFile(config))
        return;
    if (ReadIniString(config, L"general", L"autorun", L"") != L"0")
        return;
    DeleteRunValue(HKEY_LOCAL_MACHINE);
    DeleteRunValue(HKEY_CURRENT_USER);
}
