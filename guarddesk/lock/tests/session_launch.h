// Starts a desktop entry as a freedesktop session starts its autostart
// entries (GLib's desktop-entry launcher, which the desktops' session managers
// use) and waits for the started program. Kept apart from the platform's
// headers, whose Windows names GLib's would meet.
#pragma once

#include <string>

namespace locktest {

// The started program's exit status (as waitpid gives it), or -1 with
// `error` set when the entry is not valid or could not be started.
int LaunchDesktopEntry(const std::string& path, std::string* error);

}  // namespace locktest
