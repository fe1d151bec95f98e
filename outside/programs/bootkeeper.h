// bootkeeper's work: the start-up program that guarddesk registers while the
// desk is locked (the Run value "ZoroRivo" and the session's autostart entry),
// so that the child comes back to the safe desktop.
//
//  - One per session: a second one ends at once (it owns the named mutex
//    "Local\ZoroRivo.bootkeeper" while it runs).
//  - It works in its own folder, and so do the programs it starts.
//  - At logon, when a lock is on record (the lock's sealed second record in
//    the registry, "islock" = "true" in sysdata.ini with an end time not yet
//    passed, or "lockforever" = "1" in the installation's config.ini) and no
//    desk runs, it starts the desk from its own installation: "shiftgate.exe
//    start" beside it, which makes the separate desktop and starts guarddesk
//    there ("guarddesk.exe" itself when shiftgate cannot be started).
//  - While the desk is locked it owns "Local\ZoroRivo.locked"
//    (guarddesk/lock/lock_watch.h), which bootkeeper looks at four times a
//    second. Abandoned means the desk ended without lifting the lock (SIGKILL,
//    a crash): the desk is started again at once, locked by its own record;
//    one that keeps ending within half a minute of its start is started after
//    2, 4, ... up to 60 seconds. Released means the lock was lifted: bootkeeper
//    ends and starts nothing. A desk it started that has not locked within a
//    minute (its lock had run out) lets it end as well.
//  - It belongs to the X session it was started in (when DISPLAY is set): it
//    keeps a connection of its own and ends when that connection ends, so no
//    desk is started after the session is over.
//
// It writes what it decides as debug output ("bootkeeper: ..." lines, see
// VT_DEBUG_OUTPUT). The return value is its exit code.
#pragma once

#include <string>

// `folder` is the program's own folder, ending with a slash.
int RunBootkeeper(const std::string& folder);
