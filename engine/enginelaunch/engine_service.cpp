/*
 * Controls the engine's Windows service and copies its user-record folder. Each EngineService call
 * opens the service control manager and the service afresh through ServiceHandle, then polls the
 * state with Query until it settles or a time budget runs out. Every step is reported through the
 * print hook, which by default writes to redirected standard output and to the log. The sleep,
 * tick, print and clock hooks default to the system calls, and the constructor fills only the ones
 * left empty. BackupRecords copies UserData into a folder named with a seconds count, and
 * RestoreRecords copies the highest-numbered such folder back; both go through the recursive
 * CopyFolder, which passes over links.
 */
#include "engine/enginelaunch/engine_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <memory>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/module.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "platform/proc/clock.h"
#include "platform/proc/service_control.h"
#include "public/base/logger.h"
#include "public/base/text.h"

namespace engine {
namespace {

// Both stop loops in StopEngineService measure this from their entry. StopDependentServices starts
// its own count.
constexpr DWORD kStopBudgetMillis = 30000;

// Closes the handle on every return path. Copying is deleted so a handle is never closed twice.
struct ServiceHandle {
    SC_HANDLE handle = nullptr;
    ServiceHandle() = default;
    explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    ~ServiceHandle() {
        if (handle != nullptr)
            CloseServiceHandle(handle);
    }
    explicit operator bool() const { return handle != nullptr; }
};

// Fills status and returns true on success. SERVICE_STATUS_PROCESS always fits the buffer, so
// needed is not read.
bool Query(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &needed) != FALSE;
}

enum class Kind { kMissing, kFile, kFolder, kLink };

// lstat does not follow links, so a symbolic link reports kLink instead of the kind of its target.
// Any lstat failure, not only a missing path, gives kMissing.
Kind KindOf(const std::wstring& path) {
    struct stat st;
    if (lstat(vt::NativePath(std::wstring_view(path)).c_str(), &st) != 0)
        return Kind::kMissing;
    if (S_ISLNK(st.st_mode))
        return Kind::kLink;
    return S_ISDIR(st.st_mode) ? Kind::kFolder : Kind::kFile;
}

struct Listed {
    std::wstring name;
    bool folder;
};

// The entries of a folder sorted by name ignoring case, as NTFS lists them;
// false when the folder cannot be listed.
bool ListFolder(const std::wstring& folder, std::vector<Listed>& entries) {
    // "*.*" also matches "." and "..". Callers skip every name with a leading dot, which excludes
    // those two along with any other dot-named entry.
    WIN32_FIND_DATAW data;
    std::wstring pattern = folder + L"\\*.*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    do {
        // Entries are appended to what the vector already holds, so callers pass an empty one.
        entries.push_back(
            {data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::stable_sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) {
        return vt::CompareNoCase(a.name, b.name) < 0;
    });
    return true;
}

}  // namespace

void PrintToOutputAndLog(const std::string& text) {
    // The program has no console of its own: its texts are for a caller that took its output,
    // not for a terminal it happens to share. Every text is also a line of the log.
    if (!isatty(STDOUT_FILENO)) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    // Trailing spaces and newlines are cut for the log: "Service start pending...\n" logs as
    // "Service start pending...". A text made only of them is not logged at all.
    size_t end = text.find_last_not_of(" \n");
    if (end != std::string::npos)
        Vantor::LogInfo(L"%s", Vantor::Utf8ToWide(text.substr(0, end + 1)).c_str());
}

std::wstring LauncherFolder() {
    // GetModuleFileNameW truncates the path to 518 characters plus the terminator. The result is
    // the folder part, or empty when no separator is present.
    wchar_t path[519] = {};
    GetModuleFileNameW(nullptr, path, 519);
    std::wstring text(path);
    auto cut = text.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : text.substr(0, cut);
}

EngineService::EngineService(std::wstring launcher_folder, EngineServiceHooks hooks)
    : folder_(std::move(launcher_folder)), hooks_(std::move(hooks)) {
    // Only empty hooks are replaced, so supplied ones stay in use.
    if (!hooks_.sleep)
        hooks_.sleep = [](DWORD ms) { ::Sleep(ms); };
    if (!hooks_.tick)
        hooks_.tick = [] { return ::GetTickCount(); };
    if (!hooks_.print)
        hooks_.print = PrintToOutputAndLog;
    if (!hooks_.now_seconds)
        hooks_.now_seconds = [] { return static_cast<long long>(_time64(nullptr)); };
}

void EngineService::Print(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts longer output to 255 bytes and always terminates the buffer.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    hooks_.print(buffer);
}

// Returns 0 only when opening the manager or the service, StartServiceW, or the first query fails.
// Once the start is sent it returns 1, whether or not the service reached SERVICE_RUNNING.
int EngineService::StartEngineService() {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        Print("OpenSCManager failed (%d)\n", static_cast<int>(GetLastError()));
        return 0;
    }
    ServiceHandle service(OpenServiceW(manager.handle, kEngineServiceName, SERVICE_ALL_ACCESS));
    if (!service) {
        Print("OpenService failed (%d)\n", static_cast<int>(GetLastError()));
        return 0;
    }
    if (!StartServiceW(service.handle, 0, nullptr)) {
        Print("StartService failed (%d)\n", static_cast<int>(GetLastError()));
        return 0;
    }
    Print("Service start pending...\n");
    SERVICE_STATUS_PROCESS status{};
    if (!Query(service.handle, status)) {
        Print("QueryServiceStatusEx failed (%d)\n", static_cast<int>(GetLastError()));
        return 0;
    }
    DWORD start_tick = hooks_.tick();
    DWORD old_check_point = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_START_PENDING) {
        // Waits a tenth of the wait hint, kept between 1 and 10 seconds: a hint of 30000 sleeps
        // 3000 ms, a hint of 5000 sleeps 1000 ms, and a hint of 200000 sleeps 10000 ms.
        hooks_.sleep(std::clamp<DWORD>(status.dwWaitHint / 10, 1000, 10000));
        if (!Query(service.handle, status)) {
            Print("QueryServiceStatusEx failed (%d)\n", static_cast<int>(GetLastError()));
            break;
        }
        // A rising checkpoint counts as progress and restarts the timer. Without progress for
        // longer than the wait hint, the loop gives up. DWORD subtraction keeps the elapsed time
        // right across a wrap of the tick count.
        if (status.dwCheckPoint > old_check_point) {
            start_tick = hooks_.tick();
            old_check_point = status.dwCheckPoint;
        } else if (hooks_.tick() - start_tick > status.dwWaitHint) {
            break;
        }
    }
    if (status.dwCurrentState == SERVICE_RUNNING) {
        Print("Service started successfully.\n");
    } else {
        Print("Service not started. \n");
        Print("  Current State: %d\n", static_cast<int>(status.dwCurrentState));
        Print("  Exit Code: %d\n", static_cast<int>(status.dwWin32ExitCode));
        Print("  Check Point: %d\n", static_cast<int>(status.dwCheckPoint));
        Print("  Wait Hint: %d\n", static_cast<int>(status.dwWaitHint));
    }
    return 1;
}

// Returns 1 when the service is already stopped or stops within 30 seconds of entry, and 0 on any
// failure or timeout.
int EngineService::StopEngineService() {
    const DWORD start = hooks_.tick();
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        Print("OpenSCManager failed (%d)\n", static_cast<int>(GetLastError()));
        return 0;
    }
    ServiceHandle service(
        OpenServiceW(manager.handle, kEngineServiceName,
                     SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS));
    if (!service) {
        Print("OpenService failed (%d)\n", static_cast<int>(GetLastError()));
        return 0;
    }
    SERVICE_STATUS_PROCESS status{};
    if (!Query(service.handle, status)) {
        Print("QueryServiceStatusEx failed (%d)\n", static_cast<int>(GetLastError()));
        return 0;
    }
    if (status.dwCurrentState == SERVICE_STOPPED) {
        Print("Service is already stopped.\n");
        return 1;
    }
    // A stop already pending is waited out instead of sending a second stop control.
    while (status.dwCurrentState == SERVICE_STOP_PENDING) {
        Print("Service stop pending...\n");
        hooks_.sleep(status.dwWaitHint);
        if (!Query(service.handle, status)) {
            Print("QueryServiceStatusEx failed (%d)\n", static_cast<int>(GetLastError()));
            return 0;
        }
        if (status.dwCurrentState == SERVICE_STOPPED) {
            Print("Service stopped successfully.\n");
            return 1;
        }
        if (hooks_.tick() - start > kStopBudgetMillis) {
            Print("Service stop timed out.\n");
            return 0;
        }
    }
    // The service control manager refuses to stop a service while dependents are active, so they
    // are stopped first. The result is not checked, and the stop control is sent either way.
    StopDependentServices(service.handle);
    // SERVICE_STATUS_PROCESS begins with the same fields as SERVICE_STATUS. ControlService
    // therefore fills the leading part, and the loop reads dwCurrentState and dwWaitHint from it.
    SERVICE_STATUS* as_status = reinterpret_cast<SERVICE_STATUS*>(&status);
    if (!ControlService(service.handle, SERVICE_CONTROL_STOP, as_status)) {
        Print("ControlService failed (%d)\n", static_cast<int>(GetLastError()));
        return 0;
    }
    while (status.dwCurrentState != SERVICE_STOPPED) {
        hooks_.sleep(status.dwWaitHint);
        if (!Query(service.handle, status)) {
            Print("QueryServiceStatusEx failed (%d)\n", static_cast<int>(GetLastError()));
            return 0;
        }
        if (status.dwCurrentState == SERVICE_STOPPED)
            break;
        if (hooks_.tick() - start > kStopBudgetMillis) {
            Print("Wait timed out\n");
            return 0;
        }
    }
    Print("Service stopped successfully\n");
    return 1;
}

// opaque is the service's SC_HANDLE. A first call with no buffer succeeding means there are no
// active dependents, so the result is true; ERROR_MORE_DATA returns the needed byte count. The
// first failing dependent ends the call with false and leaves the rest untouched.
bool EngineService::StopDependentServices(void* opaque) {
    SC_HANDLE service = static_cast<SC_HANDLE>(opaque);
    const DWORD start = hooks_.tick();
    DWORD needed = 0;
    DWORD count = 0;
    if (EnumDependentServicesW(service, SERVICE_ACTIVE, nullptr, 0, &needed, &count))
        return true;
    if (GetLastError() != ERROR_MORE_DATA)
        return false;
    // Records first, names after them: keep the block aligned for the records.
    std::unique_ptr<ENUM_SERVICE_STATUSW[]> block(
        new (std::nothrow) ENUM_SERVICE_STATUSW[needed / sizeof(ENUM_SERVICE_STATUSW) + 1]());
    if (!block)
        return false;
    if (!EnumDependentServicesW(service, SERVICE_ACTIVE, block.get(), needed, &needed, &count))
        return false;
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return false;
    for (DWORD i = 0; i < count; ++i) {
        ServiceHandle dependent(OpenServiceW(manager.handle, block[i].lpServiceName,
                                             SERVICE_STOP | SERVICE_QUERY_STATUS));
        if (!dependent)
            return false;
        SERVICE_STATUS_PROCESS status{};
        if (!ControlService(dependent.handle, SERVICE_CONTROL_STOP,
                            reinterpret_cast<SERVICE_STATUS*>(&status)))
            return false;
        while (status.dwCurrentState != SERVICE_STOPPED) {
            hooks_.sleep(status.dwWaitHint);
            if (!Query(dependent.handle, status))
                return false;
            if (status.dwCurrentState == SERVICE_STOPPED)
                break;
            if (hooks_.tick() - start > kStopBudgetMillis)
                return false;
        }
    }
    return true;
}

// Any state other than stopped or stop pending counts as running, including start pending and
// paused. Every failure gives false.
bool EngineService::IsEngineServiceRunning() {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        Print("OpenSCManager failed (%d)\n", static_cast<int>(GetLastError()));
        return false;
    }
    ServiceHandle service(
        OpenServiceW(manager.handle, kEngineServiceName,
                     SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS));
    if (!service) {
        Print("OpenService failed (%d)\n", static_cast<int>(GetLastError()));
        return false;
    }
    SERVICE_STATUS_PROCESS status{};
    if (!Query(service.handle, status)) {
        Print("QueryServiceStatusEx failed (%d)\n", static_cast<int>(GetLastError()));
        return false;
    }
    if (status.dwCurrentState == SERVICE_STOPPED || status.dwCurrentState == SERVICE_STOP_PENDING) {
        Print("Service is already stopped.\n");
        return false;
    }
    return true;
}

// Returns 0 when UserData is not a real folder or the target is a link. With a clock at 12345
// seconds, the target is "UserData12345" beside the source.
int EngineService::BackupRecords() {
    std::wstring source = folder_ + L"\\http_cmd_module\\UserData";
    if (KindOf(source) != Kind::kFolder)
        return 0;
    wchar_t number[16];
    std::swprintf(number, 16, L"%d", static_cast<int>(static_cast<uint32_t>(hooks_.now_seconds())));
    std::wstring target = source + number;
    if (KindOf(target) == Kind::kLink)
        return 0;
    // An existing target folder is accepted, so two backups in the same second are merged into one
    // folder.
    if (!CreateDirectoryW(target.c_str(), nullptr) && KindOf(target) != Kind::kFolder)
        return 0;
    return CopyFolder(source, target);
}

// Picks, among real subfolders whose name contains "userdata" in any case, the one with the
// largest number after that word. For UserData100 and UserData250 it picks 250. The live UserData
// parses to 0 and is never chosen, because the best number must exceed 0. With a strict
// comparison, a tie keeps the first folder in sorted order.
int EngineService::RestoreRecords() {
    std::wstring base = folder_ + L"\\http_cmd_module";
    std::vector<Listed> entries;
    if (!ListFolder(base, entries))
        return 0;
    long best = 0;
    std::wstring best_name;
    for (const Listed& entry : entries) {
        if (!entry.folder || entry.name.empty() || entry.name[0] == L'.')
            continue;
        if (KindOf(base + L"\\" + entry.name) != Kind::kFolder)
            continue;
        std::wstring lower = vt::ToLower(entry.name);
        auto at = lower.find(L"userdata");
        if (at == std::wstring::npos)
            continue;
        long number = std::wcstol(entry.name.c_str() + at + 8, nullptr, 10);
        if (number > best) {
            best = number;
            best_name = entry.name;
        }
    }
    if (best <= 0)
        return 0;
    // Copies over the existing UserData. Files with the same name are overwritten and files found
    // only in the target stay.
    return CopyFolder(base + L"\\" + best_name, base + L"\\UserData");
}

// Returns 1 only if every entry copied and 0 otherwise, but it carries on after each failure. The
// target must already exist as a folder, because only subfolders are created here.
int EngineService::CopyFolder(const std::wstring& source, const std::wstring& target) {
    if (KindOf(source) != Kind::kFolder || KindOf(target) == Kind::kLink)
        return 0;
    std::vector<Listed> entries;
    if (!ListFolder(source, entries))
        return 0;
    int result = 1;
    for (const Listed& entry : entries) {
        if (entry.name.empty() || entry.name[0] == L'.')
            continue;
        std::wstring from = source + L"\\" + entry.name;
        std::wstring to = target + L"\\" + entry.name;
        Kind kind = KindOf(from);
        // Links and vanished entries in the source are passed over without counting as failures.
        if (kind == Kind::kLink || kind == Kind::kMissing)
            continue;
        // A link where the copy goes would carry the write out of the folder.
        if (KindOf(to) == Kind::kLink &&
            unlink(vt::NativePath(std::wstring_view(to)).c_str()) != 0) {
            result = 0;
            continue;
        }
        if (kind == Kind::kFile) {
            // FALSE lets CopyFileW overwrite an existing file.
            if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
                result = 0;
            continue;
        }
        // Recursion goes as deep as the source's nesting of folders.
        if (KindOf(to) != Kind::kFolder && !CreateDirectoryW(to.c_str(), nullptr)) {
            result = 0;
            continue;
        }
        if (CopyFolder(from, to) == 0)
            result = 0;
    }
    return result;
}

}  // namespace engine
