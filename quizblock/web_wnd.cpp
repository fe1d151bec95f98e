#include "quizblock/web_wnd.h"

using namespace DuiLib;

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

LRESULT CWebWnd::OnNcHitTest(LPARAM lParam) {
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ScreenToClient(m_hWnd, &pt);
    const RECT caption = paintManager_.GetCaptionRect();
    if (pt.x >= caption.left && pt.x < caption.right && pt.y >= caption.top &&
        pt.y < caption.bottom) {
        CControlUI* control = paintManager_.FindControl(pt);
        if (control != nullptr && std::wstring(control->GetClass()) != L"ButtonUI")
            return HTCAPTION;
    }
    return HTCLIENT;
}

LRESULT CWebWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE: {
            LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
            SetWindowLongW(m_hWnd, GWL_STYLE,
                           (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
            paintManager_.Init(m_hWnd);
            CDialogBuilder builder;
            CControlUI* root =
                builder.Create(L"xml\\webwnd.xml", static_cast<UINT>(0), nullptr, &paintManager_);
            paintManager_.AttachDialog(root);
            paintManager_.AddNotifier(this);
            return 0;
        }
        case WM_SIZE:
            if (!IsIconic(m_hWnd)) {
                RECT client{};
                GetClientRect(m_hWnd, &client);
                HRGN region = CreateRectRgn(client.left, client.top, client.right, client.bottom);
                SetWindowRgn(m_hWnd, region, TRUE);
                DeleteObject(region);
            }
            break;
        case WM_NCCALCSIZE:
        case WM_NCPAINT:
            return 0;
        case WM_NCHITTEST:
            return OnNcHitTest(lParam);
        case WM_NCACTIVATE:
            if (IsIconic(m_hWnd))
                break;
            return wParam == 0 ? TRUE : FALSE;
        default:
            break;
    }
    LRESULT result = 0;
    if (paintManager_.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace Vantor
