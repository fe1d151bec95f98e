#include "dozedurodar/frame_helpers.h"

#include <string>

namespace Vantor::Hub {

void SetRoundedRegion(HWND hwnd, DuiLib::CPaintManagerUI& manager) {
    const SIZE corner = manager.GetRoundCorner();
    if ((corner.cx == 0 && corner.cy == 0) || IsIconic(hwnd))
        return;
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    OffsetRect(&rc, -rc.left, -rc.top);
    rc.right += 1;
    rc.bottom += 1;
    HRGN region = CreateRoundRectRgn(rc.left, rc.top, rc.right, rc.bottom, corner.cx, corner.cy);
    SetWindowRgn(hwnd, region, TRUE);
    DeleteObject(region);
}

LRESULT CaptionHitTest(HWND hwnd, DuiLib::CPaintManagerUI& manager, LPARAM lParam,
                       std::initializer_list<const wchar_t*> clickable) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(hwnd, &pt);
    RECT client{};
    GetClientRect(hwnd, &client);
    const RECT caption = manager.GetCaptionRect();
    if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
        pt.y >= caption.top && pt.y < caption.bottom) {
        DuiLib::CControlUI* control = manager.FindControl(pt);
        if (control != nullptr) {
            const std::wstring cls = control->GetClass();
            for (const wchar_t* name : clickable) {
                if (cls == name)
                    return HTCLIENT;
            }
            return HTCAPTION;
        }
    }
    return HTCLIENT;
}

}  // namespace Vantor::Hub
