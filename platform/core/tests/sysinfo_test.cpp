/*
 * Tests the system-information calls. GetVersionExW reports a version from VT_OS_VERSION or from
 * SetOsVersion, IsWow64Process and IsOS follow VT_WOW64, and the process snapshot calls list
 * running processes. ResetOsVersion and ResetWow64 clear earlier settings before the
 * environment-driven checks.
 */
#include "platform/core/sysinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/tests/temp_dir.h"

namespace {

using vt::testing::ScopedEnv;

TEST(Version, DefaultsToWindows7Sp1WorkstationAndReadsTheSetting) {
    // Unset and reset so the defaults are reported, not a setting left from an earlier test.
    ScopedEnv unset("VT_OS_VERSION", nullptr);
    vt::ResetOsVersion();
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(info.dwBuildNumber, 7601u);
    EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
    EXPECT_STREQ(info.szCSDVersion, L"Service Pack 1");

    // The value reads major.minor.build and a product type, and a change shows on the next call
    // without a reset.
    ScopedEnv server("VT_OS_VERSION", "6.0.6002 server");
    OSVERSIONINFOW plain{};
    plain.dwOSVersionInfoSize = sizeof(plain);
    ASSERT_TRUE(GetVersionExW(&plain));
    EXPECT_EQ(plain.dwMinorVersion, 0u);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.wProductType, VER_NT_SERVER);

    // SetOsVersion overrides the variable, which still says 6.0.
    vt::SetOsVersion({10, 0, 19045, VER_NT_WORKSTATION});
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 10u);
    vt::ResetOsVersion();

    plain.dwOSVersionInfoSize = 12;
    // 12 bytes is smaller than the structure, so the call fails.
    EXPECT_FALSE(GetVersionExW(&plain));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Wow64, FollowsTheSetting) {
    ScopedEnv wow("VT_WOW64", "0");
    vt::ResetWow64();
    BOOL result = TRUE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &result));
    EXPECT_FALSE(result);
    ScopedEnv wow_on("VT_WOW64", "1");
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &result));
    EXPECT_TRUE(result);
    // IsOS with OS_WOW6432 follows the same setting.
    EXPECT_TRUE(IsOS(OS_WOW6432));
    // A null output pointer fails with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(IsWow64Process(GetCurrentProcess(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Toolhelp, ListsThisProcessWithAnExeName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    entry.dwSize = 8;
    // A dwSize too small for the entry makes the first call fail with ERROR_BAD_LENGTH.
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
    entry.dwSize = sizeof(entry);
    bool found = false;
    int count = 0;
    // First, then Next until FALSE; that final failure leaves ERROR_NO_MORE_FILES.
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        ++count;
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            found = true;
            EXPECT_STREQ(entry.szExeFile, L"platform_core_tests.exe");
            // Process and parent ids are the native ones, matching getppid.
            EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(getppid()));
            EXPECT_GE(entry.cntThreads, 1u);
        }
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(found);
    EXPECT_GT(count, 1);
    EXPECT_TRUE(CloseHandle(snapshot));
    // A name already ending in .exe in any case is kept as it is; one without gets .exe appended.
    EXPECT_EQ(vt::ExeNameForProcessList(L"Explorer.EXE"), L"Explorer.EXE");
    EXPECT_EQ(vt::ExeNameForProcessList(L"pagehost"), L"pagehost.exe");
}

}  // namespace
