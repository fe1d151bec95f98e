/*
 * Gives the web windows their frameless frame: sizing and caption hit tests from the skin, a
 * rounded window region, and the window procedure that CWebFrameBase shares. HandleMessage offers
 * each message first to the subclass's OnFrameMessage. It then handles a few frame messages
 * itself, passes the rest to the paint manager and finally to CWindowWnd. LoadSkin binds manager_
 * to the window, and the hit test and the region read the skin's size box and corners from
 * manager_.
 */
#include "webhost/frame_window.h"

#include <string>

#include "platform/proc/process.h"

namespace Vantor::web {

RECT InsetClientRect(HWND window, int left, int top, int right, int bottom) {
    RECT client{};
    GetClientRect(window, &client);
    // Each margin moves its own side inward: a 200x100 client area with margins 10, 20, 10, 0
    // gives {10, 20, 190, 100}.
    return RECT{client.left + left, client.top + top, client.right - right, client.bottom - bottom};
}

LRESULT FramelessHitTest(DuiLib::CPaintManagerUI& manager, HWND window, LPARAM lParam,
                         bool sizeBorders, bool optionsAreButtons) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(window, &pt);
    RECT client{};
    GetClientRect(window, &client);
    // A maximized window gets no sizing borders, so a point at the screen edge falls through to
    // the caption test.
    if (sizeBorders && !IsZoomed(window)) {
        RECT box = manager.GetSizeBox();
        // The top and bottom tests are checked before left and right, so corners give the diagonal
        // codes: with a size box of 4 on each side, the point (2,1) is both top and left and gives
        // HTTOPLEFT.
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
    // The class list names the controls that stay clickable inside the caption rectangle; adding
    // OptionUI keeps options from dragging the window.
    if (optionsAreButtons)
        return DuiLib::CaptionHitTest(window, manager, lParam, {L"ButtonUI", L"OptionUI"});
    return DuiLib::CaptionHitTest(window, manager, lParam, {L"ButtonUI"});
}

void ApplyRoundRegion(HWND window, const RECT& rect, int cornerWidth, int cornerHeight) {
    vt::SetRoundRegion(window, rect, SIZE{cornerWidth, cornerHeight});
}

void OpenInDefaultBrowser(const std::wstring& url) {
    // Returns without waiting for the browser, and the result of ShellExecuteW is not checked.
    ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CWebFrameBase::LoadSkin(const wchar_t* skinFile, bool dropCaption) {
    // Clearing WS_CAPTION removes the system caption, and the clip styles keep the skin's painting
    // off child windows such as the browser's.
    if (dropCaption) {
        LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
        SetWindowLongW(m_hWnd, GWL_STYLE,
                       (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    }
    manager_.Init(m_hWnd);
    DuiLib::CDialogBuilder builder;
    // If the skin cannot be built, the manager has no root, but it still takes this window as its
    // notifier.
    if (DuiLib::CControlUI* root = builder.Create(skinFile, 0u, nullptr, &manager_))
        manager_.AttachDialog(root);
    manager_.AddNotifier(this);
}

bool CWebFrameBase::CaptionButtonClicked(const std::wstring& name) {
    // Zero stands for "no such button" because none of the three system commands is zero.
    WPARAM command = name == L"minbtn"       ? SC_MINIMIZE
                     : name == L"maxbtn"     ? SC_MAXIMIZE
                     : name == L"restorebtn" ? SC_RESTORE
                                             : 0;
    if (command == 0)
        return false;
    // WM_SYSCOMMAND lets the default window handling minimize, maximize or restore, as the system
    // menu would.
    SendMessage(WM_SYSCOMMAND, command, 0);
    return true;
}

void CWebFrameBase::ApplyRegion() {
    // Without skin corners, the region is the client rectangle with the shape's fixed corner size.
    if (!shape_.skinCorners) {
        ApplyRoundRegion(m_hWnd, InsetClientRect(m_hWnd, 0, 0, 0, 0), shape_.corner.cx,
                         shape_.corner.cy);
        return;
    }
    SIZE corner = manager_.GetRoundCorner();
    // A skin without round corners leaves whatever region the window already has.
    if (corner.cx == 0 && corner.cy == 0)
        return;
    RECT window{};
    GetWindowRect(m_hWnd, &window);
    // Regions are in window coordinates, so the window rectangle is moved to the origin, for
    // example {100,50,400,350} becomes {0,0,300,300}.
    ApplyRoundRegion(m_hWnd, RECT{0, 0, window.right - window.left, window.bottom - window.top},
                     corner.cx, corner.cy);
}

LRESULT CWebFrameBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The subclass sees each message first; returning true skips everything below, including the
    // paint manager and the default handling.
    if (OnFrameMessage(uMsg, wParam, lParam, result))
        return result;
    switch (uMsg) {
        case WM_CREATE:
            return OnCreate();
        case WM_DESTROY:
            // After PostQuitMessage the message breaks out, so the manager and CWindowWnd still
            // see WM_DESTROY.
            if (shape_.quitOnDestroy)
                PostQuitMessage(0);
            break;
        case WM_SIZE:
            // While minimized, the region and the resize hook are skipped, so a restore finds the
            // region of the last real size.
            if (wParam != SIZE_MINIMIZED) {
                ApplyRegion();
                OnResized();
            }
            break;
        case WM_NCCALCSIZE:
        // Returning 0 for WM_NCCALCSIZE makes the whole window the client area, and returning 0
        // for WM_NCPAINT draws no non-client frame.
        case WM_NCPAINT:
            return 0;
        case WM_NCHITTEST:
            return FramelessHitTest(manager_, m_hWnd, lParam, shape_.sizeBorders,
                                    shape_.optionsAreButtons);
        case WM_NCACTIVATE:
            if (IsIconic(m_hWnd))
                break;
            // For a deactivation (wParam 0), TRUE lets it proceed; the system ignores the value
            // for an activation. Neither case reaches the default caption redraw.
            return wParam == 0 ? TRUE : FALSE;
        default:
            break;
    }
    // Any message not ended above goes to the paint manager; when the manager handles it, its
    // result is returned.
    if (manager_.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace Vantor::web
