/*
 * Gathers folder paths and version facts for the process and caches them. LoadSystemPaths fills a
 * SystemPaths record through FillIfEmpty, so a value already present wins, and GetSystemPaths runs
 * it once on a function-local static. The three folder getters share CachedFolderText, whose
 * per-lambda static buffer is filled on the first call. IsWow64 and GetOsVersionCode cache in
 * atomics instead, and leave the cache unset after a failure. OpenExplorerToken and
 * GetInteractiveAppDataDir find a shell process of the calling user and ask for the
 * application-data folder with that process's token.
 */
#include "public/base/system_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <type_traits>

#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/module.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/sysinfo.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/token.h"
#include "public/base/md5.h"
#include "public/base/proc_cast.h"
#include "public/base/system_paths_internal.h"
#include "public/base/text.h"

namespace Vantor {
namespace internal {

// Keeps a lone separator: "\" (size 1) is left as is, while "C:\Dir\" becomes "C:\Dir"; only one
// separator is removed, so "C:\Dir\\" becomes "C:\Dir\".
void TrimTrailingSeparator(std::wstring& path) {
    if (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
}

std::wstring ReadProgramFilesDir() {
    std::wstring result;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                      KEY_READ, &key) == static_cast<LSTATUS>(ERROR_SUCCESS)) {
        wchar_t value[MAX_PATH] = {};
        DWORD type = 0;
        // One character short of the buffer, so the zero-filled last slot stays a terminator even
        // if the stored value lacks one; wcsnlen below bounds the length the same way.
        DWORD size = sizeof(value) - sizeof(wchar_t);
        LSTATUS status = RegQueryValueExW(key, L"ProgramFilesDir", nullptr, &type,
                                          reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        // Only a string value of more than one byte counts; a missing value, another type or a
        // failed query leaves result empty, so the environment variable is tried next.
        if (status == static_cast<LSTATUS>(ERROR_SUCCESS) && type == REG_SZ && size > 1)
            result.assign(value, wcsnlen(value, MAX_PATH - 1));
    }
    if (result.empty()) {
        wchar_t value[MAX_PATH] = {};
        // A return of 0 means unset, and one at or above MAX_PATH - 1 is treated as not fitting,
        // so only a value that fits the buffer is kept.
        DWORD n = GetEnvironmentVariableW(L"ProgramFiles", value, MAX_PATH - 1);
        if (n > 0 && n < MAX_PATH - 1)
            result.assign(value, n);
    }
    TrimTrailingSeparator(result);
    return result;
}

unsigned OsVersionCodeFor(DWORD major, DWORD minor, BYTE productType, bool wow64) {
    unsigned code = 0;
    unsigned code64 = 0;
    if (major == 4 && (minor == 0 || minor == 10 || minor == 90)) {
        code = code64 = 1;
    } else if (major == 5 && minor == 0) {
        code = code64 = 2;
    } else if (major == 5 && minor == 1) {
        code = 4, code64 = 8;
    } else if (major == 5 && minor == 2) {
        code = 16, code64 = 32;
    } else if (major == 6 && minor == 0) {
        if (productType == VER_NT_SERVER)
            code = 256, code64 = 512;
        else
            code = 64, code64 = 128;
    } else if (major == 6 && minor == 1) {
        code = 1024, code64 = 2048;
    } else if (major == 6 && minor == 2) {
        code = 4096, code64 = 8192;
    }
    return wow64 ? code64 : code;
}

void FillIfEmpty(wchar_t (&buffer)[MAX_PATH], const std::wstring& text) {
    // A filled buffer is left alone, so a value set earlier is kept; empty text, or text of
    // MAX_PATH characters or more (no room for the terminator), is skipped rather than cut.
    if (buffer[0] != L'\0' || text.empty() || text.size() >= MAX_PATH)
        return;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace internal

namespace {

using internal::FillIfEmpty;
using internal::TrimTrailingSeparator;

std::wstring ModuleFileName(HMODULE module) {
    wchar_t buffer[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
    // 0 is failure and n equal to MAX_PATH means the name was cut short, so both give an empty
    // text rather than a partial path.
    if (n == 0 || n >= MAX_PATH)
        return std::wstring();
    return std::wstring(buffer, n);
}

std::wstring ParentFolder(const std::wstring& file) {
    size_t cut = file.find_last_of(L"\\/");
    if (cut == std::wstring::npos)
        return std::wstring();
    // A separator at position 0 is kept, so "\file" gives "\" rather than ""; a name with no
    // separator at all gives "".
    return file.substr(0, cut == 0 ? 1 : cut);
}

std::wstring ShellFolder(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    // A negative HRESULT is failure and gives an empty text.
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) < 0)
        return std::wstring();
    std::wstring folder(buffer, wcsnlen(buffer, MAX_PATH - 1));
    TrimTrailingSeparator(folder);
    return folder;
}

// A process-wide folder text, asked once: each reader (a distinct lambda) has its own cache.
template <class Read>
const wchar_t* CachedFolderText(Read read) {
    struct Folder {
        wchar_t text[MAX_PATH] = {};
    };
    // Trivially destructible: nothing runs at exit, and nothing is left behind when a
    // component library holding this code is unloaded.
    static Folder folder;
    // The static initializer runs read once per lambda type, with the language's thread-safe
    // set-up; later calls return the buffer as is, even if that first read gave nothing.
    static const bool filled = [&] {
        FillIfEmpty(folder.text, read());
        return true;
    }();
    (void)filled;
    return folder.text;
}

bool OwnedByCaller(DWORD pid) {
    struct stat st {};
    std::string path = "/proc/" + std::to_string(pid);
    // Compares the owner of the process's /proc entry with the calling user; a failed stat, such
    // as for a process that has already exited, counts as not owned.
    return ::stat(path.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

}  // namespace

// Each member forwards to the free function of the same name, so code holding only the record
// reaches the conversions.
std::wstring SystemPaths::Utf8ToWide(const std::string& utf8) const {
    return Vantor::Utf8ToWide(utf8);
}
std::string SystemPaths::WideToUtf8(const std::wstring& text) const {
    return Vantor::WideToUtf8(text);
}
std::string SystemPaths::WideToAnsi(const std::wstring& text) const {
    return Vantor::WideToAnsi(text);
}
void SystemPaths::Md5HexOfText(std::wstring& out, const wchar_t* text) const {
    Vantor::Md5HexOfText(out, text);
}

void LoadSystemPaths(SystemPaths* paths) {
    if (paths == nullptr)
        return;
    // The module that holds this code: the program, or the component library that links us.
    if (paths->module == nullptr)
        paths->module = vt::ModuleFromAddress(reinterpret_cast<const void*>(&LoadSystemPaths));
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // On failure osMajor and osMinor keep whatever they held before.
    if (GetVersionExW(&version)) {
        paths->osMajor = version.dwMajorVersion;
        paths->osMinor = version.dwMinorVersion;
    }
    // Unlike the path fields, wow64 is overwritten on every call, and it comes from the shell
    // check rather than IsWow64.
    paths->wow64 = IsWow64ByShell();
    std::wstring moduleFile = ModuleFileName(paths->module);
    FillIfEmpty(paths->moduleFile, moduleFile);
    // Derived from the field, not the local moduleFile, so a path the caller had already set
    // decides the folder; programDir below follows the same rule.
    FillIfEmpty(paths->moduleDir, ParentFolder(paths->moduleFile));
    FillIfEmpty(paths->programFilesDir, GetProgramFilesDir());
    wchar_t buffer[MAX_PATH] = {};
    // n is the length without the terminator; 0, or MAX_PATH and above, means failure or no room,
    // and the field stays empty.
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        FillIfEmpty(paths->systemDir, std::wstring(buffer, n));
    n = GetWindowsDirectoryW(buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        FillIfEmpty(paths->windowsDir, std::wstring(buffer, n));
    FillIfEmpty(paths->commonAppDataDir, GetCommonAppDataDir());
    FillIfEmpty(paths->appDataDir, GetAppDataDir());
    // A null module names the running program, which differs from module when this code sits in a
    // component library.
    FillIfEmpty(paths->programFile, ModuleFileName(nullptr));
    FillIfEmpty(paths->programDir, ParentFolder(paths->programFile));
}

SystemPaths* GetSystemPaths() {
    // Trivial destruction means no destructor runs for the static record at exit or at library
    // unload.
    static_assert(std::is_trivially_destructible_v<SystemPaths>);
    static SystemPaths paths;
    // Filled once, thread-safely, on the first call; later calls return the same pointer without
    // loading again.
    static const bool loaded = [] {
        LoadSystemPaths(&paths);
        return true;
    }();
    (void)loaded;
    return &paths;
}

const wchar_t* GetProgramFilesDir() {
    return CachedFolderText([] { return internal::ReadProgramFilesDir(); });
}

const wchar_t* GetCommonAppDataDir() {
    return CachedFolderText([] { return ShellFolder(CSIDL_COMMON_APPDATA); });
}

const wchar_t* GetAppDataDir() {
    return CachedFolderText([] { return ShellFolder(CSIDL_APPDATA); });
}

bool OpenExplorerToken(HANDLE* token) {
    if (token == nullptr)
        return false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE || snapshot == nullptr)
        return false;
    bool opened = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    // Walks the snapshot and stops at the first shell process of the caller's user, whether or not
    // its token then opens.
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        std::wstring name(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
        // Only a shell of the caller's own user: another user's desktop is none of ours.
        if (vt::ToUpper(name) != L"EXPLORER.EXE" || !OwnedByCaller(entry.th32ProcessID))
            continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        if (process != nullptr) {
            // Enough to ask for the user's folders; the token is never used to act as the user.
            opened = OpenProcessToken(process, TOKEN_QUERY | TOKEN_DUPLICATE, token) != FALSE;
            CloseHandle(process);
        }
        // The break ends the search after the first match even when OpenProcess fails, so a later
        // matching process is not tried and false is returned.
        break;
    }
    // The snapshot is closed on every path after it was created; the token left in *token is the
    // caller's to close.
    CloseHandle(snapshot);
    return opened;
}

const wchar_t* GetInteractiveAppDataDir() {
    // One buffer for the whole process: each successful call overwrites it, so an earlier returned
    // pointer shows the latest result.
    static wchar_t folder[MAX_PATH];
    HANDLE token = nullptr;
    if (!OpenExplorerToken(&token))
        return nullptr;
    wchar_t buffer[MAX_PATH] = {};
    HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_APPDATA, token, SHGFP_TYPE_CURRENT, buffer);
    CloseHandle(token);
    if (hr < 0)
        return nullptr;
    // Copies the whole buffer and forces a terminator into the last slot.
    std::wmemcpy(folder, buffer, MAX_PATH);
    folder[MAX_PATH - 1] = L'\0';
    return folder;
}

bool IsWow64ByShell() {
    // Uses the library when it is already loaded; otherwise loads it here and frees it at the end,
    // which restores its reference count.
    HMODULE shlwapi = GetModuleHandleW(L"shlwapi.dll");
    bool loadedHere = false;
    if (shlwapi == nullptr) {
        shlwapi = LoadLibraryW(L"shlwapi.dll");
        if (shlwapi == nullptr) {
            // When the library cannot be loaded, the last error is set and the answer is false.
            SetLastError(ERROR_OLD_WIN_VERSION);
            return false;
        }
        loadedHere = true;
    }
    using IsOsFunc = BOOL (*)(DWORD);
    // The export is looked up by ordinal rather than by name; a missing export gives false.
    auto isOs = internal::ProcAs<IsOsFunc>(GetProcAddress(shlwapi, MAKEINTRESOURCEA(437)));
    // Clears any error left by the lookups, so a false answer is not reported together with a
    // stale error code.
    SetLastError(ERROR_SUCCESS);
    bool result = isOs != nullptr && isOs(OS_WOW6432) != FALSE;
    if (loadedHere)
        FreeLibrary(shlwapi);
    return result;
}

bool IsWow64() {
    // -1 means not yet known, 0 and 1 are cached answers; a failure returns false without storing,
    // so the next call asks again. Two first calls at once may both query and store the same
    // value.
    static std::atomic<int> cached{-1};
    int known = cached.load();
    if (known >= 0)
        return known != 0;
    using IsWow64ProcessFunc = BOOL (*)(HANDLE, BOOL*);
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (kernel == nullptr)
        return false;
    auto query = internal::ProcAs<IsWow64ProcessFunc>(GetProcAddress(kernel, "IsWow64Process"));
    BOOL wow64 = FALSE;
    if (query == nullptr || !query(GetCurrentProcess(), &wow64))
        return false;
    cached.store(wow64 ? 1 : 0);
    return wow64 != FALSE;
}

unsigned GetOsVersionCode() {
    // 0 doubles as "not yet known", so a version missing from the table is looked up again on
    // every call.
    static std::atomic<unsigned> cached{0};
    unsigned code = cached.load();
    if (code != 0)
        return code;
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(&version))
        return 0;
    code = internal::OsVersionCodeFor(version.dwMajorVersion, version.dwMinorVersion,
                                      version.wProductType, IsWow64());
    if (code != 0)
        cached.store(code);
    return code;
}

}  // namespace Vantor
