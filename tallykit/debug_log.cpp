#include "tallykit/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/core/debug_output.h"
#include "platform/core/paths.h"
#include "platform/core/printf.h"
#include "platform/core/sysinfo.h"
#include "platform/core/text.h"

namespace tallykit {

namespace {

// The test override, kept in a plain array: the detach line is written after
// the library's own static objects may have been destroyed.
std::mutex gOverrideMutex;
char gOverrideFolder[4096];

// The program's folder as a native path. Read here rather than through the
// platform's module table: the attach line is written while the loader holds
// that table's lock.
std::string ProgramFolder() {
    {
        std::lock_guard lock(gOverrideMutex);
        if (gOverrideFolder[0])
            return gOverrideFolder;
    }
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

// Appends the line and CR LF in one write, so lines of concurrent writers (threads
// or processes) stay whole. Only while the log folder exists; it is never made
// here. Plain C library calls only, so the detach line can use it too.
void AppendToDailyFile(const SYSTEMTIME& local, std::string line) {
    std::string folder = ProgramFolder() + "/log";
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    std::string path = folder + "/" + DailyLogFileName(local);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    line += "\r\n";
    ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

struct LineStart {
    SYSTEMTIME local;
    std::string prefix;
};

LineStart BeginLine(const LogSite& site) {
    LineStart start{};
    GetLocalTime(&start.local);
    start.prefix = FormatLogPrefix(start.local, GetCurrentProcessId(), GetCurrentThreadId(),
                                   site.file, site.line);
    return start;
}

}  // namespace

std::string LogSourceName(const char* path) {
    std::string_view text = path ? path : "";
    std::size_t cut = text.rfind('\\');
    if (cut == std::string_view::npos)
        cut = text.rfind('/');
    if (cut != std::string_view::npos)
        text.remove_prefix(cut + 1);
    return std::string(text.substr(0, 63));
}

std::string FormatLogPrefix(const SYSTEMTIME& local, DWORD pid, DWORD tid, const char* file,
                            int line) {
    std::string name = LogSourceName(file);
    char buffer[kMaxLogPrefix + 1];
    std::snprintf(buffer, sizeof buffer, "%02d-%02d %02d:%02d%02d.%03d [%u|%u]: %s %d ",
                  local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  local.wMilliseconds, static_cast<unsigned>(pid), static_cast<unsigned>(tid),
                  name.c_str(), line);
    return buffer;
}

std::string DailyLogFileName(const SYSTEMTIME& local) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "log%04d_%02d_%02d.txt", local.wYear, local.wMonth,
                  local.wDay);
    return buffer;
}

void SetDebugLogProgramFolderForTesting(const std::wstring& folder) {
    std::string native = vt::NativePath(folder);
    std::lock_guard lock(gOverrideMutex);
    std::snprintf(gOverrideFolder, sizeof gOverrideFolder, "%s", native.c_str());
}

void DebugLogAtExit(LogSite site, const char* message) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A pure conversion: it needs none of the clock's objects.
    const SYSTEMTIME t =
        vt::SystemTimeFromUnixMicros(int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1'000, true);
    std::string line = FormatLogPrefix(t, static_cast<DWORD>(::getpid()),
                                       static_cast<DWORD>(::gettid()), site.file, site.line) +
                       message;
    AppendToDailyFile(t, std::move(line));
}

}  // namespace tallykit

void DebugLogW(LogSite site, const wchar_t* format, ...) {
    tallykit::LineStart start = tallykit::BeginLine(site);
    std::wstring line = vt::AnsiToWideString(start.prefix);
    if (format) {
        va_list args;
        va_start(args, format);
        line += vt::VFormatW(format, args);
        va_end(args);
    }
    if (line.size() > tallykit::kMaxLogLine)
        line.resize(tallykit::kMaxLogLine);
    OutputDebugStringW(line.c_str());
    tallykit::AppendToDailyFile(start.local, vt::WideToAnsiString(line));
}

void DebugLogA(LogSite site, const char* format, ...) {
    tallykit::LineStart start = tallykit::BeginLine(site);
    std::string line = std::move(start.prefix);
    if (format) {
        va_list args;
        va_start(args, format);
        line += vt::VFormatA(format, args);
        va_end(args);
    }
    if (line.size() > tallykit::kMaxLogLine)
        line.resize(tallykit::kMaxLogLine);
    OutputDebugStringA(line.c_str());
    tallykit::AppendToDailyFile(start.local, std::move(line));
}
