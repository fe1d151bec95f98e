/*
 * Tests the crash hooks in separate death-test processes. Each case installs an
 * unhandled-exception filter, then causes a real fault, an abort or a stack overflow. It checks
 * that the filter sees the Windows exception code and that the process still dies by the matching
 * signal. Another case checks that FatalAppExitW prints its text and exits with 0x15. A plain test
 * checks the crash timestamp and path helpers, which work only into caller-given fixed buffers.
 */
#include "platform/proc/crash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "platform/core/file.h"

namespace {

// What a crash filter may do: format by hand and write(2).
LONG ReportFilter(EXCEPTION_POINTERS* pointers) {
    // The 64 bytes hold "code=" (5), eight hex digits, a mark and a newline, so 15 are used.
    char text[64];
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    int n = 0;
    for (const char* p = "code="; *p != 0; ++p) {
        text[n++] = *p;
    }
    // Takes four bits at a time from the top, so 0xC0000005 becomes "c0000005" with its leading
    // digit first.
    for (int shift = 28; shift >= 0; shift -= 4) {
        text[n++] = "0123456789abcdef"[(code >> shift) & 15];
    }
    // The abort case's pattern stops before this mark, so only the fault cases check it.
    text[n++] = pointers->ExceptionRecord->ExceptionAddress != nullptr ? '+' : '-';
    text[n++] = '\n';
    vt::WriteAll(2, text, static_cast<size_t>(n));
    return EXCEPTION_EXECUTE_HANDLER;
}

// Real faults, hidden from the undefined-behaviour checker, which would
// otherwise stop the program before the processor faults.
__attribute__((no_sanitize("undefined"))) void WriteToNull() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

__attribute__((no_sanitize("undefined"))) int DivideByZero() {
    volatile int zero = 0;
    volatile int dividend = 7;  // 1 / x would be folded into a compare
    return dividend / zero;
}

#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int Recurse(int depth) {
    // Each call takes at least 4096 bytes of stack, so the overflow comes quickly; adding frame[0]
    // after the call keeps the recursion from becoming a loop.
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + frame[0];
}

TEST(CrashFilterDeathTest, GetsTheExceptionAndTheProcessEndsByTheSignal) {
    // The threadsafe style starts each death test by re-running the test program rather than
    // forking the current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(ReportFilter);
            WriteToNull();
        },
        testing::KilledBySignal(SIGSEGV), "code=c0000005\\+");
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(ReportFilter);
            DivideByZero();
        },
        testing::KilledBySignal(SIGFPE), "code=c0000094\\+");
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(ReportFilter);
            abort();
        },
        testing::KilledBySignal(SIGABRT), "code=40000015");
    // The filter runs on the alternate stack, so a stack overflow reaches it.
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(ReportFilter);
            Recurse(0);
        },
        testing::KilledBySignal(SIGSEGV), "code=c00000fd\\+");
}

TEST(CrashFilterDeathTest, FatalAppExitWritesTheTextAndEnds) {
    EXPECT_EXIT(FatalAppExitW(0, L"wow! crash address = 0x1234 中"), testing::ExitedWithCode(0x15),
                "wow! crash address = 0x1234 中");
}

TEST(CrashHelpers, StampAndPathNeedNoAllocation) {
    // With TZ set to UTC, local time and gmtime_r agree on the date compared below.
    setenv("TZ", "UTC", 1);
    tzset();
    vt::PrepareCrashClock();
    wchar_t stamp[16];
    vt::FormatCrashStamp(stamp);
    const time_t now = time(nullptr);
    tm parts{};
    gmtime_r(&now, &parts);
    wchar_t expected[32];
    swprintf(expected, 32, L"%4d%02d%02d_", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    EXPECT_EQ(std::wstring(stamp).substr(0, 9), expected);
    // The length is the nine characters checked above plus six more.
    EXPECT_EQ(wcslen(stamp), 15u);

    char out[16];
    EXPECT_TRUE(vt::WideToNativePathNoAlloc(L"C:\\a\\中.dmp", out, sizeof out));
    // Backslashes become slashes and 中 becomes its three UTF-8 bytes.
    EXPECT_STREQ(out, "C:/a/\xE4\xB8\xAD.dmp");
    // The 27-character path cannot fit in 16 bytes, so the call reports failure.
    EXPECT_FALSE(vt::WideToNativePathNoAlloc(L"a path that is far too long", out, sizeof out));
}

}  // namespace
