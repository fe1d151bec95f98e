#include "public/base/system_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    vt::SetWow64(true);
    vt::OsVersion newer;
    newer.major = 10;
    newer.minor = 0;
    vt::SetOsVersion(newer);
    EXPECT_EQ(Vantor::GetOsVersionCode(), 0u);

    vt::SetOsVersion(vt::OsVersion{});  // 6.1 workstation
    EXPECT_EQ(Vantor::GetOsVersionCode(), 2048u);
    vt::SetOsVersion(newer);
    EXPECT_EQ(Vantor::GetOsVersionCode(), 2048u);  // a known code is kept
    vt::ResetOsVersion();
    vt::ResetWow64();
}

TEST(Wow64Test, ShellAnswerFollowsTheSettingAndClearsTheError) {
    for (bool wow64 : {true, false}) {
        vt::SetWow64(wow64);
        SetLastError(ERROR_ACCESS_DENIED);
        EXPECT_EQ(Vantor::IsWow64ByShell(), wow64);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    }
    vt::ResetWow64();
}

TEST(ProgramFilesDirTest, RegistryFirstThenEnvironmentWithoutTrailingSeparator) {
    vt_test::TempDir dir;
    std::string previousRegistry = vt::RegistryDirectory();
    vt::SetRegistryDirectory((dir.path() / "registry").string());

    SetEnvironmentVariableW(L"ProgramFiles", L"C:\\Program Files (env)\\");
    EXPECT_EQ(Vantor::internal::ReadProgramFilesDir(), L"C:\\Program Files (env)");
    SetEnvironmentVariableW(L"ProgramFiles", L"\\");
    EXPECT_EQ(Vantor::internal::ReadProgramFilesDir(), L"\\");  // one character stays

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    const std::wstring value = L"D:\\Programs\\";
    ASSERT_EQ(RegSetValueExW(key, L"ProgramFilesDir", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    RegCloseKey(key);
    EXPECT_EQ(Vantor::internal::ReadProgramFilesDir(), L"D:\\Programs");

    SetEnvironmentVariableW(L"ProgramFiles", nullptr);
    vt::SetRegistryDirectory(previousRegistry);
}

TEST(SystemPathsTest, RecordOfTheProgram) {
    Vantor::SystemPaths* paths = Vantor::GetSystemPaths();
    ASSERT_EQ(paths, Vantor::GetSystemPaths());
    std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(std::filesystem::path(vt::WideToUtf8String(paths->programFile)), exe);
    EXPECT_EQ(std::filesystem::path(vt::WideToUtf8String(paths->programDir)), exe.parent_path());
    // In the program itself, the module holding this code is the program.
    EXPECT_STREQ(paths->moduleDir, paths->programDir);
    EXPECT_NE(paths->module, nullptr);

    // A value once set is kept when the record is loaded again.
    wchar_t saved[MAX_PATH];
    std::wmemcpy(saved, paths->appDataDir, MAX_PATH);
    std::wcscpy(paths->appDataDir, L"kept");
    Vantor::LoadSystemPaths(paths);
    EXPECT_STREQ(paths->appDataDir, L"kept");
    std::wmemcpy(paths->appDataDir, saved, MAX_PATH);

    std::wstring hex;
    paths->Md5HexOfText(hex, L"abc");
    EXPECT_EQ(hex, L"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(paths->Utf8ToWide("\xE4\xB8\xAD"), L"中");
}

TEST(SystemPathsTest, FoldersHaveNoTrailingSeparator) {
    for (const wchar_t* folder : {Vantor::GetAppDataDir(), Vantor::GetCommonAppDataDir()}) {
        ASSERT_NE(folder, nullptr);
        std::wstring text = folder;
        ASSERT_FALSE(text.empty());
        if (text.size() > 1) {
            EXPECT_NE(text.back(), L'\\');
            EXPECT_NE(text.back(), L'/');
        }
    }
}

TEST(SystemPathsTest, NoDesktopShellMeansNoInteractiveFolder) {
    // Nothing named like the Windows desktop shell runs beside the tests.
    HANDLE token = nullptr;
    EXPECT_FALSE(Vantor::OpenExplorerToken(&token));
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(Vantor::GetInteractiveAppDataDir(), nullptr);
}

}  // namespace
