// One process-wide observer of the top-level windows of this process, for a
// layer that mirrors them elsewhere (real windows on a display). It hears that
// a window changed (shown, hidden, moved, sized, minimised, maximised,
// restored, retitled), that the program moved it in the z-order or made it the
// foreground window, and that it is being destroyed; it reads the rest through
// the ordinary calls (GetWindowRect, IsWindowVisible, IsIconic, StackedAfter,
// ...). Child and message-only windows are not reported.
//
// Thread safety: the observer is called on the thread that made the change,
// with no lock of this layer held; it may call back into the layer.
#pragma once

#include <functional>

#include "platform/user/user_types.h"

namespace vt {

enum class WindowChange {
    kChanged,
    // SetWindowPos (BringWindowToTop ...) gave it another place in the z-order: StackedAfter
    // says which. A window that keeps its place (it answers WM_WINDOWPOSCHANGING with
    // SWP_NOZORDER) is never reported so.
    kStacked,
    // SetForegroundWindow chose it, or it took the activation back from a window it owned that
    // was destroyed (a modal box that closed).
    kForeground,
    kDestroyed,
};

using WindowObserver = std::function<void(HWND hwnd, WindowChange change)>;

// Installs the observer (an empty one removes it).
void SetWindowObserver(WindowObserver observer);

// Where the program last put a top-level window in the z-order: HWND_TOP, HWND_BOTTOM,
// HWND_TOPMOST, HWND_NOTOPMOST or the window it was placed after (null: never moved).
HWND StackedAfter(HWND hwnd);

// Whether a window keeps its place in the z-order: asked as activation asks it (a move to the
// top, WM_WINDOWPOSCHANGING), it answers with SWP_NOZORDER. The window is not moved.
bool KeepsItsPlace(HWND hwnd);

}  // namespace vt
