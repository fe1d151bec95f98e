#include "guarddesk/lock/autorun.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "guarddesk/frame/ini_helpers.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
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

// One argument of an Exec line: quoted, with the characters that are special
// inside quotes escaped, then written as a string value of the entry (where a
// backslash is doubled once more) with '%' doubled as no field code.
std::string ExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\r')
            value += "\\r";
        else if (c == '\t')
            value += "\\t";
        else
            value += c;
    }
    return value;
}

void WriteAutostartEntry(const std::wstring& programDir) {
    const std::string path = AutostartEntryPath();
    if (path.empty())
        return;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    // Written beside and renamed: a session never reads half an entry.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << AutostartEntryText(programDir);
        if (!out.flush())
            return;
    }
    fs::rename(temporary, path, error);
}

}  // namespace

std::string AutostartEntryPath() {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        config = std::string(home) + "/.config";
    else
        return "";
    return config + "/autostart/" + vt::WideToUtf8String(kAutorunValueName) + ".desktop";
}

std::string AutostartEntryText(const std::wstring& programDir) {
    // The staged program of the value's "bootkeeper.exe"; its staged name when it is missing.
    std::string program = vt::ResolveProgram(programDir + L"\\bootkeeper.exe", false);
    if (program.empty())
        program = vt::NativePath(programDir + L"\\bootkeeper");
    program = std::filesystem::path(program).lexically_normal().string();
    return "[Desktop Entry]\nType=Application\nName=" + vt::WideToUtf8String(kAutorunValueName) +
           "\nExec=" + ExecArgument(program) + "\nTerminal=false\nNoDisplay=true\n";
}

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
        WriteAutostartEntry(programDir);
        return;
    }
    const std::wstring config = programDir + L"config.ini";
    if (!Vantor::IsExistFile(config))
        return;
    if (ReadIniString(config, L"general", L"autorun", L"") != L"0")
        return;
    DeleteRunValue(HKEY_LOCAL_MACHINE);
    DeleteRunValue(HKEY_CURRENT_USER);
    const std::string entry = AutostartEntryPath();
    if (!entry.empty())
        std::remove(entry.c_str());
}
