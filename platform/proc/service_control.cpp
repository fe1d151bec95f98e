/*
 * Emulates the service control manager with files in the service folder: "<name>.service" defines
 * a service, "<name>.status" notes the pid and start time of its program plus whether a stop was
 * sent, and "<name>.report" holds the start-up state the program itself reports. Handles are heap
 * records checked by a tag and by kind on every call. StartServiceW launches the command through
 * CreateProcessW and writes the note. StatusOf derives every state from the note, /proc and the
 * report, and ControlService marks the note before sending SIGTERM. g_mutex guards the folder
 * override and the map of process handles this process started.
 */
#include "platform/proc/service_control.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/environment.h"
#include "platform/core/file.h"
#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/test_settings.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/thread.h"

// One record type serves both manager and service handles: `manager` tells the kinds apart for
// Check, and `access` is compared with the rights each service call needs.
struct ScHandleRecord {
    static constexpr uint32_t kMagic = 0x5343484e;
    uint32_t magic = kMagic;
    bool manager = false;
    DWORD access = 0;
    std::string name;  // the service's name (UTF-8), empty for the manager
};

namespace vt {
namespace {

// Guards g_directory and the Started map; an empty g_directory counts as unset in
// ServiceDirectory.
std::mutex g_mutex;
std::optional<std::string> g_directory;
// Services this process started: their handles tell the exit code.
std::map<std::string, HANDLE>& Started() {
    // Keyed by service name; a restart of the same service closes the previous handle before
    // storing the new one.
    static std::map<std::string, HANDLE> started;
    return started;
}

// Creates each prefix in turn with mode 0700, so "/a/b" makes "/a/" then "/a/b/"; folders that
// already exist are accepted, and empty components from "//" are skipped.
bool MakeFolders(const std::string& path) {
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    if (!path.empty() && path[0] == '/')
        partial = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        partial += part + "/";
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Defaults used when the key is absent from "<name>.service".
struct Definition {
    std::wstring command;
    DWORD wait_hint = 2000;
    bool report_status = false;
    std::vector<std::string> dependents;
};

// Calls ServiceDirectory on each use, so the folder is created before any file in it is read or
// written.
std::string FileOf(const std::string& name, const char* suffix) {
    return ServiceDirectory() + "/" + name + suffix;
}

// Keeps a name a single plain file name inside the folder: no separators, no control bytes, and no
// leading dot, which also rules out "." and "..".
bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 256 || name[0] == '.')
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

// A missing file gives an empty map with `found` false. Trailing CR is dropped for CRLF files,
// lines without '=' or starting with '#' are skipped, a repeated key keeps its last value, and the
// value is everything after the first '=', so "command=a=b" gives "a=b".
std::map<std::string, std::string> ReadKeyValues(const std::string& path, bool& found) {
    std::map<std::string, std::string> values;
    std::string bytes;
    found = ReadWholeFile(std::string_view(path), bytes);
    std::stringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#')
            continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// A missing "command" key yields an empty command, which StartServiceW reports as
// ERROR_FILE_NOT_FOUND. A non-numeric wait_hint parses as 0. Dependents are split on commas with
// invalid names dropped silently, so "a,,../b,c" keeps only a and c.
std::optional<Definition> ReadDefinition(const std::string& name) {
    bool found = false;
    auto values = ReadKeyValues(FileOf(name, ".service"), found);
    if (!found)
        return std::nullopt;
    Definition def;
    def.command = Utf8ToWideString(values["command"]);
    if (auto it = values.find("wait_hint"); it != values.end())
        def.wait_hint = static_cast<DWORD>(std::strtoul(it->second.c_str(), nullptr, 10));
    def.report_status = values["report_status"] == "1";
    std::stringstream deps(values["dependents"]);
    std::string dep;
    while (std::getline(deps, dep, ','))
        if (ValidName(dep))
            def.dependents.push_back(dep);
    return def;
}

// The start time of a process in clock ticks since boot, or nothing when it
// does not exist or has ended (a zombie has ended).
std::optional<unsigned long long> ProcessStart(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::string stat;
    if (!ReadWholeFile(std::string_view("/proc/" + std::to_string(pid) + "/stat"), stat))
        return std::nullopt;
    // The last ')' is used because the program name inside the parentheses may itself hold spaces
    // or parentheses; the +2 skips ") ".
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::stringstream fields(stat.substr(close + 2));
    std::string field;
    std::vector<std::string> rest;
    while (fields >> field)
        rest.push_back(field);
    // After the name: state is field 3, start time field 22.
    if (rest.size() < 20 || rest[0] == "Z" || rest[0] == "X")
        return std::nullopt;
    // `rest` starts at field 3, so field 22 is index 22 - 3 = 19, which is why at least 20 entries
    // are required.
    return std::strtoull(rest[19].c_str(), nullptr, 10);
}

// The contents of "<name>.status". The pid together with its start time identifies one process, so
// a later process that reuses the pid is not mistaken for the service.
struct Note {
    pid_t pid = 0;
    unsigned long long start = 0;
    bool stop_sent = false;
};

// Missing or non-numeric values read as 0; a pid of 0 makes ProcessStart return nothing, so Alive
// is false.
std::optional<Note> ReadNote(const std::string& name) {
    bool found = false;
    auto values = ReadKeyValues(FileOf(name, ".status"), found);
    if (!found)
        return std::nullopt;
    Note note;
    note.pid = static_cast<pid_t>(std::atoi(values["pid"].c_str()));
    note.start = std::strtoull(values["start"].c_str(), nullptr, 10);
    note.stop_sent = values["stop"] == "1";
    return note;
}

// The keys and the "1"/"0" form match what ReadNote parses.
bool WriteNote(const std::string& name, const Note& note) {
    std::string text = "pid=" + std::to_string(note.pid) + "\nstart=" + std::to_string(note.start) +
                       "\nstop=" + (note.stop_sent ? "1" : "0") + "\n";
    return WriteFileAtomically(std::string_view(FileOf(name, ".status")), text);
}

// True only while a process with that pid exists, has not ended, and started at the noted tick.
bool Alive(const Note& note) {
    auto start = ProcessStart(note.pid);
    return start && *start == note.start;
}

// The exit code of a service program this process started and that has ended.
std::optional<DWORD> LocalExitCode(const std::string& name) {
    std::lock_guard lock(g_mutex);
    auto it = Started().find(name);
    if (it == Started().end())
        return std::nullopt;
    DWORD code = STILL_ACTIVE;
    if (!GetExitCodeProcess(it->second, &code) || code == STILL_ACTIVE)
        return std::nullopt;
    return code;
}

// Without a note the service is stopped with exit code 0. A live process with a stop sent is
// stop-pending with check point 1. A live process whose definition asks for reports is
// start-pending until its report says running. Otherwise it is running.
SERVICE_STATUS_PROCESS StatusOf(const std::string& name, const Definition& def) {
    SERVICE_STATUS_PROCESS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = SERVICE_STOPPED;
    auto note = ReadNote(name);
    if (!note)
        return status;
    if (Alive(*note)) {
        status.dwProcessId = static_cast<DWORD>(note->pid);
        status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
        if (note->stop_sent) {
            status.dwCurrentState = SERVICE_STOP_PENDING;
            status.dwWaitHint = def.wait_hint;
            status.dwCheckPoint = 1;
            return status;
        }
        status.dwCurrentState = SERVICE_RUNNING;
        if (def.report_status) {
            bool found = false;
            auto report = ReadKeyValues(FileOf(name, ".report"), found);
            // A missing report reads as empty strings, so state and check point are 0 and the
            // service shows start-pending with check point 0 until the program first reports.
            DWORD state = static_cast<DWORD>(std::strtoul(report["state"].c_str(), nullptr, 10));
            if (state != SERVICE_RUNNING) {
                status.dwCurrentState = SERVICE_START_PENDING;
                status.dwControlsAccepted = 0;
                status.dwCheckPoint =
                    static_cast<DWORD>(std::strtoul(report["check_point"].c_str(), nullptr, 10));
                status.dwWaitHint = def.wait_hint;
            }
        }
        return status;
    }
    // Example: the program died without a stop and was started by another process, so no exit code
    // is known and it reports ERROR_PROCESS_ABORTED. Only an exit code of 0 seen through this
    // process's handle keeps 0. After a requested stop the exit code is always 0.
    if (!note->stop_sent) {
        auto code = LocalExitCode(name);
        if (!code || *code != 0) {
            status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
        }
    }
    return status;
}

// A name without a definition counts as inactive.
bool Active(const std::string& name) {
    auto def = ReadDefinition(name);
    return def && StatusOf(name, *def).dwCurrentState != SERVICE_STOPPED;
}

// The kind must match, so passing a service handle where the manager is expected fails with
// ERROR_INVALID_HANDLE.
ScHandleRecord* Check(SC_HANDLE handle, bool manager) {
    if (handle == nullptr || handle->magic != ScHandleRecord::kMagic ||
        handle->manager != manager) {
        return vt::FailWith(ERROR_INVALID_HANDLE, nullptr);
    }
    return handle;
}

// Every requested bit must be held: a handle opened with SERVICE_QUERY_STATUS (0x4) asking for
// SERVICE_START (0x10) gets ERROR_ACCESS_DENIED.
ScHandleRecord* CheckService(SC_HANDLE handle, DWORD right) {
    ScHandleRecord* record = Check(handle, false);
    if (record != nullptr && (record->access & right) != right)
        return vt::FailWith(ERROR_ACCESS_DENIED, nullptr);
    return record;
}

}  // namespace

// Precedence is the SetServiceDirectory override, then VT_SERVICE_DIR, then XDG_CONFIG_HOME, then
// HOME, then /tmp. Only the override is read under the lock. The MakeFolders result is not
// returned; OpenSCManagerW checks the folder itself.
std::string ServiceDirectory() {
    std::string folder;
    {
        std::lock_guard lock(g_mutex);
        if (g_directory && !g_directory->empty())
            folder = *g_directory;
    }
    if (folder.empty()) {
        if (const char* dir = vt::TestSetting("VT_SERVICE_DIR"); dir != nullptr && *dir != '\0') {
            folder = dir;
        } else if (const char* xdg = vt::EnvironmentValue("XDG_CONFIG_HOME"); xdg != nullptr && *xdg) {
            folder = std::string(xdg) + "/vantor/services";
        } else {
            const char* home = vt::EnvironmentValue("HOME");
            folder = std::string(home != nullptr && *home != '\0' ? home : "/tmp") +
                     "/.config/vantor/services";
        }
    }
    MakeFolders(folder);
    return folder;
}

void SetServiceDirectory(const std::string& folder) {
    std::lock_guard lock(g_mutex);
    g_directory = folder;
}

// Writes the report file that StatusOf reads for report_status=1 services. A null or invalid name
// returns false without writing.
bool ReportServiceStatus(LPCWSTR service_name, DWORD state, DWORD check_point) {
    std::string name = vt::WideToUtf8String(service_name != nullptr ? service_name : L"");
    if (!ValidName(name))
        return false;
    std::string text =
        "state=" + std::to_string(state) + "\ncheck_point=" + std::to_string(check_point) + "\n";
    return WriteFileAtomically(std::string_view(FileOf(name, ".report")), text);
}

}  // namespace vt

// The database argument is ignored. The manager fails when the service folder cannot be made or is
// not a folder.
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR, DWORD access) {
    if (machine != nullptr && *machine != L'\0')
        return vt::FailWith(ERROR_ACCESS_DENIED, nullptr);
    struct stat st;
    if (stat(vt::ServiceDirectory().c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return vt::FailWith(ERROR_ACCESS_DENIED, nullptr);
    auto* record = new ScHandleRecord;
    record->manager = true;
    record->access = access;
    return record;
}

// The requested access is only stored here; each later call tests it through CheckService.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access) {
    if (vt::Check(manager, true) == nullptr)
        return nullptr;
    std::string utf8 = vt::WideToUtf8String(name != nullptr ? name : L"");
    if (!vt::ValidName(utf8))
        return vt::FailWith(ERROR_INVALID_NAME, nullptr);
    if (!vt::ReadDefinition(utf8))
        return vt::FailWith(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
    auto* record = new ScHandleRecord;
    record->access = access;
    record->name = utf8;
    return record;
}

// Accepts either kind of handle and clears the tag before freeing.
BOOL CloseServiceHandle(SC_HANDLE handle) {
    if (handle == nullptr || handle->magic != ScHandleRecord::kMagic)
        return vt::FailWith(ERROR_INVALID_HANDLE);
    handle->magic = 0;
    delete handle;
    return TRUE;
}

// Arguments are ignored. The order is: refuse a service that is not stopped, clear the old report,
// launch the process detached, keep its handle for the exit code, then write the note that later
// status reads depend on.
BOOL StartServiceW(SC_HANDLE service, DWORD, LPCWSTR*) {
    ScHandleRecord* record = vt::CheckService(service, SERVICE_START);
    if (record == nullptr)
        return FALSE;
    auto def = vt::ReadDefinition(record->name);
    if (!def)
        return vt::FailWith(ERROR_SERVICE_DOES_NOT_EXIST);
    if (vt::StatusOf(record->name, *def).dwCurrentState != SERVICE_STOPPED)
        return vt::FailWith(ERROR_SERVICE_ALREADY_RUNNING);
    // Without this, a "running" report left by the previous run would make a fresh report_status
    // service look started at once.
    std::remove(vt::FileOf(record->name, ".report").c_str());
    // A copy, because CreateProcessW takes a writable line.
    std::wstring line = def->command;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (line.empty() || !CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                        DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
        if (line.empty())
            SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    CloseHandle(info.hThread);
    vt::Note note;
    note.pid = static_cast<pid_t>(info.dwProcessId);
    // Read right after launch; if /proc cannot give it, 0 is noted.
    note.start = vt::ProcessStart(note.pid).value_or(0);
    {
        std::lock_guard lock(vt::g_mutex);
        auto& started = vt::Started();
        if (auto it = started.find(record->name); it != started.end())
            CloseHandle(it->second);
        started[record->name] = info.hProcess;
    }
    if (!vt::WriteNote(record->name, note))
        return vt::FailWith(ERROR_ACCESS_DENIED);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// `bytes_needed` is set before the size test, so a call with a null buffer tells the caller how
// much to allocate. memcpy leaves the caller's buffer free of any alignment need.
BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, BYTE* buffer, DWORD size,
                          DWORD* bytes_needed) {
    ScHandleRecord* record = vt::CheckService(service, SERVICE_QUERY_STATUS);
    if (record == nullptr)
        return FALSE;
    if (level != SC_STATUS_PROCESS_INFO)
        return vt::FailWith(ERROR_INVALID_LEVEL);
    if (bytes_needed != nullptr)
        *bytes_needed = sizeof(SERVICE_STATUS_PROCESS);
    if (buffer == nullptr || size < sizeof(SERVICE_STATUS_PROCESS))
        return vt::FailWith(ERROR_INSUFFICIENT_BUFFER);
    auto def = vt::ReadDefinition(record->name);
    if (!def)
        return vt::FailWith(ERROR_SERVICE_DOES_NOT_EXIST);
    SERVICE_STATUS_PROCESS status = vt::StatusOf(record->name, *def);
    std::memcpy(buffer, &status, sizeof status);
    return TRUE;
}

// SERVICE_STATUS matches the first seven fields of SERVICE_STATUS_PROCESS, so copying its size
// drops only the pid and flags.
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    SERVICE_STATUS_PROCESS full{};
    DWORD needed = 0;
    if (status == nullptr)
        return vt::FailWith(ERROR_INVALID_PARAMETER);
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&full),
                              sizeof full, &needed))
        return FALSE;
    std::memcpy(status, &full, sizeof *status);
    return TRUE;
}

// Checks run in order: right, control code, definition, not stopped, no active dependent.
// stop_sent is written before SIGTERM, so a program that ends quickly reads as stopped with exit
// code 0 rather than aborted. A stop-pending service gets SIGTERM again.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    ScHandleRecord* record = vt::CheckService(service, SERVICE_STOP);
    if (record == nullptr)
        return FALSE;
    if (control != SERVICE_CONTROL_STOP)
        return vt::FailWith(ERROR_INVALID_PARAMETER);
    auto def = vt::ReadDefinition(record->name);
    if (!def)
        return vt::FailWith(ERROR_SERVICE_DOES_NOT_EXIST);
    SERVICE_STATUS_PROCESS now = vt::StatusOf(record->name, *def);
    if (now.dwCurrentState == SERVICE_STOPPED)
        return vt::FailWith(ERROR_SERVICE_NOT_ACTIVE);
    for (const std::string& dependent : def->dependents) {
        if (vt::Active(dependent))
            return vt::FailWith(ERROR_DEPENDENT_SERVICES_RUNNING);
    }
    auto note = vt::ReadNote(record->name);
    // If the process ended between the status check and here, nothing is sent and the returned
    // status reads stopped.
    if (note && vt::Alive(*note)) {
        note->stop_sent = true;
        vt::WriteNote(record->name, *note);
        kill(note->pid, SIGTERM);
    }
    now = vt::StatusOf(record->name, *def);
    if (status != nullptr)
        std::memcpy(status, &now, sizeof *status);
    return TRUE;
}

// Builds the result in two passes: first it collects matching dependents and sums their size, then
// it fills the buffer. Each entry takes one record plus two copies of its name, for service and
// display name. For "ab" with 4-byte wchar_t, that is sizeof(ENUM_SERVICE_STATUSW) + 2*3*4 bytes.
// Undefined dependents are skipped. When none match, the call succeeds with count 0 even without a
// buffer.
BOOL EnumDependentServicesW(SC_HANDLE service, DWORD state, LPENUM_SERVICE_STATUSW services,
                            DWORD size, DWORD* bytes_needed, DWORD* count) {
    ScHandleRecord* record = vt::CheckService(service, SERVICE_ENUMERATE_DEPENDENTS);
    if (record == nullptr)
        return FALSE;
    if (bytes_needed == nullptr || count == nullptr || state == 0 || state > SERVICE_STATE_ALL)
        return vt::FailWith(ERROR_INVALID_PARAMETER);
    *bytes_needed = 0;
    *count = 0;
    auto def = vt::ReadDefinition(record->name);
    if (!def)
        return vt::FailWith(ERROR_SERVICE_DOES_NOT_EXIST);
    struct Entry {
        std::wstring name;
        SERVICE_STATUS status;
    };
    std::vector<Entry> entries;
    size_t total = 0;
    for (const std::string& dependent : def->dependents) {
        auto dep_def = vt::ReadDefinition(dependent);
        if (!dep_def)
            continue;
        SERVICE_STATUS_PROCESS full = vt::StatusOf(dependent, *dep_def);
        bool active = full.dwCurrentState != SERVICE_STOPPED;
        if ((active && (state & SERVICE_ACTIVE)) || (!active && (state & SERVICE_INACTIVE))) {
            Entry entry{vt::Utf8ToWideString(dependent), {}};
            std::memcpy(&entry.status, &full, sizeof entry.status);
            total += sizeof(ENUM_SERVICE_STATUSW) + 2 * (entry.name.size() + 1) * sizeof(wchar_t);
            entries.push_back(std::move(entry));
        }
    }
    if (services == nullptr || size < total) {
        *bytes_needed = static_cast<DWORD>(total);
        if (entries.empty())
            return TRUE;
        return vt::FailWith(ERROR_MORE_DATA);
    }
    // The names are packed right after the array of records, and each record's pointers point into
    // the caller's buffer.
    auto* texts = reinterpret_cast<wchar_t*>(services + entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t chars = entries[i].name.size() + 1;
        std::wmemcpy(texts, entries[i].name.c_str(), chars);
        services[i].lpServiceName = texts;
        texts += chars;
        std::wmemcpy(texts, entries[i].name.c_str(), chars);
        services[i].lpDisplayName = texts;
        texts += chars;
        services[i].ServiceStatus = entries[i].status;
    }
    *count = static_cast<DWORD>(entries.size());
    return TRUE;
}
