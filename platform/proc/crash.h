// The crash filter: SetUnhandledExceptionFilter over signal handlers.
//
// Installing a filter installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT that run on an alternate signal stack (so a stack overflow reaches
// the filter too). The handler gives the filter an EXCEPTION_POINTERS whose
// record carries the Windows exception code of the signal and the address of
// the faulting instruction, and whose context carries the signal, its siginfo
// and the interrupted ucontext. A filter that returns ends the process by the
// same signal, so its parent sees an abnormal end. A second crash while the
// filter runs ends the process at once.
//
// The filter runs in a signal handler: it may only use async-signal-safe
// calls. This header offers what a crash filter needs in that form:
// `vt::PreparedCommand` (a program and its arguments resolved and converted
// ahead of time, started with fork/execve), `vt::FormatCrashStamp` and
// `FatalAppExitW` (writes the text to standard error and exits at once).
//
// Thread safety: SetUnhandledExceptionFilter may be called from any thread;
// threads made by CreateThread get an alternate stack, other threads should
// call vt::PrepareThreadForCrashes once.
#pragma once

#include <signal.h>
#include <ucontext.h>

#include <string>
#include <vector>

#include "platform/core/win_types.h"

constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
constexpr DWORD EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FDu;
// abort(): Windows reports a fatal application exit for it.
constexpr DWORD STATUS_FATAL_APP_EXIT = 0x40000015u;

constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void* ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[15];
};

// The processor state at the crash: on Linux the signal and what the kernel
// handed the handler.
struct CONTEXT {
    int signal;
    siginfo_t* info;
    ucontext_t* ucontext;
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* pointers);

// Installs `filter` (null removes the handlers) and returns the previous one.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Writes "FatalAppExit: " and `message` as UTF-8 (up to 1 KiB) to standard
// error in place of the Windows message box, then ends the process at once
// with exit status 0x15 (the low byte of STATUS_FATAL_APP_EXIT). Safe in a
// crash filter. Not declared noreturn: the user layer's definition, which
// replaces this one in UI programs, returns when a test hook is installed.
void FatalAppExitW(UINT action, LPCWSTR message);

namespace vt {

// Gives the calling thread an alternate signal stack (once per thread).
void PrepareThreadForCrashes();

// A command resolved and converted in advance, so a crash filter can start it
// with async-signal-safe calls only. The child gets the raw command line like
// any CreateProcessW child, no descriptors but 0-2, and default signal
// handling; nothing waits for it.
class PreparedCommand {
public:
    PreparedCommand() = default;
    // Splits and resolves like CreateProcessW; false (last error set) when the
    // program cannot be found.
    bool Prepare(const std::wstring& command_line);
    bool ready() const { return !program_.empty(); }
    // Async-signal-safe. Returns the child's pid, or -1.
    int Start() const;

private:
    std::string program_;
    std::vector<std::string> strings_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// "%4d%02d%02d_%02d%02d%02d" of the local time, computed without locks from
// the UTC offset noted at the last call of PrepareCrashClock (called by
// SetUnhandledExceptionFilter). Writes 15 characters and a terminating 0.
void FormatCrashStamp(wchar_t out[16]);
void PrepareCrashClock();

// Async-signal-safe helpers for crash code.
// UTF-8 of a wide string with '\' turned into '/', into `out` (always
// terminated); false when it does not fit.
bool WideToNativePathNoAlloc(const wchar_t* in, char* out, size_t out_size);

}  // namespace vt
