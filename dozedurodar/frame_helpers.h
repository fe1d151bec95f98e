// Message handling the hub's frameless windows share: the rounded window
// region after a size change (the caption hit test is the UI library's
// CaptionHitTest).
//
// Thread safety: the window thread only.
#pragma once

#include "platform/duilib/UIlib.h"

namespace Vantor::Hub {

// WM_SIZE: a rounded region of the manager's corner size over the window
// (one pixel wider and taller), unless the corner is 0 x 0 or the window iconic.
void SetRoundedRegion(HWND hwnd, DuiLib::CPaintManagerUI& manager);

}  // namespace Vantor::Hub
