/*
 * Tests the registry emulation, which keeps each root key in a .reg file inside the folder given
 * to SetRegistryDirectory. The Registry fixture points the store at a fresh temp folder before
 * each test and detaches it afterwards, so tests never share keys. Create and SetString wrap the
 * long creation and REG_SZ write calls. The tests cover value types and Windows size rules, names
 * that match in any case but keep their first spelling, and key creation, listing and deletion.
 * They also cover error codes, and show that writes from two processes and edits made to the file
 * from outside are both seen.
 */
#include "platform/core/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/core/tests/temp_dir.h"

namespace {

class Registry : public ::testing::Test {
protected:
    // The registry subfolder is not made here; the test that checks for HKEY_LOCAL_MACHINE.reg
    // shows the store creates it.
    void SetUp() override { vt::SetRegistryDirectory(dir_.Native("registry")); }
    // Detached in TearDown, which runs before dir_ and its folder are destroyed with the fixture.
    void TearDown() override { vt::SetRegistryDirectory(""); }

    // Creates or opens a key with full access; a failure is recorded but the handle, possibly
    // null, is still returned so the test goes on.
    HKEY Create(HKEY root, const wchar_t* path) {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }
    // The byte size counts the terminating NUL, (length + 1) * sizeof(wchar_t), so a 3-character
    // text passes 4 * sizeof(wchar_t).
    static LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    vt::testing::TempDir dir_;
};

TEST_F(Registry, StringValuesRoundTripWithWindowsSizeRules) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    ASSERT_EQ(SetString(key, L"ProgramFilesDir", L"C:\\Program Files\\\u4E2D"), ERROR_SUCCESS);
    RegCloseKey(key);

    // Another case, a new handle, read through the file.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\MICROSOFT\\windows\\currentversion", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    // A null data pointer asks only for type and size: the text is 18 characters, 19 with the
    // terminator.
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"programfilesdir", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 19 * sizeof(wchar_t));  // with the NUL
    wchar_t small[4];
    DWORD small_size = sizeof(small);
    // Four characters are too few; the call fails with ERROR_MORE_DATA and writes the needed byte
    // size into small_size.
    EXPECT_EQ(RegQueryValueExW(key, L"ProgramFilesDir", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(small), &small_size),
              ERROR_MORE_DATA);
    EXPECT_EQ(small_size, size);
    wchar_t buffer[MAX_PATH];
    DWORD buffer_size = sizeof(buffer);
    ASSERT_EQ(RegQueryValueExW(key, L"ProgramFilesDir", nullptr, &type,
                               reinterpret_cast<BYTE*>(buffer), &buffer_size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buffer, L"C:\\Program Files\\\u4E2D");
    // A missing name reports ERROR_FILE_NOT_FOUND even when every output is null.
    EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    // A data buffer without a size pointer is rejected.
    EXPECT_EQ(RegQueryValueExW(key, L"ProgramFilesDir", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(buffer), nullptr),
              ERROR_INVALID_PARAMETER);
    // A read-only key refuses writes.
    EXPECT_EQ(SetString(key, L"x", L"y"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A handle that was closed once is no longer valid.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    // Each root key is stored in one file named after it.
    EXPECT_TRUE(std::filesystem::exists(dir_.Native("registry/HKEY_LOCAL_MACHINE.reg")));
}

TEST_F(Registry, OtherTypesDefaultValueAndDeletion) {
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Vantor");
    DWORD number = 0x2A;
    ASSERT_EQ(
        RegSetValueExW(key, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
        ERROR_SUCCESS);
    // The bytes include a newline and a quote, which must survive the reload from the file.
    const BYTE blob[] = {0, 1, 0xFF, '\n', '"'};
    ASSERT_EQ(RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob, sizeof(blob)), ERROR_SUCCESS);
    // A null name writes the key's default value, read back below with an empty name.
    ASSERT_EQ(SetString(key, nullptr, L"default \"quoted\"\nline"), ERROR_SUCCESS);
    // Overwriting keeps one value.
    number = 7;
    // COUNT matches Count ignoring case, so this replaces its data instead of adding a value.
    ASSERT_EQ(
        RegSetValueExW(key, L"COUNT", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
        ERROR_SUCCESS);
    // Force a re-read from disk by pointing the store elsewhere and back.
    vt::SetRegistryDirectory(dir_.Native("other"));
    vt::SetRegistryDirectory(dir_.Native("registry"));

    DWORD value = 0, size = sizeof(value), type = 0;
    ASSERT_EQ(
        RegQueryValueExW(key, L"count", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    // The second write is the one that survives the reload.
    EXPECT_EQ(value, 7u);
    BYTE read_blob[8];
    size = sizeof(read_blob);
    ASSERT_EQ(RegQueryValueExW(key, L"Blob", nullptr, &type, read_blob, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof(blob));
    EXPECT_EQ(std::memcmp(read_blob, blob, sizeof(blob)), 0);
    wchar_t text[64];
    size = sizeof(text);
    ASSERT_EQ(RegQueryValueExW(key, L"", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, L"default \"quoted\"\nline");

    wchar_t name[16];
    DWORD name_size = 16;
    // Index 0 is Count, spelled as it was first written even though COUNT was written last.
    ASSERT_EQ(RegEnumValueW(key, 0, name, &name_size, nullptr, &type, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, L"Count");
    name_size = 16;
    // Three values exist (Count, Blob and the default), so index 3 is past the end.
    EXPECT_EQ(RegEnumValueW(key, 3, name, &name_size, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    EXPECT_EQ(RegDeleteValueW(key, L"blob"), ERROR_SUCCESS);
    // A second delete of the same name finds nothing.
    EXPECT_EQ(RegDeleteValueW(key, L"blob"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, KeysCreateEnumerateAndDelete) {
    DWORD disposition = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\App Paths\\b.exe", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // The first create makes the whole path and reports a new key.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // A different case for Software and App Paths reaches the same keys; only A.exe is new.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\app paths\\A.exe", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // B.EXE matches b.exe ignoring case, so the existing key is opened.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\App Paths\\B.EXE", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);

    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\App Paths", 0, KEY_READ, &parent),
              ERROR_SUCCESS);
    std::vector<std::wstring> names;
    wchar_t name[MAX_PATH];
    // Lists until ERROR_NO_MORE_ITEMS; size is reset on each round because every call overwrites
    // it.
    for (DWORD i = 0;; ++i) {
        DWORD size = MAX_PATH;
        LSTATUS status = RegEnumKeyExW(parent, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        // On success the size written back is the name's length without the terminator.
        EXPECT_EQ(size, wcslen(name));
        names.emplace_back(name);
    }
    // Names keep the case they were created with; the parent path keeps its first spelling.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"A.exe", L"b.exe"}));
    // Three characters cannot hold A.exe and its NUL.
    DWORD tiny = 3;
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &tiny, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    RegCloseKey(parent);

    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\App Paths"),
              ERROR_ACCESS_DENIED);  // has sub-keys
    // Lower-case a.exe deletes the key that was created as A.exe.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\App Paths\\a.exe"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\App Paths\\a.exe"),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\App Paths\\A.exe", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // A failed open sets the output handle to null.
    EXPECT_EQ(key, nullptr);
}

struct ErrorCase {
    const char* name;
    LSTATUS actual;
    LSTATUS expected;
};

TEST_F(Registry, ErrorNumbers) {
    HKEY key = nullptr;
    // A handle value that no call returned.
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12340));
    // open stays held while its key is deleted, so a later write through it gets
    // ERROR_KEY_DELETED.
    HKEY open = Create(HKEY_CURRENT_USER, L"Software\\Gone");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Gone");
    // Every call runs in order while the array is built, before any check is made.
    const ErrorCase cases[] = {
        {"missing key", RegOpenKeyExW(HKEY_CURRENT_USER, L"Nope", 0, KEY_READ, &key),
         ERROR_FILE_NOT_FOUND},
        {"null result", RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, nullptr),
         ERROR_INVALID_PARAMETER},
        {"leading backslash", RegOpenKeyExW(HKEY_CURRENT_USER, L"\\Software", 0, KEY_READ, &key),
         ERROR_BAD_PATHNAME},
        {"bad handle", RegOpenKeyExW(bogus, L"x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE},
        {"value on deleted key", SetString(open, L"v", L"x"), ERROR_KEY_DELETED},
        {"null data with size", RegSetValueExW(HKEY_CURRENT_USER, L"v", 0, REG_SZ, nullptr, 4),
         ERROR_NOACCESS},
        {"close bogus", RegCloseKey(bogus), ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
    RegCloseKey(open);
}

TEST_F(Registry, WritersInTwoProcessesLoseNoUpdate) {
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Race");
    constexpr int kWrites = 40;
    // After the fork both processes write 40 distinct names to the same key; a lost update would
    // leave fewer than 80 names.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    const wchar_t* prefix = child == 0 ? L"child" : L"parent";
    for (int i = 0; i < kWrites; ++i) {
        std::wstring name = prefix + std::to_wstring(i);
        // The child reports a failed write only through its exit status.
        if (SetString(key, name.c_str(), L"x") != ERROR_SUCCESS && child == 0)
            _exit(1);
    }
    // _exit skips atexit handlers and static destructors, so the child does not report or tear
    // down the parent's test state.
    if (child == 0)
        _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS is meaningful only after a normal exit, which WIFEXITED checks.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    DWORD count = 0;
    wchar_t name[32];
    // Counts values by listing them until a call fails.
    for (;; ++count) {
        DWORD size = 32;
        if (RegEnumValueW(key, count, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
    }
    // 40 from each process, none lost.
    EXPECT_EQ(count, 2u * kWrites);
    RegCloseKey(key);
}

TEST_F(Registry, SeesChangesWrittenByAnotherWriter) {
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Shared");
    ASSERT_EQ(SetString(key, L"v", L"one"), ERROR_SUCCESS);
    // Another process rewrites the hive file: the next read sees it.
    std::string path = dir_.Native("registry/HKEY_CURRENT_USER.reg");
    // The file is edited as text, replacing the stored one with two.
    std::string bytes = dir_.Read("registry/HKEY_CURRENT_USER.reg");
    size_t at = bytes.find("one");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 3, "two");
    // Removing the file first makes the rewritten one a new file rather than the old one
    // truncated.
    std::filesystem::remove(path);
    dir_.Write("registry/HKEY_CURRENT_USER.reg", bytes);
    wchar_t text[16];
    DWORD size = sizeof(text);
    // The handle was opened before the edit, yet the read returns the file's current value.
    ASSERT_EQ(RegQueryValueExW(key, L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, L"two");
    RegCloseKey(key);
}

}  // namespace
