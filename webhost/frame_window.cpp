#include "webhost/frame_window.h"

#include <string>

namespace Vantor::web {

RECT InsetClientRect(HWND window, int left, int top, int right, int bottom) {
    RECT client{};
    GetClientRect(window, &client);
    return RECT{client.left + left, client.top + top, client.right - right, client.bottom - bottom};
}

LRESULT FramelessHitTest(DuiLib::CPaintManagerUI& manager, HWND window, LPARAM lParam,
                         bool sizeBorders, bool optionsAreButtons) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(window, &pt);
    RECT client{};
    GetClientRect(window, &client);
    if (sizeBorders && !IsZoomed(window)) {
        RECT box = manager.GetSizeBox();
        bool top = pt.y < client.top + box.top;
        bool bottom = pt.y >= client.bottom - box.bottom;
        bool left = pt.x < client.left + box.left;
        bool right = pt.x >= client.right - box.right;
        if (top)
            return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        if (bottom)
            return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
    }
    RECT caption = manager.GetCaptionRect();
    if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
        pt.y >= caption.top && pt.y < caption.bottom) {
        DuiLib::CControlUI* control = manager.FindControl(pt);
        if (control) {
            std::wstring cls = control->GetClass();
            if (cls != L"ButtonUI" && !(optionsAreButtons && cls == L"OptionUI"))
                return HTCAPTION;
        }
    }
    return HTCLIENT;
}

void ApplyRoundRegion(HWND window, const RECT& rect, int cornerWidth, int cornerHeight) {
    HRGN region = CreateRoundRectRgn(rect.left, rect.top, rect.right + 1, rect.bottom + 1,
                                     cornerWidth, cornerHeight);
    SetWindowRgn(window, region, TRUE);
    DeleteObject(region);
}

}  // namespace Vantor::web
