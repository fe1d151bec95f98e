/*
 * Prepares, before any crash, everything the unhandled-exception filter needs, then installs the
 * filter. This covers a command that runs shiftgate.exe with "stop", a switch to the "Default"
 * desktop, and fixed buffers for the dump folder and file prefix. The filter then works from these
 * prepared objects and buffers. It runs the prepared leave steps, writes a minidump named by
 * prefix, stamp and ".dmp", and ends the process with a message giving the faulting address. When
 * a buffer could not be filled, it is left empty and the filter skips the matching step.
 */
#include "guarddesk/frame/crash_road.h"

#include <sys/stat.h>

#include <cwchar>

#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/user/desktop.h"
#include "public/Helper/Helper.h"
#include "public/base/system_paths.h"
#include "public/process/process_helpers.h"

namespace {

// Filled by InstallCrashRoad; read only by the crash filter.
vt::PreparedCommand g_shiftgateStop;
// Prepared at install time and run by the filter even when the shiftgate command is not ready.
vt::PreparedDesktopSwitch g_toDefaultDesktop;
// Holds the native form of the dump folder; it stays empty when the conversion does not fit.
char g_dumpFolder[4096];
// Stays empty when the prefix is too long to fit, and then no dump is written.
wchar_t g_dumpPrefix[2048];  // "<dump folder>\guarddesk"

// "0x" and the address in hex, without allocation.
void FormatCrashText(wchar_t* out, size_t size, const void* address) {
    // The output is cut short when size is too small, but it always keeps room for the terminator.
    static const wchar_t kPrefix[] = L"wow! crash address = 0x";
    size_t n = 0;
    for (const wchar_t* p = kPrefix; *p != L'\0' && n + 1 < size; ++p)
        out[n++] = *p;
    uintptr_t value = reinterpret_cast<uintptr_t>(address);
    wchar_t digits[2 * sizeof(value)];
    size_t count = 0;
    // The loop emits nibbles from least significant first, and the do form gives address 0 one
    // digit.
    do {
        digits[count++] = L"0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    // Pads to at least 8 hex digits, so 0x1a3 prints as 000001a3; longer addresses keep all their
    // digits.
    while (count < 8)
        digits[count++] = L'0';
    while (count > 0 && n + 1 < size)
        out[n++] = digits[--count];
    out[n] = L'\0';
}

}  // namespace

void InstallCrashRoad() {
    // "runas" cannot elevate here, so the Vista form and the direct form
    // start the same program; the path is quoted either way.
    const std::wstring shiftgate = Vantor::GetModuleDirectory() + L"\\shiftgate.exe";
    // The program path is quoted so a module folder with spaces stays one argument.
    g_shiftgateStop.Prepare(vt::QuoteArgument(shiftgate) + L" stop");
    g_toDefaultDesktop.Prepare(L"Default");

    const std::wstring appData = Vantor::GetAppDataDir();
    const std::wstring folder = appData + L"\\vantor\\dump";
    if (!vt::WideToNativePathNoAlloc(folder.c_str(), g_dumpFolder, sizeof g_dumpFolder))
        g_dumpFolder[0] = '\0';
    std::wstring prefix = folder + L"\\guarddesk";
    // The prefix is copied only if it fits with its terminator; otherwise the zeroed buffer stays
    // empty.
    if (prefix.size() < std::size(g_dumpPrefix))
        std::wmemcpy(g_dumpPrefix, prefix.c_str(), prefix.size() + 1);
    // The filter is installed last, so it is not registered before the objects and buffers it
    // reads are prepared.
    SetUnhandledExceptionFilter(CrashFilter);
}

void LeaveVezuZozezuvOnCrash() {
    // The stop command starts only if Prepare succeeded; the desktop switch below runs either way.
    if (g_shiftgateStop.ready())
        g_shiftgateStop.Start();
    g_toDefaultDesktop.Run();
}

LONG CrashFilter(EXCEPTION_POINTERS* pointers) {
    LeaveVezuZozezuvOnCrash();
    // The dump folder is created first so the minidump write has a folder to go into.
    if (g_dumpFolder[0] != '\0')
        mkdir(g_dumpFolder, 0700);
    if (g_dumpPrefix[0] != L'\0') {
        // The 32 spare characters cover the 15-character stamp and ".dmp" with its terminator.
        wchar_t path[std::size(g_dumpPrefix) + 32];
        size_t n = std::wcslen(g_dumpPrefix);
        std::wmemcpy(path, g_dumpPrefix, n);
        wchar_t stamp[16];
        vt::FormatCrashStamp(stamp);
        // Exactly 15 stamp characters are copied, and ".dmp" brings its own terminator, so path
        // ends as a string.
        std::wmemcpy(path + n, stamp, 15);
        std::wmemcpy(path + n + 15, L".dmp", 5);
        Vantor::WriteMiniDump(path, pointers);
    }
    wchar_t text[256];
    // A missing record gives a null address, which prints as eight zeros.
    const void* address = pointers != nullptr && pointers->ExceptionRecord != nullptr
                              ? pointers->ExceptionRecord->ExceptionAddress
                              : nullptr;
    FormatCrashText(text, std::size(text), address);
    // The text is built in a stack buffer, so the final message needs no heap.
    FatalAppExitW(0, text);
    // Reached only when a test has the exit handed to it instead.
    return EXCEPTION_EXECUTE_HANDLER;
}
