#include "testing/guarddesk_install/guarddesk_install.h"

#include "platform/core/handle.h"
#include "platform/core/text.h"

namespace vt::testing {

namespace fs = std::filesystem;

std::string CopyGuarddeskInstall(const fs::path& stage, const std::string& root,
                                 std::initializer_list<const char*> extra) {
    const fs::path bin = fs::path(root) / "bin/bookling";
    fs::create_directories(bin / "config");
    fs::create_directories(fs::path(root) / "bin/public");
    for (const char* name : {"guarddesk", "Hubroster.so", "shiftgate", "wardscan", "notedrop",
                             "config.ini", "sysdata.ini", "bookling.ini"})
        fs::copy_file(stage / "bin/bookling" / name, bin / name);
    for (const char* name : extra)
        fs::copy_file(stage / "bin/bookling" / name, bin / name);
    fs::copy(stage / "bin/bookling/skin", bin / "skin", fs::copy_options::recursive);
    fs::copy_file(stage / "bin/public/Setbook.so", fs::path(root) / "bin/public/Setbook.so");
    for (const char* folder : {"app", "local", "game"})
        fs::copy(stage / "bin" / folder, fs::path(root) / "bin" / folder,
                 fs::copy_options::recursive);
    return bin.string();
}

bool StartGuarddesk(const std::string& bin, PROCESS_INFORMATION* info) {
    const std::wstring program = vt::Utf8ToWideString(bin + "/guarddesk.exe");
    std::wstring line = vt::QuoteArgument(program);
    const std::wstring folder = vt::Utf8ToWideString(bin);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    *info = PROCESS_INFORMATION{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, info))
        return false;
    CloseHandle(info->hThread);
    info->hThread = nullptr;
    return true;
}

}  // namespace vt::testing
