// The signals that ask a program to end (SIGTERM, SIGHUP, SIGINT) take the
// desk's quit road: each becomes a WM_CLOSE posted to the main window, as a
// close from another program would. So a locked desk shows the unlock window
// and stays; an unlocked one leaves through its leave step (shiftgate "stop",
// the ordinary desktop) and ends with 0. The session's end needs nothing
// more: an unlocked desk leaves, and a locked one ends with the session's X
// connection, its lock kept for the next logon.
//
// The handler does only async-signal-safe work (one byte into a pipe); a
// thread of its own reads the pipe and posts the message. Requests before the
// window exists are kept and posted once it is routed. Signals that end a
// process without asking (SIGKILL) are bootkeeper's to answer (lock_watch.h).
//
// Thread safety: both calls from the program's start, on its main thread.
#pragma once

#include "platform/core/win_types.h"

namespace guarddesk {

// Once, before the main window is made.
void InstallQuitSignals();
// The window the requests go to from now on.
void RouteQuitSignals(HWND window);

}  // namespace guarddesk
