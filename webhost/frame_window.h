// The window chores the web windows' frameless frames share: the browser's rectangle inside the
// client area, the caption and sizing-border hit test from the skin, and the window region.
//
// Thread safety: the window's thread.
#pragma once

#include "platform/duilib/UIlib.h"

namespace Vantor::web {

// The client rectangle moved in by the four margins.
RECT InsetClientRect(HWND window, int left, int top, int right, int bottom);

// WM_NCHITTEST of a frameless frame: with `sizeBorders` (and not maximized) the skin's size-box
// margins give the eight borders; in the skin's caption rectangle HTCAPTION unless the control
// under the point is a button (or, with `optionsAreButtons`, an option); HTCLIENT elsewhere.
LRESULT FramelessHitTest(DuiLib::CPaintManagerUI& manager, HWND window, LPARAM lParam,
                         bool sizeBorders, bool optionsAreButtons);

// A rounded-rectangle window region over `rect` (right and bottom one pixel further out).
void ApplyRoundRegion(HWND window, const RECT& rect, int cornerWidth, int cornerHeight);

}  // namespace Vantor::web
