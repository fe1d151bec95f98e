// Message boxes on a display: a modal window of the UI library, drawn by the
// renderer, with the caption, icon, text and buttons of the box's type flags,
// owned by the box's owner (disabled meanwhile), returning the button
// pressed. Enter presses the default button; Escape and the window manager's
// close press Cancel where the box has one (OK for an OK box).
//
// Thread safety: a box asked for on another thread than GTK's is shown by
// GTK's thread while the asking thread waits.
#pragma once

#include <optional>

#include "platform/user/message_box.h"

namespace vt::render {

// Shows the box; nothing when no display can show it.
std::optional<int> ShowMessageBoxWindow(const vt::MessageBoxCall& call);

// The window class of the boxes (for tests finding them).
inline constexpr const wchar_t* kMessageBoxClass = L"VtMessageBox";

}  // namespace vt::render
