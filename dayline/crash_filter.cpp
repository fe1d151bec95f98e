#include "dayline/crash_filter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/core/file.h"
#include "platform/core/win_types.h"
#include "public/process/process_helpers.h"

namespace dayline {

namespace {

// The low byte of the Windows fatal-application-exit status.
constexpr int kFatalExitStatus = 21;

// Prepared before the filter is installed: the filter may not allocate.
wchar_t g_dumpFolder[MAX_PATH];
char g_dumpFolderNative[4 * MAX_PATH];

void AppendHex8(wchar_t* out, uintptr_t value) {
    static const wchar_t digits[] = L"0123456789abcdef";
    wchar_t hex[2 * sizeof(uintptr_t) + 1];
    int n = 0;
    do {
        hex[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n < 8)
        hex[n++] = L'0';
    size_t at = wcslen(out);
    while (n > 0)
        out[at++] = hex[--n];
    out[at] = 0;
}

LONG OnCrash(EXCEPTION_POINTERS* pointers) {
    // One level, as the viewer always made it; the folders above belong to guarddesk.
    mkdir(g_dumpFolderNative, 0700);
    wchar_t path[MAX_PATH + 40];
    wcscpy(path, g_dumpFolder);
    wcscat(path, L"\\dayline");
    wchar_t stamp[16];
    vt::FormatCrashStamp(stamp);
    wcscat(path, stamp);
    wcscat(path, L".dmp");
    Vantor::WriteMiniDump(path, pointers);

    wchar_t text[256] = L"wow! crash address = 0x";
    AppendHex8(text, reinterpret_cast<uintptr_t>(pointers->ExceptionRecord->ExceptionAddress));
    // FatalAppExitW's effect without its logging, which is not safe in a signal
    // handler: the text on standard error, then the fatal-exit status. The text
    // is ASCII.
    char line[300] = "FatalAppExit: ";
    size_t at = strlen(line);
    for (const wchar_t* c = text; *c != 0 && at < sizeof line - 2; ++c)
        line[at++] = static_cast<char>(*c);
    line[at++] = '\n';
    vt::WriteAll(2, line, at);
    _exit(kFatalExitStatus);
}

}  // namespace

void InstallCrashFilter(const std::wstring& appDataFolder) {
    const std::wstring folder = appDataFolder + L"\\vantor\\dump";
    if (folder.size() < MAX_PATH) {
        wcscpy(g_dumpFolder, folder.c_str());
        vt::WideToNativePathNoAlloc(g_dumpFolder, g_dumpFolderNative, sizeof g_dumpFolderNative);
    }
    SetUnhandledExceptionFilter(OnCrash);
}

}  // namespace dayline
