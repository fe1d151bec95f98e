// The viewer's crash filter: on a crash it writes a dump named
// "dayline<yyyymmdd_hhmmss>.dmp" into "<appData>\\vantor\\dump" (made when
// missing, one level) and ends the process with "wow! crash address = 0x…".
// Everything the filter needs is prepared when it is installed, since it runs
// in a signal handler.
//
// Thread safety: install once, from the main thread, before other threads start.
#pragma once

#include <string>

namespace dayline {

void InstallCrashFilter(const std::wstring& appDataFolder);

}  // namespace dayline
