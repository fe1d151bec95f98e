// Message handling the hub's frameless windows share: the rounded window
// region after a size change and the caption hit test.
//
// Thread safety: the window thread only.
#pragma once

#include <initializer_list>

#include "platform/duilib/UIlib.h"

namespace Vantor::Hub {

// WM_SIZE: a rounded region of the manager's corner size over the window
// (one pixel wider and taller), unless the corner is 0 x 0 or the window iconic.
void SetRoundedRegion(HWND hwnd, DuiLib::CPaintManagerUI& manager);
// WM_NCHITTEST: HTCAPTION inside the caption rectangle over a control whose
// class is none of `clickable`; HTCLIENT elsewhere.
LRESULT CaptionHitTest(HWND hwnd, DuiLib::CPaintManagerUI& manager, LPARAM lParam,
                       std::initializer_list<const wchar_t*> clickable);

}  // namespace Vantor::Hub
