// The Windows version, WOW64, the current process and thread, and the process
// list (toolhelp over /proc).
//
// Settings (environment, read at first use; setters for tests):
//   (test settings, honoured in test builds only: test_settings.h)
//   VT_OS_VERSION  "major.minor[.build][ server]" (default "6.1.7601", a
//                  workstation: wProductType VER_NT_WORKSTATION)
//   VT_WOW64       "1"/"0": whether the process runs as 32-bit code on a
//                  64-bit system (default 1: the suite was built as 32-bit
//                  programs on 64-bit Windows)
// The process list reports each /proc entry the caller may read; the exe name
// is the base name of the program (from /proc/<pid>/exe, else the command
// line, else comm) with ".exe" appended when it has no such suffix, so code
// comparing against "name.exe" finds our programs. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

// dwOSVersionInfoSize must be sizeof(OSVERSIONINFOW) or sizeof(OSVERSIONINFOEXW)
// (the extended fields are filled only for the latter), else FALSE with
// ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExW(OSVERSIONINFOW* info);
BOOL GetVersionExW(OSVERSIONINFOEXW* info);
// The WOW64 setting, for any process handle: every program of the suite is
// built the same way. FALSE with ERROR_INVALID_PARAMETER when `result` is
// null, ERROR_INVALID_HANDLE for a null handle.
BOOL IsWow64Process(HANDLE process, BOOL* result);
constexpr DWORD OS_WOW6432 = 30;
// Shell OS test (shlwapi ordinal 437); only OS_WOW6432 is known, others FALSE.
BOOL IsOS(DWORD os);

// Pseudo-handles: (HANDLE)-1 and (HANDLE)-2; closing them does nothing.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
DWORD GetCurrentProcessId();
// The kernel thread id (gettid).
DWORD GetCurrentThreadId();

constexpr DWORD TH32CS_SNAPPROCESS = 0x2;

struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
};

// Only TH32CS_SNAPPROCESS; the list is taken at this call. Close with
// CloseHandle. INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER otherwise.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);
// entry->dwSize must be sizeof(PROCESSENTRY32W) (else ERROR_BAD_LENGTH);
// FALSE with ERROR_NO_MORE_FILES at the end.
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);

namespace vt {

struct OsVersion {
    DWORD major = 6;
    DWORD minor = 1;
    DWORD build = 7601;
    BYTE product_type = VER_NT_WORKSTATION;
};

// Override the settings; Reset returns to the environment/default values.
void SetOsVersion(const OsVersion& version);
void ResetOsVersion();
OsVersion CurrentOsVersion();
void SetWow64(bool wow64);
void ResetWow64();
bool IsWow64Setting();

// "name" -> "name.exe" unless it already ends with ".exe" (any case).
std::wstring ExeNameForProcessList(std::wstring_view base_name);

}  // namespace vt
