// The desktop as the X server sees it, for the window layer's questions on a
// display (platform/user/screen.h): the primary monitor (RandR) and the work
// area its panels leave (_NET_WORKAREA), the pointer, the window on top at a
// point, and the idle time (the screen-saver extension). Also whether a
// system tray is there to take icons.
//
// These use a connection of their own, so any thread may ask; the GTK thread
// watches for changes of the screen and the work area and has the window
// layer ask again.
//
// Thread safety: all functions may be called from any thread, except
// WatchDesktop (GTK's thread).
#pragma once

#include "platform/user/user_types.h"

namespace vt::render {

// Gives the window layer the display's answers (done once a display is wanted).
void InstallDesktopQueries();
// Has the window layer ask again when the screen or the work area changes.
void WatchDesktop();

// The X window that shows a top-level window of this process, for finding
// this process's window under a point. `xid` 0 forgets the window.
void MapTopLevel(HWND hwnd, unsigned long xid);

// Whether a program holds the system tray of the display's screen.
bool TrayHostPresent();

}  // namespace vt::render
