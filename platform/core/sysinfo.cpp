/*
 * Answers Windows version, WOW64, current process and thread queries, and builds toolhelp process
 * lists from /proc. Version and WOW64 answers come from one mutex-guarded Settings object: a value
 * stored by a setter wins, otherwise the test settings VT_OS_VERSION and VT_WOW64 are parsed again
 * on each query. CreateToolhelp32Snapshot reads each numeric /proc entry through ReadEntry into a
 * Snapshot sorted by pid and returns a handle to it. Process32FirstW and Process32NextW then walk
 * that list through NextEntry with one cursor stored in the snapshot, which First resets to zero.
 */
#include "platform/core/sysinfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/test_settings.h"
#include "platform/core/text.h"

namespace vt {
namespace {

// Overrides stored by the setters; an empty optional means the environment or default value is
// used. The mutex guards both fields.
struct Settings {
    std::mutex mutex;
    std::optional<OsVersion> version;
    std::optional<bool> wow64;
};

Settings& TheSettings() {
    static Settings settings;
    return settings;
}

OsVersion VersionFromEnvironment() {
    OsVersion version;
    const char* text = vt::TestSetting("VT_OS_VERSION");
    if (text == nullptr || *text == '\0')
        return version;
    unsigned major = 0, minor = 0, build = 0;
    // Fewer than two numbers keeps the OsVersion defaults. For "10.0 server", sscanf stops at the
    // space and returns 2, so build becomes 0, and "server" found anywhere in the text gives
    // VER_NT_SERVER; "10.0.19045" gives build 19045 and a workstation.
    int fields = std::sscanf(text, "%u.%u.%u", &major, &minor, &build);
    if (fields < 2)
        return version;
    version.major = major;
    version.minor = minor;
    version.build = fields == 3 ? build : 0;
    version.product_type =
        std::strstr(text, "server") != nullptr ? VER_NT_SERVER : VER_NT_WORKSTATION;
    return version;
}

bool Wow64FromEnvironment() {
    const char* text = vt::TestSetting("VT_WOW64");
    // Unset or empty counts as true; only exactly "0" gives false, so "00" or "no" still count as
    // true.
    return text == nullptr || *text == '\0' || std::strcmp(text, "0") != 0;
}

// Works for both structs because their leading fields share names. The extended fields are left to
// the caller.
template <class Info>
void FillVersion(Info* info) {
    OsVersion version = CurrentOsVersion();
    info->dwMajorVersion = version.major;
    info->dwMinorVersion = version.minor;
    info->dwBuildNumber = version.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    // szCSDVersion stays empty except for 6.1.7601, which gets "Service Pack 1".
    if (version.major == 6 && version.minor == 1 && version.build == 7601) {
        std::wcscpy(info->szCSDVersion, L"Service Pack 1");
    }
}

class Snapshot : public KernelObject {
public:
    // Copied at snapshot time; `next` is the walk position shared by every call made with this
    // handle.
    std::vector<PROCESSENTRY32W> entries;
    size_t next = 0;
};

// Plain calls: a process that ends between the open and the read fails the read (ESRCH),
// which a stream throws out of the walk over /proc, leaving the folder open.
std::string ReadSmallFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    // Retries on EINTR; end of file or any other error stops with what was read so far. A failed
    // open returns an empty string.
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return text;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    // A path without a slash is returned whole; a trailing slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program name of a process: its executable, else argv[0], else comm
// (which the kernel cuts to 15 bytes).
std::string ProgramName(const std::string& proc_dir) {
    char target[4096];
    // readlink writes no terminating NUL, so one byte is kept free for the NUL set below.
    ssize_t n = readlink((proc_dir + "/exe").c_str(), target, sizeof(target) - 1);
    if (n > 0) {
        target[n] = '\0';
        std::string name = BaseName(target);
        const std::string deleted = " (deleted)";
        // The kernel adds " (deleted)" to the link target when the executable has been removed,
        // and it is cut off here. A name that is exactly that suffix is kept.
        if (name.size() > deleted.size() &&
            name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0) {
            name.resize(name.size() - deleted.size());
        }
        return name;
    }
    std::string cmdline = ReadSmallFile(proc_dir + "/cmdline");
    // cmdline holds NUL-separated arguments, so c_str() stops after argv[0]. An empty cmdline, or
    // one starting with NUL, falls through to comm.
    if (!cmdline.empty() && cmdline[0] != '\0')
        return BaseName(cmdline.c_str());
    std::string comm = ReadSmallFile(proc_dir + "/comm");
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

bool ReadEntry(DWORD pid, PROCESSENTRY32W& entry) {
    std::string dir = "/proc/" + std::to_string(pid);
    std::string stat = ReadSmallFile(dir + "/stat");
    // comm may contain spaces or ')', so the fields are parsed after the last ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    // After "pid (comm) ": state ppid pgrp session tty tpgid flags minflt
    // cminflt majflt cmajflt utime stime cutime cstime priority nice threads.
    char state;
    int ppid;
    long skip, threads = 0;
    int fields =
        std::sscanf(stat.c_str() + close + 1,
                    " %c %d %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld",
                    &state, &ppid, &skip, &skip, &skip, &skip, &skip, &skip, &skip, &skip, &skip,
                    &skip, &skip, &skip, &skip, &skip, &skip, &threads);
    // Fewer than two fields means no parent pid was read. Zombies are left out of the list. If the
    // line ends early, threads keeps 0.
    if (fields < 2 || state == 'Z')
        return false;
    std::memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    entry.th32ProcessID = pid;
    entry.th32ParentProcessID = static_cast<DWORD>(ppid);
    entry.cntThreads = static_cast<DWORD>(threads);
    entry.pcPriClassBase = 8;  // normal priority class
    std::wstring name = ExeNameForProcessList(Utf8ToWideString(ProgramName(dir)));
    // Truncated to MAX_PATH - 1 characters so the terminating NUL always fits.
    size_t n = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
    std::wmemcpy(entry.szExeFile, name.data(), n);
    entry.szExeFile[n] = L'\0';
    return true;
}

BOOL NextEntry(HANDLE snapshot, PROCESSENTRY32W* entry, bool first) {
    auto list = HandleObject<Snapshot>(snapshot);
    // A handle that does not resolve to a Snapshot returns FALSE without setting a last error
    // here.
    if (!list)
        return FALSE;
    if (entry == nullptr || entry->dwSize != sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    // Process32FirstW restarts the walk, so a list can be walked again from the start.
    if (first)
        list->next = 0;
    if (list->next >= list->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *entry = list->entries[list->next++];
    return TRUE;
}

}  // namespace

void SetOsVersion(const OsVersion& version) {
    std::lock_guard lock(TheSettings().mutex);
    TheSettings().version = version;
}

void ResetOsVersion() {
    std::lock_guard lock(TheSettings().mutex);
    TheSettings().version.reset();
}

OsVersion CurrentOsVersion() {
    std::lock_guard lock(TheSettings().mutex);
    // Without an override, the environment is parsed on every call while the lock is held.
    return TheSettings().version ? *TheSettings().version : VersionFromEnvironment();
}

void SetWow64(bool wow64) {
    std::lock_guard lock(TheSettings().mutex);
    TheSettings().wow64 = wow64;
}

void ResetWow64() {
    std::lock_guard lock(TheSettings().mutex);
    TheSettings().wow64.reset();
}

bool IsWow64Setting() {
    std::lock_guard lock(TheSettings().mutex);
    return TheSettings().wow64 ? *TheSettings().wow64 : Wow64FromEnvironment();
}

std::wstring ExeNameForProcessList(std::wstring_view base_name) {
    std::wstring name(base_name);
    // Compares only the last four characters, ignoring case: "bash" becomes "bash.exe", while
    // "App.EXE" is kept as it is.
    if (name.size() >= 4 &&
        CompareNoCase(std::wstring_view(name).substr(name.size() - 4), L".exe") == 0)
        return name;
    return name + L".exe";
}

}  // namespace vt

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Each overload forwards to the other when the size names the other struct, and the cast picks
    // that other overload, so the call ends after one hop.
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        return GetVersionExW(reinterpret_cast<OSVERSIONINFOEXW*>(info));
    }
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    vt::FillVersion(info);
    return TRUE;
}

BOOL GetVersionExW(OSVERSIONINFOEXW* info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOW)) {
        return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(info));
    }
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    vt::FillVersion(info);
    vt::OsVersion version = vt::CurrentOsVersion();
    // Matches the "Service Pack 1" text that FillVersion writes for the same version.
    bool sp1 = version.major == 6 && version.minor == 1 && version.build == 7601;
    info->wServicePackMajor = sp1 ? 1 : 0;
    info->wServicePackMinor = 0;
    info->wSuiteMask = 0;
    info->wProductType = version.product_type;
    info->wReserved = 0;
    return TRUE;
}

BOOL IsWow64Process(HANDLE process, BOOL* result) {
    if (result == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only a null handle is rejected; pseudo-handles and any other value get the same answer.
    if (process == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Every program of the suite is built the same way, so one setting answers
    // for any process handle.
    *result = vt::IsWow64Setting() ? TRUE : FALSE;
    return TRUE;
}

BOOL IsOS(DWORD os) {
    // == binds before &&, so any os other than OS_WOW6432 gives FALSE whatever the setting.
    return os == OS_WOW6432 && vt::IsWow64Setting() ? TRUE : FALSE;
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

DWORD GetCurrentThreadId() {
    // The kernel thread id; for the main thread it equals the process id.
    return static_cast<DWORD>(syscall(SYS_gettid));
}

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD process_id) {
    if ((flags & TH32CS_SNAPPROCESS) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        vt::SetLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    auto snapshot = std::make_shared<vt::Snapshot>();
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        // Only names made entirely of digits are kept: "self" and "." leave `end` on a non-digit
        // and are skipped. Pid 0 is skipped too. `process_id` is not used.
        unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (*end != '\0' || pid == 0)
            continue;
        PROCESSENTRY32W process;
        // Processes that ended or cannot be read are dropped from the list without an error.
        if (vt::ReadEntry(static_cast<DWORD>(pid), process))
            snapshot->entries.push_back(process);
    }
    closedir(proc);
    // Sorted by pid so the walk order does not depend on readdir order.
    std::sort(snapshot->entries.begin(), snapshot->entries.end(),
              [](const PROCESSENTRY32W& a, const PROCESSENTRY32W& b) {
                  return a.th32ProcessID < b.th32ProcessID;
              });
    return vt::MakeHandle(snapshot);
}

BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    return vt::NextEntry(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    return vt::NextEntry(snapshot, entry, false);
}
