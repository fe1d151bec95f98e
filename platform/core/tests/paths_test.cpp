/*
 * Tests how Windows-style path and folder requests are mapped onto the native file system and
 * environment. NativePath turns backslashes into slashes and looks up each component without
 * regard to case. KnownFolder and SHGetFolderPathW build folders from environment variables, and
 * the environment and current-directory calls are held to Windows return-value rules. Each test
 * makes its files under a TempDir and sets variables through ScopedEnv, so disk and environment go
 * back to how they were when the test scope ends. The large-folder test checks that names
 * NativePath keeps between look-ups are brought up to date when the folder changes.
 */
#include "platform/core/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/file.h"
#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/tests/temp_dir.h"

namespace {

using vt::testing::ScopedEnv;
using vt::testing::TempDir;

TEST(NativePath, TurnsBackslashesAndFindsTheLastComponentInAnyCase) {
    TempDir dir;
    // Only Sub exists, holding the single entry Pagehost.so that the case-insensitive look-ups
    // below must land on.
    std::filesystem::create_directory(dir.Native("Sub"));
    dir.Write("Sub/Pagehost.so", "x");
    // The exact name wins; a name differing only in case is found.
    EXPECT_EQ(vt::NativePath(dir.Windows("Sub\\Pagehost.so")), dir.Native("Sub/Pagehost.so"));
    // An all upper-case request still returns the spelling stored on disk.
    EXPECT_EQ(vt::NativePath(dir.Windows("Sub\\PAGEHOST.SO")), dir.Native("Sub/Pagehost.so"));
    // Case is corrected in a directory component as well, not only in the last one.
    EXPECT_EQ(vt::NativePath(dir.Windows("sub\\pagehost.SO")), dir.Native("Sub/Pagehost.so"));
    // A missing name stays as written from the first component not found.
    EXPECT_EQ(vt::NativePath(dir.Windows("none\\sub\\x")), dir.Native("none/sub/x"));
    // Sub is found and corrected but new.txt is not, so only the tail keeps its requested
    // spelling, which is the form a path to a not-yet-created file takes.
    EXPECT_EQ(vt::NativePath(dir.Windows("Sub\\new.txt")), dir.Native("Sub/new.txt"));
    // For a relative path the expected result differs from the input only in its separators.
    EXPECT_EQ(vt::NativePath(std::wstring_view(L"..\\public\\x.dll")), "../public/x.dll");
    // Empty input gives an empty result, not a root or current directory.
    EXPECT_EQ(vt::NativePath(std::wstring_view(L"")), "");
}

// A folder large enough for its names to be kept between look-ups: what this process makes
// is found at once, what another makes or removes is seen at the next look-up.
TEST(NativePath, ALargeFolderKeptBetweenLookUpsFollowsItsChanges) {
    TempDir dir;
    std::filesystem::create_directory(dir.Native("Big"));
    // 300 files make Big a large folder in the sense of the comment above; the test does not pin
    // the size at which names start being kept.
    for (int i = 0; i < 300; ++i)
        dir.Write("Big/Name" + std::to_string(1000 + i) + ".txt", "x");
    dir.Write("Big/twin.TXT", "x");
    // These two entries are equal ignoring case, and neither matches TWIN.txt exactly; the
    // expected pick, Twin.txt, is fixed by the check below.
    dir.Write("Big/Twin.txt", "x");
    EXPECT_EQ(vt::NativePath(dir.Windows("big\\NAME1007.TXT")), dir.Native("Big/Name1007.txt"));
    EXPECT_EQ(vt::NativePath(dir.Windows("Big\\TWIN.txt")), dir.Native("Big/Twin.txt"));
    // A miss taken before Made.txt exists; the later MADE.TXT look-up must not reuse it.
    EXPECT_EQ(vt::NativePath(dir.Windows("Big\\made.txt")), dir.Native("Big/made.txt"));

    // Made through this layer's own CreateFileW and CreateDirectoryW, the in-process route that
    // the test expects to show up at the very next look-up.
    HANDLE made = CreateFileW(dir.Windows("Big\\Made.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    ASSERT_TRUE(CreateDirectoryW(dir.Windows("Big\\MadeDir").c_str(), nullptr));
    EXPECT_EQ(vt::NativePath(dir.Windows("Big\\MADE.TXT")), dir.Native("Big/Made.txt"));
    // A directory made in-process resolves as a middle component, and the missing x after it is
    // kept as written.
    EXPECT_EQ(vt::NativePath(dir.Windows("Big\\madedir\\x")), dir.Native("Big/MadeDir/x"));

    // std::filesystem bypasses the Windows-style calls, so the layer can only learn of Outside by
    // reading the folder again.
    std::filesystem::create_directory(dir.Native("Big/Outside"));
    EXPECT_EQ(vt::NativePath(dir.Windows("Big\\OUTSIDE")), dir.Native("Big/Outside"));
    std::filesystem::remove(dir.Native("Big/Outside"));
    // After removal the name is no longer found and the requested spelling OUTSIDE comes back, so
    // a removed entry is not served from kept names.
    EXPECT_EQ(vt::NativePath(dir.Windows("Big\\OUTSIDE")), dir.Native("Big/OUTSIDE"));
    // The folder itself replaced by another of the same name.
    std::filesystem::rename(dir.Native("Big"), dir.Native("Old"));
    // Old now holds the former Big; the new Big shares its name, so a kept listing of it would
    // still contain Name1007.txt.
    std::filesystem::create_directory(dir.Native("Big"));
    dir.Write("Big/Fresh.txt", "x");
    // name1007.txt exists only under Old, so a stale listing would wrongly correct it; the
    // expected result keeps the requested spelling.
    EXPECT_EQ(vt::NativePath(dir.Windows("Big\\name1007.txt")), dir.Native("Big/name1007.txt"));
    EXPECT_EQ(vt::NativePath(dir.Windows("Big\\FRESH.TXT")), dir.Native("Big/Fresh.txt"));
}

TEST(KnownFolders, ComeFromTheEnvironmentWithXdgDefaults) {
    ScopedEnv appdata("APPDATA", "C:\\Users\\x\\AppData\\Roaming");
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/config");
    // APPDATA wins over XDG_CONFIG_HOME, and its backslashes become forward slashes.
    EXPECT_EQ(vt::KnownFolder(CSIDL_APPDATA), L"C:/Users/x/AppData/Roaming");
    {
        ScopedEnv no_appdata("APPDATA", nullptr);
        // Without APPDATA the XDG config folder is used.
        EXPECT_EQ(vt::KnownFolder(CSIDL_APPDATA), L"/xdg/config");
        ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", "/home/u");
        // Without either variable the result falls back to HOME plus /.config.
        EXPECT_EQ(vt::KnownFolder(CSIDL_APPDATA), L"/home/u/.config");
    }
    ScopedEnv root("SystemRoot", "/win/");
    // The trailing slash of SystemRoot is dropped.
    EXPECT_EQ(vt::KnownFolder(CSIDL_WINDOWS), L"/win");
    EXPECT_EQ(vt::KnownFolder(CSIDL_SYSTEM), L"/win/System32");
    ScopedEnv profile("USERPROFILE", "/profile");
    EXPECT_EQ(vt::KnownFolder(CSIDL_PERSONAL), L"/profile/Documents");
    ScopedEnv data("ProgramData", "/pd");
    // The CSIDL_FLAG_CREATE bit does not change the folder returned for the id.
    EXPECT_EQ(vt::KnownFolder(CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE), L"/pd");
    // An id with no mapping yields an empty string rather than an error.
    EXPECT_EQ(vt::KnownFolder(0x77), L"");
}

TEST(KnownFolders, ShGetFolderPathCreatesOnRequestAndRefusesLongPaths) {
    TempDir dir;
    std::string target = dir.Native("a/b");
    ScopedEnv appdata("APPDATA", target.c_str());
    wchar_t path[MAX_PATH];
    // Without CSIDL_FLAG_CREATE the path is returned but nothing is made on disk; a/b has neither
    // level yet.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_FALSE(std::filesystem::exists(target));
    // With the flag both missing levels are created, and the path written back is the native one
    // given in APPDATA.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_EQ(vt::WideToUtf8String(path), target);
    EXPECT_TRUE(std::filesystem::is_directory(target));

    // One slash plus MAX_PATH characters cannot fit a MAX_PATH buffer together with its
    // terminator.
    std::string long_path = "/" + std::string(MAX_PATH, 'x');
    ScopedEnv too_long("APPDATA", long_path.c_str());
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), E_FAIL);
    // On failure the output holds an empty string, not the path from the earlier call.
    EXPECT_EQ(path[0], L'\0');
    // An id with no mapping is an argument error here, unlike the empty result from KnownFolder.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x77, nullptr, 0, path), E_INVALIDARG);
}

TEST(KnownFolders, DirectoryCallsFollowWindowsLengthRules) {
    ScopedEnv root("SystemRoot", "/win");
    wchar_t small[5];
    // /win is 4 characters, so the 4-slot buffer leaves no room for the terminator.
    EXPECT_EQ(GetWindowsDirectoryW(small, 4), 5u);  // needed size with the NUL
    // With 5 slots the call succeeds and returns the length without the NUL, so callers tell
    // success from too-small by comparing the result with the size they passed.
    EXPECT_EQ(GetWindowsDirectoryW(small, 5), 4u);
    EXPECT_STREQ(small, L"/win");
    ScopedEnv tmp("TMP", "/t");
    // A trailing slash is appended: /t becomes /t/, length 3.
    EXPECT_EQ(GetTempPathW(5, small), 3u);
    EXPECT_STREQ(small, L"/t/");
}

TEST(Environment, GetSetExpandAndCurrentDirectory) {
    ScopedEnv clear("VT_TEST_VAR", nullptr);
    wchar_t buffer[16];
    // Cleared first so that the error checked next can only come from this call.
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableW(L"VT_TEST_VAR", buffer, 16), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    // One CJK character plus five letters is 6 wide characters, the length the next read returns.
    ASSERT_TRUE(SetEnvironmentVariableW(L"VT_TEST_VAR", L"\u4E2Dvalue"));
    EXPECT_EQ(GetEnvironmentVariableW(L"vt_test_var", buffer, 16), 6u);  // names ignore case
    EXPECT_STREQ(buffer, L"\u4E2Dvalue");
    // With 3 slots the call returns the size needed including the NUL, 7, instead of a length.
    EXPECT_EQ(GetEnvironmentVariableW(L"VT_TEST_VAR", buffer, 3), 7u);

    wchar_t expanded[64];
    // Known variables expand, while an unknown %NOPE_VT% and a lone trailing % stay as written; 24
    // is the 23 characters of the result plus the NUL.
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%VT_TEST_VAR%\\x %NOPE_VT% 100%", expanded, 64), 24u);
    EXPECT_STREQ(expanded, L"\u4E2Dvalue\\x %NOPE_VT% 100%");
    // Too small: the return is the needed size, 6 characters plus the NUL.
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%VT_TEST_VAR%", expanded, 2), 7u);

    // A null value deletes the variable.
    ASSERT_TRUE(SetEnvironmentVariableW(L"VT_TEST_VAR", nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(L"VT_TEST_VAR", buffer, 16), 0u);

    TempDir dir;
    wchar_t old_dir[4096];
    ASSERT_GT(GetCurrentDirectoryW(4096, old_dir), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(vt::Utf8ToWideString(dir.path()).c_str()));
    wchar_t now[4096];
    GetCurrentDirectoryW(4096, now);
    // Both sides are made canonical so that symlinks in the temp path do not fail the comparison.
    EXPECT_EQ(std::filesystem::canonical(vt::WideToUtf8String(now)),
              std::filesystem::canonical(dir.path()));
    // A relative backslashed path that does not exist fails with ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(SetCurrentDirectoryW(L"missing\\folder"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The current directory belongs to the whole process and TempDir does not restore it, so it is
    // set back here before the temp folder is removed.
    SetCurrentDirectoryW(old_dir);
}

}  // namespace
