/*
 * Creates the pop-up web window as a top-level tool window, reparents it under the host and shows
 * it at the given rectangle; OnCreate loads its skin.
 */
#include "quizblock/web_wnd.h"

namespace Vantor {

HWND CWebWnd::CreateOver(HWND parent, const RECT& rect) {
    if (Create(parent, nullptr, WS_POPUP, WS_EX_TOOLWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
               CW_USEDEFAULT, CW_USEDEFAULT) == nullptr)
        return nullptr;
    SetParent(m_hWnd, parent);
    SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_SHOWWINDOW);
    ::ShowWindow(m_hWnd, SW_SHOW);
    return m_hWnd;
}

LRESULT CWebWnd::OnCreate() {
    LoadSkin(L"xml\\webwnd.xml");
    return 0;
}

}  // namespace Vantor
