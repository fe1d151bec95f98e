// The Service Control Manager subset: open the manager and a service, start,
// stop, query and list the active dependents, with Windows states and error
// numbers.
//
// Linux has no service manager here, so services are defined in a folder
// (`VT_SERVICE_DIR`, default $XDG_CONFIG_HOME/vantor/services): the file
// "<name>.service" holds "key=value" lines:
//   command=<Windows command line>   the service program (required)
//   wait_hint=<ms>                   the wait hint reported while pending (2000)
//   report_status=1                  the program reports its own start-up with
//                                    vt::ReportServiceStatus; until it reports
//                                    running the service is start-pending
//   dependents=<name>,<name>         services that depend on this one
// StartServiceW starts the command as a process of its own and notes its pid
// in "<name>.status"; the state is read from that note and from the process
// itself: running (or start-pending, above) while it lives, stop-pending once a
// stop was sent and until it ends, stopped otherwise. A service whose program
// ended without being asked reports ERROR_PROCESS_ABORTED as its exit code.
// The stop control sends SIGTERM.
//
// Thread safety: every function may be called from any thread; a handle
// belongs to one thread at a time.
// Ownership: CloseServiceHandle frees manager and service handles.
#pragma once

#include <string>

#include "platform/core/win_types.h"

struct ScHandleRecord;
using SC_HANDLE = ScHandleRecord*;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_ACTIVE = 1;
constexpr DWORD SERVICE_INACTIVE = 2;
constexpr DWORD SERVICE_STATE_ALL = 3;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;

constexpr DWORD ERROR_INVALID_LEVEL = 124;
constexpr DWORD ERROR_DEPENDENT_SERVICES_RUNNING = 1051;
constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr DWORD ERROR_PROCESS_ABORTED = 1067;

enum SC_STATUS_TYPE { SC_STATUS_PROCESS_INFO = 0 };

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

struct SERVICE_STATUS_PROCESS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;
    DWORD dwServiceFlags;
};
using LPSERVICE_STATUS_PROCESS = SERVICE_STATUS_PROCESS*;

struct ENUM_SERVICE_STATUSW {
    LPWSTR lpServiceName;
    LPWSTR lpDisplayName;
    SERVICE_STATUS ServiceStatus;
};
using LPENUM_SERVICE_STATUSW = ENUM_SERVICE_STATUSW*;

// Only the local manager: a machine name gives ERROR_ACCESS_DENIED.
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access);
// ERROR_SERVICE_DOES_NOT_EXIST when "<name>.service" is missing.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access);
BOOL CloseServiceHandle(SC_HANDLE handle);
// ERROR_SERVICE_ALREADY_RUNNING while the service is active; the start
// failure's number (2 for a missing program) when the command cannot start.
BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
// `bytes_needed` gets sizeof(SERVICE_STATUS_PROCESS); ERROR_INSUFFICIENT_BUFFER
// when `size` is smaller.
BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, BYTE* buffer, DWORD size,
                          DWORD* bytes_needed);
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
// Only SERVICE_CONTROL_STOP: ERROR_SERVICE_NOT_ACTIVE when stopped,
// ERROR_DEPENDENT_SERVICES_RUNNING while an active dependent runs.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
// The dependents in the state asked for; ERROR_MORE_DATA with `bytes_needed`
// when they do not fit (the names follow the records in the buffer).
BOOL EnumDependentServicesW(SC_HANDLE service, DWORD state, LPENUM_SERVICE_STATUSW services,
                            DWORD size, DWORD* bytes_needed, DWORD* count);

namespace vt {

// The folder of service definitions (created on first use).
std::string ServiceDirectory();
// For tests: "" goes back to the setting.
void SetServiceDirectory(const std::string& folder);

// Called by a service program with report_status=1 for its start-up: the state
// (SERVICE_START_PENDING with a growing check point, then SERVICE_RUNNING).
bool ReportServiceStatus(LPCWSTR service_name, DWORD state, DWORD check_point);

}  // namespace vt
