/*
 * Runs a system command through the base window handling, then switches the max and restore
 * buttons only if the maximised state changed.
 */
#include "public/ui/window_helpers.h"

namespace Vantor {

LRESULT HandleSysCommand(DuiLib::CWindowWnd* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window)
        return 0;
    HWND hwnd = window->GetHWND();
    bool wasZoomed = IsZoomed(hwnd) != FALSE;
    // Calls the base class directly, so a derived override that routes WM_SYSCOMMAND here does not
    // recurse.
    LRESULT result = window->DuiLib::CWindowWnd::HandleMessage(message, wParam, lParam);
    if (!IsWindow(hwnd))
        return result;
    bool zoomed = IsZoomed(hwnd) != FALSE;
    if (zoomed != wasZoomed) {
        if (DuiLib::CPaintManagerUI* manager = DuiLib::CPaintManagerUI::FromWindow(hwnd))
            DuiLib::ShowMaxRestoreButtons(*manager, zoomed);
    }
    return result;
}

}  // namespace Vantor
