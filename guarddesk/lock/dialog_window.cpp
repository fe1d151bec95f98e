/*
 * Gives caption-less DuiLib dialogs their shared window behaviour. DropCaption runs once at
 * WM_CREATE, and AnswerDialogNonClient is asked first for every message. When it answers, the
 * handler returns its result; otherwise the message goes on to the paint manager.
 */
#include "guarddesk/lock/dialog_window.h"

namespace guarddesk {
void DropCaption(HWND window) {
    LONG style = GetWindowLongW(window, GWL_STYLE);
    // WS_CAPTION covers both the border and the dialog-frame bits, so both are cleared. The two
    // clipping bits are added, and all other style bits are kept.
    style = (style & ~static_cast<LONG>(WS_CAPTION)) |
            static_cast<LONG>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    SetWindowLongW(window, GWL_STYLE, style);
}

bool AnswerDialogNonClient(DuiLib::CPaintManagerUI& manager, HWND window, UINT message,
                           WPARAM wParam, LPARAM lParam,
                           std::initializer_list<const wchar_t*> clickable, LRESULT* result) {
    switch (message) {
        case WM_NCCALCSIZE:
        case WM_NCPAINT:
            *result = 0;
            return true;
        case WM_NCHITTEST:
            *result = DuiLib::CaptionHitTest(window, manager, lParam, clickable);
            return true;
        case WM_NCACTIVATE:
            // A minimised window gets no answer here, so its caller handles the message as usual.
            if (IsIconic(window))
                return false;
            *result = wParam == 0 ? TRUE : FALSE;
            return true;
        default:
            return false;
    }
}

}  // namespace guarddesk
