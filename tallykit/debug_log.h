// The daily debug log of tallykit and the hub client: one stamped line per call
// to the debugger output and, only while a folder "log" exists beside the
// running program (the executable, also when called inside a library), to
// "log\logYYYY_MM_DD.txt" named by the local date, in the ANSI code page with
// CR LF. The logger never creates the folder.
//
// Line: "MM-DD HH:MMSS.mmm [pid|tid]: <file name> <line> " then the message
// (minutes and seconds stand together: the stored format), at most 4095
// characters in all. Formats use the Windows printf dialect (in DebugLogW `%s`
// is wide text); callers pass their own literal formats only.
//
// Thread safety: stateless apart from the test override; any thread may log at
// any time. Each line reaches the file in one append, so lines of concurrent
// writers never interleave. Nothing is reported to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/win_types.h"
#include "platform/proc/clock.h"

struct LogSite {
    const char* file;  // path of the calling source file
    int line;
};

#define DEBUGLOG_SITE (LogSite{__FILE__, __LINE__})

void DebugLogW(LogSite site, const wchar_t* format, ...);
void DebugLogA(LogSite site, const char* format, ...);

namespace tallykit {

constexpr std::size_t kMaxLogLine = 4095;
constexpr std::size_t kMaxLogPrefix = 256;

// The source file's name: after the last '\', else after the last '/', else
// the whole path; at most 63 characters.
std::string LogSourceName(const char* path);
// The line prefix for one reading of the local time.
std::string FormatLogPrefix(const SYSTEMTIME& local, DWORD pid, DWORD tid, const char* file,
                            int line);
// "log%04d_%02d_%02d.txt" of the date.
std::string DailyLogFileName(const SYSTEMTIME& local);

// For the library's unload at process exit, when the platform's objects (clock,
// code pages, debugger output) may already be gone: the line goes to the daily
// file only, timed by the C library.
void DebugLogAtExit(LogSite site, const char* message);

// Tests: the folder taken as the program's folder (empty: the real one).
void SetDebugLogProgramFolderForTesting(const std::wstring& folder);

}  // namespace tallykit
