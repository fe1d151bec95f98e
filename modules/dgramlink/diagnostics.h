// The component's two diagnostic outputs: the console (the process's standard output, as the
// component prints its traffic) and the process-wide debug log file.
//
// Console: `ConsoleWrite` goes to stdout unless a test installed a capture (`SetConsoleSink`).
// Debug log: a line is "yyyy-mm-dd hh:mm:ss " (local time of the platform clock) + message,
// at most 2048 characters, written and flushed under one process-wide lock. The file is open
// while at least one component holds it (`AcquireLog`/`ReleaseLog` count the holders), so a
// component going away never closes the file under another one. The path is the setting
// VT_DGRAMLINK_LOG; unset, it is "d:\mirodel.log" with drive D: mapped through VT_DRIVE_D (a
// folder); a path that maps to nothing means no log, as on a machine without that drive.
// Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dgramlink {

void ConsoleWrite(std::string_view text);
// Installs a capture (empty restores stdout); returns the previous one.
std::function<void(std::string_view)> SetConsoleSink(std::function<void(std::string_view)> sink);

// "X:\rest" -> "<VT_DRIVE_X>/rest", "" when the drive has no mapping; other paths unchanged.
std::string MapDrivePath(std::string_view windowsPath);
// The native path of the debug log, "" for none.
std::string LogPath();

void AcquireLog();
void ReleaseLog();
void LogLine(std::string_view message);

}  // namespace dgramlink
