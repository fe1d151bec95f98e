#include "shopfront/crash_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <string>

#include "platform/core/file.h"
#include "platform/proc/crash.h"
#include "platform/proc/process.h"
#include "public/base/logger.h"
#include "public/base/system_paths.h"
#include "public/process/process_helpers.h"

namespace Vantor::shopfront {
namespace {

wchar_t g_dumpFolder[1024];
// The program's log file, opened for appending when the filter is installed: the crash line is
// written to it with plain write calls, the only way out that is safe in a signal handler.
int g_logFile = -1;

// The file the log configuration sends its lines to (its first file appender's "fileName"),
// relative to the current folder as log4cpp takes it; empty when it names none.
std::string ConfiguredLogFile(const std::string& configPath) {
    std::ifstream config(configPath);
    std::string line;
    const std::string key = ".fileName=";
    while (std::getline(config, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t at = line.find(key);
        if (line.rfind("log4cpp.appender.", 0) == 0 && at != std::string::npos)
            return line.substr(at + key.size());
    }
    return {};
}

// Appends "<stamp> INFO - wow! crash address = 0x<address>" as one line.
void LogCrashAddress(const void* address) {
    if (g_logFile < 0)
        return;
    char line[96];
    size_t n = 0;
    wchar_t stamp[16];
    vt::FormatCrashStamp(stamp);
    for (size_t i = 0; stamp[i] != L'\0' && i < 15; ++i)
        line[n++] = static_cast<char>(stamp[i]);
    static const char kText[] = " INFO - wow! crash address = 0x";
    std::memcpy(line + n, kText, sizeof kText - 1);
    n += sizeof kText - 1;
    // At least eight hexadecimal digits, as many as the address needs.
    const auto value = reinterpret_cast<uintptr_t>(address);
    int digits = 8;
    while (digits < 16 && (value >> (4 * digits)) != 0)
        ++digits;
    for (int d = digits - 1; d >= 0; --d)
        line[n++] = "0123456789abcdef"[(value >> (4 * d)) & 0xF];
    line[n++] = '\n';
    vt::WriteAll(g_logFile, line, n);
}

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
    LogCrashAddress(pointers != nullptr && pointers->ExceptionRecord != nullptr
                        ? pointers->ExceptionRecord->ExceptionAddress
                        : nullptr);
    return 0;  // EXCEPTION_CONTINUE_SEARCH: the system's own handling follows
}

}  // namespace

void InstallCrashDump() {
    std::wstring folder = std::wstring(GetAppDataDir()) + L"\\parlo\\dump";
    CreateDirectoryW((std::wstring(GetAppDataDir()) + L"\\parlo").c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wcsncpy(g_dumpFolder, folder.c_str(), 1023);
    const std::string logFile = ConfiguredLogFile(Vantor::GetLogSettings().configPath);
    if (g_logFile < 0 && !logFile.empty())
        g_logFile = open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    SetUnhandledExceptionFilter(WriteCrashDump);
}

}  // namespace Vantor::shopfront
