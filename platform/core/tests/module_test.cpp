/*
 * Tests the loader that maps Windows module names to shared objects in the test program's folder.
 * It loads core_test_module.so, whose exports return a fixed answer and the program folder seen
 * while the library was loading, then checks reference counts, name and address lookups, and file
 * names. Other tests check that the current folder is never searched, that SetDllDirectoryW adds a
 * folder, and that built-in system libraries serve registered exports and a switchable WOW64
 * answer.
 */
#include "platform/core/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/last_error.h"
#include "platform/core/sysinfo.h"
#include "platform/core/tests/temp_dir.h"

namespace {

using AnswerFn = int (*)();

void LocalFunction() {}

// On Linux, /proc/self/exe links to the running test binary, giving the real path to compare
// against.
std::string SelfExe() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

TEST(Modules, LoadsFromTheProgramFolderByWindowsName) {
    HMODULE module = LoadLibraryW(L"Core_Test_Module.dll");  // ".dll" -> ".so", any case
    ASSERT_NE(module, nullptr) << GetLastError();
    auto answer = reinterpret_cast<AnswerFn>(GetProcAddress(module, "VtTestModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // The library's constructor asked the loader for the program folder while it was loading.
    using FolderFn = const wchar_t* (*)();
    auto folder = reinterpret_cast<FolderFn>(GetProcAddress(module, "VtTestModuleFolderAtLoad"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::wstring(folder()), vt::ProgramDirectory());
    EXPECT_EQ(GetProcAddress(module, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    // Loading again returns the same HMODULE with one more reference. That is why two FreeLibrary
    // calls succeed below and the third fails.
    EXPECT_EQ(LoadLibraryW(L"core_test_module"), module);  // same library, one more reference
    EXPECT_EQ(GetModuleHandleW(L"core_test_module.dll"), module);
    // ModuleFromAddress maps a code address inside the library back to the handle of the library
    // that holds it.
    EXPECT_EQ(vt::ModuleFromAddress(reinterpret_cast<const void*>(answer)), module);

    std::string expected =
        std::filesystem::path(SelfExe()).parent_path().string() + "/core_test_module.so";
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    EXPECT_EQ(vt::WideToUtf8String(std::wstring(path, n)), expected);
    // Cut: size-1 characters plus NUL, the size returned, ERROR_INSUFFICIENT_BUFFER.
    wchar_t small[5];
    // With room for 5 characters, 4 path characters and a NUL are written, and 5 is returned along
    // with ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameW(module, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(small), vt::Utf8ToWideString(expected.substr(0, 4)));

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));  // a freed HMODULE stays invalid
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddress(module, "VtTestModuleAnswer"), nullptr);
}

TEST(Modules, NeverLoadsFromTheCurrentFolder) {
    vt::testing::TempDir dir;
    std::string library =
        std::filesystem::path(SelfExe()).parent_path().string() + "/core_test_module.so";
    std::filesystem::copy_file(library, dir.Native("planted.so"));
    auto old_dir = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The copy exists only in the current folder, so the bare name fails with ERROR_MOD_NOT_FOUND,
    // and so does the ".\\" form.
    EXPECT_EQ(LoadLibraryW(L"planted.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(L".\\planted.dll"), nullptr);
    std::filesystem::current_path(old_dir);

    // An explicit extra folder is searched after the program folder.
    ASSERT_TRUE(SetDllDirectoryW(vt::Utf8ToWideString(dir.path()).c_str()));
    HMODULE module = LoadLibraryW(L"planted.dll");
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);
    // Passing nullptr removes the extra folder, so the same name fails to load again.
    SetDllDirectoryW(nullptr);
    EXPECT_EQ(LoadLibraryW(L"planted.dll"), nullptr);

    std::wstring too_long(MAX_PATH, L'a');
    EXPECT_EQ(LoadLibraryW(too_long.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(Modules, ProgramModuleAndBuiltInSystemLibraries) {
    HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(vt::ModuleFromAddress(reinterpret_cast<const void*>(&LocalFunction)), program);
    wchar_t path[4096];
    DWORD n = GetModuleFileNameW(nullptr, path, 4096);
    EXPECT_EQ(vt::WideToUtf8String(std::wstring(path, n)), SelfExe());
    EXPECT_EQ(vt::ProgramDirectory(),
              vt::Utf8ToWideString(std::filesystem::path(SelfExe()).parent_path().string()));

    // The shlwapi export is looked up by ordinal. It answers from the current SetWow64 setting at
    // each call, not at lookup time, and ResetWow64 at the end restores the default for later
    // tests.
    vt::SetWow64(true);
    HMODULE shlwapi = LoadLibraryW(L"shlwapi.dll");
    ASSERT_NE(shlwapi, nullptr);
    auto is_os = reinterpret_cast<BOOL (*)(DWORD)>(GetProcAddress(shlwapi, MAKEINTRESOURCEA(437)));
    ASSERT_NE(is_os, nullptr);
    EXPECT_TRUE(is_os(OS_WOW6432));
    vt::SetWow64(false);
    EXPECT_FALSE(is_os(OS_WOW6432));
    FreeLibrary(shlwapi);

    HMODULE kernel32 = GetModuleHandleW(L"kernel32");
    auto is_wow64 =
        reinterpret_cast<BOOL (*)(HANDLE, BOOL*)>(GetProcAddress(kernel32, "IsWow64Process"));
    ASSERT_NE(is_wow64, nullptr);
    BOOL wow64 = TRUE;
    EXPECT_TRUE(is_wow64(GetCurrentProcess(), &wow64));
    EXPECT_FALSE(wow64);
    vt::ResetWow64();

    // Other platform folders add their own system exports.
    vt::RegisterBuiltinExport(L"user32.dll", "VtTestExport",
                              reinterpret_cast<FARPROC>(&LocalFunction), 5);
    HMODULE user32 = LoadLibraryW(L"USER32");
    ASSERT_NE(user32, nullptr);
    EXPECT_EQ(GetProcAddress(user32, "VtTestExport"), reinterpret_cast<FARPROC>(&LocalFunction));
    EXPECT_EQ(GetProcAddress(user32, MAKEINTRESOURCEA(5)),
              reinterpret_cast<FARPROC>(&LocalFunction));
    EXPECT_EQ(GetProcAddress(user32, MAKEINTRESOURCEA(6)), nullptr);
}

}  // namespace
