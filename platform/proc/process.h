// Processes: start, wait, exit code, terminate, the command line, and the raw
// command line of the current process.
//
// Starting a program never goes through a shell: the Windows command line is
// split by the Windows rules (CommandLineToArgvW), the program is resolved as
// Windows would (the application name or the first argument as given, then the
// ".exe"-less name, then a case-insensitive match of the last component, then
// the program folder and PATH for a bare name), and started with posix_spawn.
// The child receives the original line in the environment variable
// VANTOR_CMDLINE, which its GetCommandLineW returns. Descriptors other than 0-2
// are not inherited. A central reaper thread collects every child's exit, so
// no zombie is left whether or not anybody waits. It watches children through
// pidfds and installs a SIGCHLD handler only once the process joins a job
// (job.h), because a handler interrupts slow system calls everywhere.
//
// The program is the first word of the line only: an unquoted path with
// blanks is not tried word by word as Windows does, so "C:\Program Files\x"
// can never start "C:\Program".
//
// Thread safety: all functions may be called from any thread.
// Ownership: process and thread handles are closed with CloseHandle; the
// array CommandLineToArgvW returns is freed with LocalFree.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/proc/sync.h"
#include "platform/proc/thread.h"

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_BREAKAWAY_FROM_JOB = 0x01000000;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

// CreateProcessW: `command_line` may be modified by Windows, so the type is not
// const; we never write to it. Not applied here: `inherit_handles` (no
// descriptor but 0-2 is passed on), the standard handles and the desktop of
// the start-up record, CREATE_SUSPENDED and the priority and console flags. `environment`, when given with
// CREATE_UNICODE_ENVIRONMENT, is a block of "NAME=value\0" strings ending in
// an empty string.
BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line,
                    LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                    DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                    LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION process_information);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code);
BOOL TerminateProcess(HANDLE process, UINT exit_code);
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD process_id);
DWORD GetProcessId(HANDLE process);
[[noreturn]] void ExitProcess(UINT exit_code);

// The raw command line this process was started with: VANTOR_CMDLINE when a
// platform parent set it, else the argv of /proc/self/cmdline quoted by the
// Windows rules. The pointer stays valid for the life of the process.
LPWSTR GetCommandLineW();
// Splits by the Windows rules. The result is one block: free it with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR command_line, int* count);
using HLOCAL = void*;
HLOCAL LocalFree(HLOCAL memory);

// ShellExecute: "open" (or null) and "runas" start the program with the given
// parameters; "runas" cannot elevate here and runs the program as the same user
// (logged through OutputDebugString). A document or URL is opened with
// xdg-open.
struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIconOrMonitor;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;
constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;
constexpr ULONG SEE_MASK_NOASYNC = 0x00000100;

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info);
// Returns a value above 32 on success, else an error number (2 file not found).
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show);

namespace vt {

// Splits a Windows command line as CommandLineToArgvW does.
std::vector<std::wstring> SplitCommandLine(std::wstring_view command_line);
// Quotes one argument so that SplitCommandLine gives it back unchanged.
std::wstring QuoteArgument(std::wstring_view argument);
// Joins arguments into a command line (QuoteArgument on each).
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments);

// The native path of the program `name` resolves to, or "" (last error set)
// when there is none. `search_path` also looks in the program folder and PATH
// for a name without a folder, as CreateProcessW does.
std::string ResolveProgram(std::wstring_view name, bool search_path);

// Blocks until every child this process started has ended and been
// collected (for tests and orderly shutdown).
void WaitForChildren();

// The pid of the process a handle refers to, or -1.
pid_t ProcessIdOf(HANDLE process);

// What the layer that shows windows on a desktop learns of each program this process starts, so
// that the program's first window comes up as one the user asked for (startup notification):
// `before` gives entries ("NAME=value") for the child's environment, which replace any of the
// same names; `after` hears the child's process id (0 when it did not start) with those entries.
// Either may be empty. Both run on the starting thread.
struct ProgramStartWatch {
    std::function<std::vector<std::string>(const std::string& program)> before;
    std::function<void(pid_t pid, const std::vector<std::string>& added)> after;
};
void SetProgramStartWatch(ProgramStartWatch watch);

// Environment variable that carries the raw command line to a child.
inline constexpr const char* kCommandLineVariable = "VANTOR_CMDLINE";

}  // namespace vt
