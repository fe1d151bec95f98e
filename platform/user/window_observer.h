// One process-wide observer of the top-level windows of this process, for a
// layer that mirrors them elsewhere (real windows on a display). It hears that
// a window changed (shown, hidden, moved, sized, minimised, maximised,
// restored, retitled) and that it is being destroyed; it reads the rest
// through the ordinary calls (GetWindowRect, IsWindowVisible, IsIconic, ...).
// Child and message-only windows are not reported.
//
// Thread safety: the observer is called on the thread that made the change,
// with no lock of this layer held; it may call back into the layer.
#pragma once

#include <functional>

#include "platform/user/user_types.h"

namespace vt {

enum class WindowChange { kChanged, kDestroyed };

using WindowObserver = std::function<void(HWND hwnd, WindowChange change)>;

// Installs the observer (an empty one removes it).
void SetWindowObserver(WindowObserver observer);

}  // namespace vt
