// Real windows on a display: each top-level window of the suite gets a GTK 3
// window when a display is there and VT_REAL_WINDOWS=1 allows it. The GTK
// window follows the window's position, size, visibility, title, minimised and
// maximised state and opacity; the UI library's paints land in it; mouse,
// wheel, keyboard and text input from X come back as the platform's window
// messages, posted to the same window procedure the headless tests drive.
//
// GTK runs on the first thread that shows a window once the setting is on;
// that thread's message loop runs GLib's main context (glib_loop.h). Windows of
// other threads stay headless.
//
// Thread safety: the window-layer notifications may come from any thread; the
// GTK side runs on its thread only.
#pragma once

#include <functional>

#include "platform/duilib/UIlib.h"

typedef struct _GtkWidget GtkWidget;

namespace vt::render {

// Starts GTK on the calling thread and follows the top-level windows from now
// on; false when no display can be opened. Idempotent.
bool StartDisplay();
// Whether real windows are on (StartDisplay succeeded).
bool DisplayStarted();
// Whether the setting asks for real windows (VT_REAL_WINDOWS=1) and a display is named.
bool DisplayWanted();

// The GTK container of views that live inside the top-level window `hwnd` (the browser
// control's page): a GtkLayout over the client area, whose children are placed in client
// coordinates and move, hide, minimise, fade, stack and close with the window. A click on a
// child gives it the keyboard; a click on the window's own area takes it back. Made on first
// use, also before the window is shown (real windows start if the setting asks for them); null
// when the window gets no real window (no display, another thread, a child window). GTK's
// thread only.
GtkWidget* DisplayEmbedLayer(HWND hwnd);

// Draws of the window's GTK window that reached the screen; -1 when it has
// none (for tests waiting for a window to appear). GTK's thread only.
int DisplayFrames(HWND hwnd);

// Runs `work` on GTK's thread once no shown window of it still waits for its first frame on
// the screen: at once when none does, else after that frame (at the latest two seconds later).
// What a program does right after showing its window, such as adding its tray icon, so comes
// after the window instead of before it. Calls keep their order. GTK's thread only.
void AfterFirstFrames(std::function<void()> work);

// The renderer's hook: paints the tree into the window's GTK surface when the
// window has one.
void PaintOnDisplay(DuiLib::CPaintManagerUI& manager, HWND hwnd, const RECT& rcPaint);

}  // namespace vt::render
