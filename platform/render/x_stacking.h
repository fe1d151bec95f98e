// How the windows of this process stack among the desktop's other windows and take the
// keyboard, as the window layer's calls ask it, through what window managers honour (EWMH):
//
// - A move in the z-order (SetWindowPos with HWND_TOP, HWND_BOTTOM, HWND_TOPMOST,
//   HWND_NOTOPMOST or after a window; BringWindowToTop) is a restack request, sent as a pager
//   sends it (_NET_RESTACK_WINDOW); SetForegroundWindow is an activation (_NET_ACTIVE_WINDOW,
//   as a pager, with a real timestamp) and a raise, which a window that takes no keyboard
//   focus needs as well. Without a window manager the X server restacks the window itself.
// - A window that keeps its place (it answers a move to the top with SWP_NOZORDER, as the safe
//   desktop does) is put below the others: in the window manager's bottom layer
//   (_NET_WM_STATE_BELOW), or, when it covers the screen, as the desktop
//   (_NET_WM_WINDOW_TYPE_DESKTOP). Window managers lift an undecorated window that covers the
//   screen into their full-screen layer while it has the focus, above every other window, and
//   no restack request takes it below them there; only the desktop's layer stays below.
// - Every program this process starts gets a startup notification (DESKTOP_STARTUP_ID, with the
//   time of the user's last input): a program that reads it shows its first window as one the
//   user asked for. Whether it reads it or not, the first window that the program (or one it
//   started) shows is brought above the others and, when it takes the keyboard, activated.
// - Once the process shows a desk (a window that keeps its place and covers the screen), no
//   workspace of the window manager may leave it or its user's programs behind: its windows and
//   the windows of every program it started are kept on every workspace (_NET_WM_DESKTOP
//   0xFFFFFFFF, asked as a pager asks it), looked at again whenever the client list, the current
//   workspace or the active window changes; the desktop is never shown in their place
//   (_NET_SHOWING_DESKTOP is withdrawn); and a window brought forward comes to the current
//   workspace first.
//
// Thread safety: StackWindow, ActivateWindow and LaunchedWindowsMayHaveAppeared run on GTK's
// thread; NoteUserTime and UserTime on any; the start watch hears starts on any thread.
#pragma once

#include "platform/user/user_types.h"

typedef struct _GtkWidget GtkWidget;

namespace vt::render {

// The time of the user's last key press or button press on a window of this process (X server
// time; 0 before the first).
void NoteUserTime(unsigned long time);

// Before a window is first mapped: a window that keeps its place goes below the others (see
// above). GTK's thread.
void PlaceBeforeMapping(HWND hwnd, GtkWidget* widget);

// The program moved the window `hwnd` (shown as the X window `xid`) in the z-order: the window
// manager is asked to restack it where vt::StackedAfter says. `sibling` is the X window of the
// window it was put after, when that is one of this process's shown windows (0 otherwise).
void StackWindow(unsigned long xid, HWND hwnd, unsigned long sibling);

// The program made the window the foreground window: activated (its place was asked for by
// the move to the top that came with it, unless it keeps its place).
void ActivateWindow(unsigned long xid);

// Brings a window of another program above the others and, when it takes the keyboard,
// activates it, as a pager would, with a real timestamp (`time`, else the server's time).
void BringForward(unsigned long xid, unsigned long time = 0);

// Starts announcing the programs this process starts and bringing forward their first windows.
void WatchProgramStarts();

// Whether this process shows a desk (see above).
bool ShowsDesk();

// In a process that shows a desk: each window of it and of the programs it started that is not on
// every workspace is asked there, and a desktop the window manager shows in their place is
// withdrawn. Runs after the client list, the current workspace or the active window changed.
// GTK's thread.
void HoldTheWorkspaces();

// Shows the window `xid` again where the user is, after a window manager hid it (iconified it,
// moved it to another workspace, or hid it to show the desktop): on every workspace in a process
// that shows a desk, else on the current one; mapped again, and, when `activate`, brought above
// the others with the keys (`time` as for BringForward).
void ShowAgain(unsigned long xid, bool activate, unsigned long time = 0);

// The window manager's client list changed: the first window of a program this process started
// is brought forward. GTK's thread.
void LaunchedWindowsMayHaveAppeared();

}  // namespace vt::render
