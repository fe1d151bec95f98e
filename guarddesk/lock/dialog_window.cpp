#include "guarddesk/lock/dialog_window.h"

namespace guarddesk {
namespace {

bool IsOneOf(LPCTSTR cls, std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* name : names) {
        if (DuiLib::CDuiString(cls) == name)
            return true;
    }
    return false;
}

LRESULT CaptionHitTest(DuiLib::CPaintManagerUI& manager, HWND window, LPARAM lParam,
                       std::initializer_list<const wchar_t*> clickable) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(window, &pt);
    RECT client{};
    GetClientRect(window, &client);
    const RECT& caption = manager.GetCaptionRect();
    if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
        pt.y >= caption.top && pt.y < caption.bottom) {
        DuiLib::CControlUI* control = manager.FindControl(pt);
        if (control && !IsOneOf(control->GetClass(), clickable))
            return HTCAPTION;
    }
    return HTCLIENT;
}

}  // namespace

void DropCaption(HWND window) {
    LONG style = GetWindowLongW(window, GWL_STYLE);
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
            *result = CaptionHitTest(manager, window, lParam, clickable);
            return true;
        case WM_NCACTIVATE:
            if (IsIconic(window))
                return false;
            *result = wParam == 0 ? TRUE : FALSE;
            return true;
        default:
            return false;
    }
}

}  // namespace guarddesk
