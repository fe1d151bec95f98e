#include "shopfront/crash_dump.h"

#include <cstring>
#include <cwchar>

#include "platform/core/file.h"
#include "platform/proc/crash.h"
#include "platform/proc/process.h"
#include "public/base/system_paths.h"
#include "public/process/process_helpers.h"

namespace Vantor::shopfront {
namespace {

wchar_t g_dumpFolder[1024];

LONG WriteCrashDump(EXCEPTION_POINTERS* pointers) {
    wchar_t stamp[16];
    vt::FormatCrashStamp(stamp);  // YYYYMMDD_HHMMSS, local time
    wchar_t path[1100];
    std::wcsncpy(path, g_dumpFolder, 1024);
    path[1023] = L'\0';
    std::wcsncat(path, L"\\iexplore", 10);
    std::wcsncat(path, stamp, 16);
    std::wcsncat(path, L".dmp", 5);
    WriteMiniDump(path, pointers);
    return 0;  // EXCEPTION_CONTINUE_SEARCH: the system's own handling follows
}

}  // namespace

void InstallCrashDump() {
    std::wstring folder = std::wstring(GetAppDataDir()) + L"\\parlo\\dump";
    CreateDirectoryW((std::wstring(GetAppDataDir()) + L"\\parlo").c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wcsncpy(g_dumpFolder, folder.c_str(), 1023);
    SetUnhandledExceptionFilter(WriteCrashDump);
}

}  // namespace Vantor::shopfront
