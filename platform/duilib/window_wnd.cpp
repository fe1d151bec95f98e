/*
 * Wraps a Win32 window in CWindowWnd and builds on it WindowImplBase, a window without a system
 * caption whose layout a paint manager draws. Create registers the class and passes `this` through
 * CreateWindowExW. __WndProc stores that pointer in the window's user data, so every later message
 * reaches the virtual HandleMessage. Close posts WM_CLOSE carrying a code, which __WndProc records
 * per thread and ShowModal collects once its own message loop ends. WindowImplBase sends each
 * message through its On… handlers, then HandleCustomMessage, then the paint manager, and finally
 * the saved window procedure.
 */
#include "platform/duilib/window_wnd.h"

#include <cwchar>
#include <map>
#include <set>

namespace DuiLib {

namespace {

// Windows' number for "class already registered".
constexpr DWORD kClassAlreadyExists = 1410;

// Per thread, like the windows: the close codes not yet taken by ShowModal.
thread_local std::map<HWND, UINT> t_closeCodes;
// Windows inside ShowModal: their code must outlive the window.
thread_local std::set<HWND> t_modal;

}  // namespace

// Returns the recorded code and erases it, so each code is read at most once. A handle with no
// entry gives 0.
UINT CWindowWnd::TakeCloseCode(HWND hWnd) {
    auto it = t_closeCodes.find(hWnd);
    if (it == t_closeCodes.end())
        return 0;
    UINT code = it->second;
    t_closeCodes.erase(it);
    return code;
}

bool CWindowWnd::RegisterWindowClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = GetClassStyle();
    wc.lpfnWndProc = CWindowWnd::__WndProc;
    wc.hInstance = CPaintManagerUI::GetInstance();
    wc.lpszClassName = GetWindowClassName();
    ATOM atom = RegisterClassExW(&wc);
    // An already-registered class counts as success, so a second window of the same class can
    // still be created.
    return atom != 0 || GetLastError() == kClassAlreadyExists;
}

bool CWindowWnd::RegisterSuperclass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // A superclass the window layer does not know becomes a plain window class.
    if (GetClassInfoExW(nullptr, GetSuperClassName(), &wc) && wc.lpfnWndProc)
        m_OldWndProc = wc.lpfnWndProc;
    else
        m_OldWndProc = DefWindowProcW;
    // The new class combines the superclass styles with its own, but routes messages to __WndProc.
    // Messages it leaves unhandled reach the saved procedure through CWindowWnd::HandleMessage.
    WNDCLASSEXW own{};
    own.cbSize = sizeof(own);
    own.style = wc.style | GetClassStyle();
    own.lpfnWndProc = CWindowWnd::__WndProc;
    own.hInstance = CPaintManagerUI::GetInstance();
    own.lpszClassName = GetWindowClassName();
    ATOM atom = RegisterClassExW(&own);
    return atom != 0 || GetLastError() == kClassAlreadyExists;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                        const RECT rc, HMENU hMenu) {
    // The rectangle becomes a position and a size: {10,20,110,70} gives x 10, y 20, width 100,
    // height 50.
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                  rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x,
                        int y, int cx, int cy, HMENU hMenu) {
    if (GetSuperClassName() != nullptr && !RegisterSuperclass())
        return nullptr;
    if (GetSuperClassName() == nullptr && !RegisterWindowClass())
        return nullptr;
    // `this` travels as the creation parameter, and __WndProc picks it up at WM_NCCREATE. As a
    // result, WM_CREATE already reaches HandleMessage, with m_hWnd set, before this call returns.
    m_hWnd = CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy,
                             hwndParent, hMenu, CPaintManagerUI::GetInstance(), this);
    return m_hWnd;
}

HWND CWindowWnd::CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle,
                                 DWORD dwExStyle) {
    return Create(hwndParent, pstrWindowName, dwStyle, dwExStyle, 0, 0, 0, 0, nullptr);
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    if (!IsWindow(m_hWnd))
        return;
    ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
    // Kept locally: the object may delete itself when its window ends.
    HWND hwnd = m_hWnd;
    if (!IsWindow(hwnd))
        return 0;
    // Any code left from an earlier close is dropped first. Entering the handle in t_modal keeps
    // __WndProc from erasing the new code when the window is destroyed inside the loop.
    TakeCloseCode(hwnd);
    t_modal.insert(hwnd);
    HWND owner = GetWindow(hwnd, GW_OWNER);
    ::ShowWindow(hwnd, SW_SHOWNORMAL);
    // A disabled owner receives no input, which makes this window modal until the owner is enabled
    // again.
    if (owner)
        EnableWindow(owner, FALSE);
    MSG msg{};
    // The loop ends when the window is gone, or when GetMessageW returns 0 for WM_QUIT or -1 on
    // error.
    while (IsWindow(hwnd) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // The owner is enabled while the WM_CLOSE is still queued, before the window is destroyed,
        // so the owner can take activation when the window goes.
        if (msg.message == WM_CLOSE && msg.hwnd == hwnd) {
            if (owner) {
                EnableWindow(owner, TRUE);
                ::SetFocus(owner);
            }
        }
        // The paint manager gets the first look, and only messages it does not take are translated
        // and dispatched normally.
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (owner) {
        EnableWindow(owner, TRUE);
        ::SetFocus(owner);
    }
    // A WM_QUIT taken by this loop is posted again so that the outer message loop ends too.
    if (msg.message == WM_QUIT)
        PostQuitMessage(static_cast<int>(msg.wParam));
    t_modal.erase(hwnd);
    // The result is the code recorded by the window's last WM_CLOSE, or 0 if it was destroyed
    // without one.
    return TakeCloseCode(hwnd);
}

void CWindowWnd::Close(UINT nRet) {
    if (!IsWindow(m_hWnd))
        return;
    // Posting lets the current message finish before the window closes. nRet rides in wParam,
    // where __WndProc records it.
    PostMessageW(m_hWnd, WM_CLOSE, nRet, 0);
}

void CWindowWnd::CenterWindow() {
    if (!IsWindow(m_hWnd))
        return;
    RECT rcDlg{};
    GetWindowRect(m_hWnd, &rcDlg);
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT rcArea = monitor.rcWork;
    RECT rcCenter = rcArea;
    if (owner && !IsIconic(owner))
        GetWindowRect(owner, &rcCenter);
    int width = rcDlg.right - rcDlg.left;
    int height = rcDlg.bottom - rcDlg.top;
    // Centres on the owner's rectangle, or on the work area when there is no owner or it is
    // minimised, then clamps to the work area. For example, with a work area 0..1920, an owner
    // 1700..2100 and width 400, left is 1700, which overflows, so it becomes 1520.
    int left = (rcCenter.left + rcCenter.right) / 2 - width / 2;
    int top = (rcCenter.top + rcCenter.bottom) / 2 - height / 2;
    if (left < rcArea.left)
        left = rcArea.left;
    else if (left + width > rcArea.right)
        left = rcArea.right - width;
    if (top < rcArea.top)
        top = rcArea.top;
    else if (top + height > rcArea.bottom)
        top = rcArea.bottom - height;
    SetWindowPos(m_hWnd, nullptr, left, top, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) {
    HICON icon = LoadIconW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(nRes));
    // wParam 1 sets the big icon and 0 the small one; both get the same resource.
    SendMessageW(m_hWnd, WM_SETICON, 1, reinterpret_cast<LPARAM>(icon));
    SendMessageW(m_hWnd, WM_SETICON, 0, reinterpret_cast<LPARAM>(icon));
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    RECT rc{};
    if (!GetClientRect(m_hWnd, &rc))
        return;
    // -1 keeps the current client width or height. The client rectangle starts at 0,0, so right
    // and bottom are the sizes, and AdjustWindowRectEx grows them to the outer size for the
    // current styles.
    if (cx != -1)
        rc.right = cx;
    if (cy != -1)
        rc.bottom = cy;
    AdjustWindowRectEx(&rc, GetWindowLongW(m_hWnd, GWL_STYLE), FALSE,
                       GetWindowLongW(m_hWnd, GWL_EXSTYLE));
    SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // m_OldWndProc is the superclass procedure or DefWindowProcW, as set by RegisterSuperclass.
    return CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* pThis = nullptr;
    // Messages that arrive before WM_NCCREATE find no pointer in the user data and fall through to
    // DefWindowProcW.
    if (uMsg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
        pThis = static_cast<CWindowWnd*>(cs->lpCreateParams);
        pThis->m_hWnd = hWnd;
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
    } else {
        pThis = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        // On WM_NCDESTROY, default handling runs first and the object is then detached from the
        // handle. OnFinalMessage, which may delete the object, comes last, and pThis is not
        // touched after it.
        if (uMsg == WM_NCDESTROY && pThis) {
            LRESULT lRes = CallWindowProcW(pThis->m_OldWndProc, hWnd, uMsg, wParam, lParam);
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
            // Codes of non-modal windows are dropped with the window. A modal window's code stays
            // for ShowModal to take.
            if (!t_modal.count(hWnd))
                t_closeCodes.erase(hWnd);
            pThis->m_hWnd = nullptr;
            pThis->OnFinalMessage(hWnd);
            return lRes;
        }
    }
    if (uMsg == WM_CLOSE && pThis)
        t_closeCodes[hWnd] = static_cast<UINT>(wParam);
    if (pThis)
        return pThis->HandleMessage(uMsg, wParam, lParam);
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

void ShowMaxRestoreButtons(CPaintManagerUI& manager, bool maximized) {
    if (CControlUI* maxButton = manager.FindControl(_T("maxbtn")))
        maxButton->SetVisible(!maximized);
    if (CControlUI* restoreButton = manager.FindControl(_T("restorebtn")))
        restoreButton->SetVisible(maximized);
}

LRESULT CaptionHitTest(HWND window, CPaintManagerUI& manager, LPARAM screenPoint,
                       std::initializer_list<const wchar_t*> clickable) {
    // GET_X_LPARAM and GET_Y_LPARAM keep the sign, so points on monitors left of or above the
    // primary are read correctly.
    POINT pt{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
    ScreenToClient(window, &pt);
    RECT client{};
    GetClientRect(window, &client);
    const RECT& caption = manager.GetCaptionRect();
    // caption.left and caption.right are insets from the client sides, while top and bottom are
    // offsets from the client top. For example, with caption {0,0,0,30}, only rows 0 to 29 can
    // drag the window.
    if (pt.x < client.left + caption.left || pt.x >= client.right - caption.right ||
        pt.y < caption.top || pt.y >= caption.bottom)
        return HTCLIENT;
    CControlUI* control = manager.FindControl(pt);
    if (control == nullptr)
        return HTCLIENT;
    // Controls of a listed class stay clickable; any other control in the band returns HTCAPTION,
    // so dragging it moves the window.
    for (const wchar_t* name : clickable) {
        if (wcscmp(control->GetClass(), name) == 0)
            return HTCLIENT;
    }
    return HTCAPTION;
}

// ---- WindowImplBase ----------------------------------------------------------------------

void WindowImplBase::OnFinalMessage(HWND) {
    // Undoes the filter and notifier registrations made in OnCreate, so the paint manager stops
    // calling this object.
    m_PaintManager.RemovePreMessageFilter(this);
    m_PaintManager.RemoveNotifier(this);
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    // Only clicks are handled, and clicks on controls with other names do nothing here.
    if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender)
        return;
    CDuiString name = msg.pSender->GetName();
    if (name == _T("closebtn"))
        Close();
    else if (name == _T("minbtn"))
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == _T("maxbtn"))
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == _T("restorebtn"))
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        // Only Enter and Escape are offered to ResponseDefaultKeyEvent, and the result is 0 either
        // way. By default Escape closes and counts as handled, while Enter is passed on.
        bHandled = ResponseDefaultKeyEvent(wParam);
        return 0;
    }
    return 0;
}

bool WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
    if (wParam == VK_ESCAPE) {
        Close();
        return true;
    }
    return false;
}

LONG WindowImplBase::GetStyle() {
    LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    // Dropping WS_CAPTION removes the system title bar, and dragging comes from the caption band
    // that CaptionHitTest checks.
    style &= ~static_cast<LONG>(WS_CAPTION);
    style |= static_cast<LONG>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    return style;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    SetWindowLongW(m_hWnd, GWL_STYLE, GetStyle());
    m_PaintManager.Init(m_hWnd);
    m_PaintManager.AddPreMessageFilter(this);
    // The resource path and zip are set before the builder runs, so it reads the skin file from
    // them.
    CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + GetSkinFolder());
    if (GetResourceType() == UILIB_ZIP)
        CPaintManagerUI::SetResourceZip(GetZIPFileName(), true);
    CDialogBuilder builder;
    CControlUI* root =
        builder.Create(GetSkinFile().GetData(), STRINGorID(0u), this, &m_PaintManager);
    if (!root) {
        // No layout, no window: creation fails instead of ending the process.
        bHandled = TRUE;
        return -1;
    }
    m_PaintManager.AttachDialog(root);
    m_PaintManager.AddNotifier(this);
    // InitWindow runs only after the layout is attached and the notifier registered, so controls
    // can already be found there.
    InitWindow();
    bHandled = TRUE;
    return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    if (IsIconic(m_hWnd)) {
        bHandled = FALSE;
        return 0;
    }
    // Skipping default handling keeps the system from drawing its frame. Returning TRUE when
    // deactivating lets the deactivation go ahead.
    return wParam == 0 ? TRUE : FALSE;
}

LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&) {
    // Returning 0 without default handling makes the whole window the client area, so no system
    // border is reserved.
    return 0;
}

LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) {
    return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(m_hWnd, &pt);
    RECT rcClient{};
    GetClientRect(m_hWnd, &rcClient);
    if (!IsZoomed(m_hWnd)) {
        // The edges are checked only when the window is not maximised, and corners are tested
        // before sides. For example, with box {4,4,4,4} and an 800x600 client, (2,2) gives
        // HTTOPLEFT and (400,598) gives HTBOTTOM.
        RECT box = m_PaintManager.GetSizeBox();
        if (pt.y < rcClient.top + box.top) {
            if (pt.x < rcClient.left + box.left)
                return HTTOPLEFT;
            if (pt.x > rcClient.right - box.right)
                return HTTOPRIGHT;
            return HTTOP;
        }
        if (pt.y > rcClient.bottom - box.bottom) {
            if (pt.x < rcClient.left + box.left)
                return HTBOTTOMLEFT;
            if (pt.x > rcClient.right - box.right)
                return HTBOTTOMRIGHT;
            return HTBOTTOM;
        }
        if (pt.x < rcClient.left + box.left)
            return HTLEFT;
        if (pt.x > rcClient.right - box.right)
            return HTRIGHT;
    }
    return CaptionHitTest(m_hWnd, m_PaintManager, lParam, {L"ButtonUI", L"OptionUI", L"TextUI"});
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    auto* info = reinterpret_cast<LPMINMAXINFO>(lParam);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT work = monitor.rcWork;
    // The maximised position is relative to the monitor, so the work area is moved by the monitor
    // origin. On a 1080-pixel monitor with a 40-pixel taskbar at the bottom, the maximised height
    // is 1040.
    OffsetRect(&work, -monitor.rcMonitor.left, -monitor.rcMonitor.top);
    info->ptMaxPosition = POINT{work.left, work.top};
    info->ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
    SIZE minInfo = m_PaintManager.GetMinInfo();
    SIZE maxInfo = m_PaintManager.GetMaxInfo();
    // A zero size keeps the system's default. If only one field is non-zero, both are set and the
    // other becomes 0.
    if (minInfo.cx > 0 || minInfo.cy > 0)
        info->ptMinTrackSize = POINT{minInfo.cx, minInfo.cy};
    if (maxInfo.cx > 0 || maxInfo.cy > 0)
        info->ptMaxTrackSize = POINT{maxInfo.cx, maxInfo.cy};
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // Runs on every WM_SIZE; since bHandled is FALSE, default handling still follows.
    vt::RoundWindowCorners(m_hWnd, m_PaintManager.GetRoundCorner());
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (wParam == SC_CLOSE) {
        bHandled = TRUE;
        // SC_CLOSE becomes a WM_CLOSE sent to this window, so it goes through __WndProc's code
        // recording and OnClose like any other close.
        SendMessage(WM_CLOSE);
        return 0;
    }
    bool wasZoomed = IsZoomed(m_hWnd) != FALSE;
    // Comparing the zoom state before and after default handling keeps the maximise and restore
    // buttons in step, whichever system command changed it.
    LRESULT lRes = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    bool zoomed = IsZoomed(m_hWnd) != FALSE;
    if (zoomed != wasZoomed)
        ShowMaxRestoreButtons(m_PaintManager, zoomed);
    return lRes;
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    // bHandled starts TRUE, so a handler only needs to clear it to pass the message on to the next
    // stage.
    BOOL bHandled = TRUE;
    switch (uMsg) {
        case WM_CREATE:
            lRes = OnCreate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_CLOSE:
            lRes = OnClose(uMsg, wParam, lParam, bHandled);
            break;
        case WM_DESTROY:
            lRes = OnDestroy(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCACTIVATE:
            lRes = OnNcActivate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCCALCSIZE:
            lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCPAINT:
            lRes = OnNcPaint(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCHITTEST:
            lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled);
            break;
        case WM_GETMINMAXINFO:
            lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SIZE:
            lRes = OnSize(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SYSCOMMAND:
            lRes = OnSysCommand(uMsg, wParam, lParam, bHandled);
            break;
        case WM_KILLFOCUS:
            lRes = OnKillFocus(uMsg, wParam, lParam, bHandled);
            break;
        default:
            bHandled = FALSE;
            break;
    }
    if (bHandled)
        return lRes;
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled)
        return lRes;
    // A true result from the paint manager means it answered the message and left its result in
    // lRes.
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes))
        return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
