/*
 * Routes the component's console text to stdout or to an installed capture, maps Windows
 * drive-letter paths to native folders through environment settings, and keeps one process-wide
 * debug log file shared by a count of holders. ConsoleWrite and SetConsoleSink share one mutex, so
 * swapping the capture never races a write. AcquireLog resolves the path and opens the file only
 * for the first holder, and ReleaseLog closes it for the last. LogLine writes under the same lock
 * and drops its line when no file is open, so a settings change is seen only once every holder has
 * released.
 */
#include "modules/dgramlink/diagnostics.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/core/paths.h"
#include "platform/proc/clock.h"

namespace dgramlink {
namespace {

constexpr char kDefaultLogPath[] = "d:\\mirodel.log";
constexpr size_t kMaxLogLine = 2048;

// Function-local statics are built on first use, so the mutex and sink exist before any caller
// reaches them, whatever the static initialization order.
std::mutex& ConsoleMutex() {
    static std::mutex m;
    return m;
}
std::function<void(std::string_view)>& ConsoleSink() {
    static std::function<void(std::string_view)> sink;
    return sink;
}

struct LogState {
    std::mutex mutex;
    FILE* file = nullptr;
    int holders = 0;
};
LogState& Log() {
    static LogState state;
    return state;
}

}  // namespace

void ConsoleWrite(std::string_view text) {
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    if (ConsoleSink()) {
        ConsoleSink()(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::function<void(std::string_view)> SetConsoleSink(std::function<void(std::string_view)> sink) {
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    // The old capture is handed back so a caller can put it back later, as the test fixture does
    // in TearDown.
    auto previous = std::move(ConsoleSink());
    ConsoleSink() = std::move(sink);
    return previous;
}

std::string MapDrivePath(std::string_view path) {
    // Only a letter followed by ':' counts as a drive path; anything else goes straight to
    // NativePath.
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
        return vt::NativePath(path);
    std::string variable = "VT_DRIVE_";
    variable += static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    const char* folder = std::getenv(variable.c_str());
    // An unset or empty drive setting yields "", which LogPath's callers treat as no log.
    if (folder == nullptr || *folder == '\0')
        return {};
    std::string rest(path.substr(2));
    // With VT_DRIVE_D=/tmp/vt-drive-d, "D:mirodel.log" gets a '/' inserted, and both it and
    // "d:\mirodel.log" end as /tmp/vt-drive-d/mirodel.log, as the tests check.
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/'))
        rest.insert(rest.begin(), '/');
    return vt::NativePath(std::string(folder) + rest);
}

std::string LogPath() {
    if (const char* setting = std::getenv("VT_DGRAMLINK_LOG"))
        return *setting == '\0' ? std::string() : MapDrivePath(setting);
    return MapDrivePath(kDefaultLogPath);
}

void AcquireLog() {
    LogState& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    // Post-increment: only the 0 to 1 transition opens the file, and later holders share it.
    if (log.holders++ == 0) {
        std::string path = LogPath();
        // A failed fopen leaves file null while the holder stays counted, so LogLine drops lines
        // until every holder releases and one acquires again.
        log.file = path.empty() ? nullptr : std::fopen(path.c_str(), "a+");
    }
}

void ReleaseLog() {
    LogState& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    // The holders > 0 guard makes an unmatched release a no-op instead of driving the count
    // negative.
    if (log.holders > 0 && --log.holders == 0 && log.file != nullptr) {
        std::fclose(log.file);
        log.file = nullptr;
    }
}

void LogLine(std::string_view message) {
    LogState& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (log.file == nullptr)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    std::string line = stamp;
    line.append(message);
    // The limit covers the 20-character stamp as well, so at most 2028 message characters survive;
    // the newline is added after the cut, giving at most 2049 bytes.
    if (line.size() > kMaxLogLine)
        line.resize(kMaxLogLine);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), log.file);
    // Flushing each line lets another reader see it without the file being closed.
    std::fflush(log.file);
}

}  // namespace dgramlink
