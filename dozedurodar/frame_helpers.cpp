/*
 * Gives a frameless window rounded corners by setting a round-rect region built from the window's
 * size and the paint manager's corner size.
 */
#include "dozedurodar/frame_helpers.h"

namespace Vantor::Hub {

void SetRoundedRegion(HWND hwnd, DuiLib::CPaintManagerUI& manager) {
    const SIZE corner = manager.GetRoundCorner();
    if ((corner.cx == 0 && corner.cy == 0) || IsIconic(hwnd))
        return;
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    // Moves the rectangle to the origin, so a window at 100,50-500,350 gives a 401 x 301 region at
    // 0,0.
    OffsetRect(&rc, -rc.left, -rc.top);
    rc.right += 1;
    rc.bottom += 1;
    HRGN region = CreateRoundRectRgn(rc.left, rc.top, rc.right, rc.bottom, corner.cx, corner.cy);
    SetWindowRgn(hwnd, region, TRUE);
    DeleteObject(region);
}

}  // namespace Vantor::Hub
