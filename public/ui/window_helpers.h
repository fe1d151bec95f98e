// The window helper the suite's DuiLib windows share: keeping a window's
// "maxbtn" and "restorebtn" controls in step with its maximised state.
//
// `HandleSysCommand` is the step a window procedure runs for WM_SYSCOMMAND
// (other than SC_CLOSE, which the windows handle themselves): it lets the
// library's default window handling run the command and, when the maximised
// state changed, shows "restorebtn" and hides "maxbtn" after maximising, the
// reverse after restoring. The buttons are found through the paint manager of
// the window; a window without one, or a skin without those names, is left
// alone. The window object is not touched after the default handling, so a
// command that ends the window is safe.
//
// Thread safety: the window's thread only.
#pragma once

#include "platform/duilib/UIlib.h"

namespace Vantor {

LRESULT HandleSysCommand(DuiLib::CWindowWnd* window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace Vantor
