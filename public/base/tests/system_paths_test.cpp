/*
 * Tests the system path record and the OS queries behind it, using the platform layer's setters to
 * fake the Windows version, the WOW64 flag, the registry folder and the environment.
 * OsVersionCodeFor is checked as a pure table, and GetOsVersionCode keeps a nonzero code once it
 * has one. ReadProgramFilesDir prefers the registry value over the ProgramFiles variable and drops
 * a trailing separator. GetSystemPaths returns one shared record, and the interactive folder
 * depends on finding a running process named explorer.
 */
#include "public/base/system_paths.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/module.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/sysinfo.h"
#include "platform/core/text.h"
#include "public/base/system_paths_internal.h"
#include "public/base/tests/test_support.h"

namespace {

using Vantor::internal::OsVersionCodeFor;

TEST(OsVersionCodeTest, Table) {
    struct Case {
        DWORD major, minor;
        BYTE productType;
        unsigned code, code64;
    };
    // Each row gives the code without and with WOW64. From 5.1 upward the WOW64 code is double the
    // other, 4.x and 5.0 give the same code both ways, and 6.0 domain controllers map like
    // workstations. 4.1, 6.3 and 10.0 give 0, even though 4.0, 4.10 and 4.90 are known.
    const Case cases[] = {
        {4, 0, VER_NT_WORKSTATION, 1, 1},       {4, 10, VER_NT_WORKSTATION, 1, 1},
        {4, 90, VER_NT_WORKSTATION, 1, 1},      {5, 0, VER_NT_WORKSTATION, 2, 2},
        {5, 1, VER_NT_WORKSTATION, 4, 8},       {5, 2, VER_NT_SERVER, 16, 32},
        {6, 0, VER_NT_WORKSTATION, 64, 128},    {6, 0, VER_NT_DOMAIN_CONTROLLER, 64, 128},
        {6, 0, VER_NT_SERVER, 256, 512},        {6, 1, VER_NT_WORKSTATION, 1024, 2048},
        {6, 2, VER_NT_WORKSTATION, 4096, 8192}, {6, 3, VER_NT_WORKSTATION, 0, 0},
        {10, 0, VER_NT_WORKSTATION, 0, 0},      {4, 1, VER_NT_WORKSTATION, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.major << "." << c.minor << " type " << int(c.productType));
        EXPECT_EQ(OsVersionCodeFor(c.major, c.minor, c.productType, false), c.code);
        EXPECT_EQ(OsVersionCodeFor(c.major, c.minor, c.productType, true), c.code64);
    }
}

TEST(OsVersionCodeTest, UnknownIsAskedAgainKnownIsKept) {
    // WOW64 is on, so the known code expected for 6.1 is the second column's 2048.
    vt::SetWow64(true);
    vt::OsVersion newer;
    newer.major = 10;
    newer.minor = 0;
    vt::SetOsVersion(newer);
    // 10.0 is unknown, so 0 comes back and is not kept.
    EXPECT_EQ(Vantor::GetOsVersionCode(), 0u);

    vt::SetOsVersion(vt::OsVersion{});  // 6.1 workstation
    EXPECT_EQ(Vantor::GetOsVersionCode(), 2048u);
    vt::SetOsVersion(newer);
    EXPECT_EQ(Vantor::GetOsVersionCode(), 2048u);  // a known code is kept
    // Restores the real version and flag for the tests that follow.
    vt::ResetOsVersion();
    vt::ResetWow64();
}

TEST(Wow64Test, ShellAnswerFollowsTheSettingAndClearsTheError) {
    for (bool wow64 : {true, false}) {
        vt::SetWow64(wow64);
        // A stale error is planted to show that the call leaves ERROR_SUCCESS behind whichever
        // answer it gives.
        SetLastError(ERROR_ACCESS_DENIED);
        EXPECT_EQ(Vantor::IsWow64ByShell(), wow64);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    }
    vt::ResetWow64();
}

TEST(ProgramFilesDirTest, RegistryFirstThenEnvironmentWithoutTrailingSeparator) {
    vt_test::TempDir dir;
    std::string previousRegistry = vt::RegistryDirectory();
    // Points the platform registry at the temporary folder so the key written below lives there;
    // the previous folder is put back at the end.
    vt::SetRegistryDirectory((dir.path() / "registry").string());

    SetEnvironmentVariableW(L"ProgramFiles", L"C:\\Program Files (env)\\");
    EXPECT_EQ(Vantor::internal::ReadProgramFilesDir(), L"C:\\Program Files (env)");
    SetEnvironmentVariableW(L"ProgramFiles", L"\\");
    EXPECT_EQ(Vantor::internal::ReadProgramFilesDir(), L"\\");  // one character stays

    HKEY key = nullptr;
    // With no registry value yet, the environment decided. Once ProgramFilesDir exists, it wins
    // over the variable, which still holds a lone separator.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    const std::wstring value = L"D:\\Programs\\";
    // The byte count includes the terminating null.
    ASSERT_EQ(RegSetValueExW(key, L"ProgramFilesDir", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    RegCloseKey(key);
    EXPECT_EQ(Vantor::internal::ReadProgramFilesDir(), L"D:\\Programs");

    // Passing null removes the variable.
    SetEnvironmentVariableW(L"ProgramFiles", nullptr);
    vt::SetRegistryDirectory(previousRegistry);
}

TEST(SystemPathsTest, RecordOfTheProgram) {
    Vantor::SystemPaths* paths = Vantor::GetSystemPaths();
    // The same pointer comes back on each call, so the record is one shared object, which is why
    // the appDataDir edit below is undone.
    ASSERT_EQ(paths, Vantor::GetSystemPaths());
    std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(std::filesystem::path(vt::WideToUtf8String(paths->programFile)), exe);
    EXPECT_EQ(std::filesystem::path(vt::WideToUtf8String(paths->programDir)), exe.parent_path());
    // In the program itself, the module holding this code is the program.
    EXPECT_STREQ(paths->moduleDir, paths->programDir);
    EXPECT_NE(paths->module, nullptr);

    // A value once set is kept when the record is loaded again.
    wchar_t saved[MAX_PATH];
    // Saves the whole buffer, so the restore brings back the original text exactly.
    std::wmemcpy(saved, paths->appDataDir, MAX_PATH);
    std::wcscpy(paths->appDataDir, L"kept");
    Vantor::LoadSystemPaths(paths);
    EXPECT_STREQ(paths->appDataDir, L"kept");
    std::wmemcpy(paths->appDataDir, saved, MAX_PATH);

    std::wstring hex;
    // The record's own helpers give the same results as the free MD5 and UTF-8 functions.
    paths->Md5HexOfText(hex, L"abc");
    EXPECT_EQ(hex, L"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(paths->Utf8ToWide("\xE4\xB8\xAD"), L"中");
}

TEST(SystemPathsTest, FoldersHaveNoTrailingSeparator) {
    for (const wchar_t* folder : {Vantor::GetAppDataDir(), Vantor::GetCommonAppDataDir()}) {
        ASSERT_NE(folder, nullptr);
        std::wstring text = folder;
        ASSERT_FALSE(text.empty());
        // A one-character value is exempt, matching ReadProgramFilesDir, which keeps a lone
        // separator.
        if (text.size() > 1) {
            EXPECT_NE(text.back(), L'\\');
            EXPECT_NE(text.back(), L'/');
        }
    }
}

// Whether a program named like the desktop shell runs (another run of these tests may start one).
bool ShellRunning() {
    // Scans each process's exe link; entries that are not processes, or whose link cannot be read,
    // set ec and are skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
        if (!ec && exe.filename() == "explorer")
            return true;
    }
    return false;
}

// One test, so the shell stand-in it starts cannot meet the "no shell" half in a parallel run.
TEST(SystemPathsTest, InteractiveFolderComesFromTheCallersDesktopShell) {
    // Without such a process, no token can be opened, the handle stays null and there is no
    // interactive folder.
    if (!ShellRunning()) {
        HANDLE none = nullptr;
        EXPECT_FALSE(Vantor::OpenExplorerToken(&none));
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(Vantor::GetInteractiveAppDataDir(), nullptr);
    }

    // A process whose program file is named like the desktop shell, owned by this user.
    vt_test::TempDir dir;
    const std::filesystem::path shell = dir.path() / "explorer";
    // A copy of sleep under the name explorer gives a long-lived process; its 30 seconds is only
    // an upper bound, because it is killed right after the queries.
    std::filesystem::copy_file("/bin/sleep", shell);
    std::string program = shell.string();
    char arg[] = "30";
    char* argv[] = {program.data(), arg, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

    HANDLE token = nullptr;
    bool opened = Vantor::OpenExplorerToken(&token);
    // Both queries run while the process lives; it is killed and reaped before any assertion can
    // end the test early, so no process is left behind.
    const wchar_t* folder = Vantor::GetInteractiveAppDataDir();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    ASSERT_TRUE(opened);
    EXPECT_NE(token, nullptr);
    CloseHandle(token);
    ASSERT_NE(folder, nullptr);
    wchar_t appData[MAX_PATH] = {};
    ASSERT_GE(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData), 0);
    // The process runs as this user, so the interactive folder must equal the caller's own
    // application data folder.
    EXPECT_STREQ(folder, appData);
}

}  // namespace
