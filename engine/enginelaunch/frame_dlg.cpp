/*
 * Runs the small window's messages and notifications. On WM_CREATE, HandleMessage builds
 * "Frame.xml" into the paint manager and registers the window as its notifier, so the layout's
 * clicks and timers come back through Notify. Messages not handled here go first to the paint
 * manager and then to the base window. Notify hides the window for each button name, and the two
 * page buttons first pass their stored address to open_page. The object frees itself in
 * OnFinalMessage, so it has to be created with new.
 */
#include "engine/enginelaunch/frame_dlg.h"

namespace engine {

CFrameDlg::CFrameDlg(std::wstring book_page, std::wstring practice_page,
                     std::function<void(const std::wstring&)> open_page)
    : book_page_(std::move(book_page)),
      practice_page_(std::move(practice_page)),
      open_page_(std::move(open_page)) {}

LRESULT CFrameDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE: {
            // The system's caption goes before the layout sizes the window, so that the client
            // gets the layout's whole size (the layout draws its own caption).
            LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
            SetWindowLongW(m_hWnd, GWL_STYLE,
                           (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
            manager_.Init(m_hWnd);
            DuiLib::CDialogBuilder builder;
            // Without a root no dialog is attached and the window stays empty, but the notifier
            // below is still registered.
            if (DuiLib::CControlUI* root = builder.Create(L"Frame.xml", 0u, nullptr, &manager_))
                manager_.AttachDialog(root);
            manager_.AddNotifier(this);
            return 0;
        }
        case WM_SIZE:
            // A minimized window has nothing to round, so the corners are redone on every other
            // resize.
            if (wParam != SIZE_MINIMIZED)
                vt::RoundWindowCorners(m_hWnd, manager_.GetRoundCorner());
            break;
        case WM_NCHITTEST:
            // Controls of class ButtonUI are left out of the caption area, so they take clicks
            // instead of dragging the window.
            return DuiLib::CaptionHitTest(m_hWnd, manager_, lParam, {L"ButtonUI"});
        case kWakeFrameMessage:
            ::ShowWindow(m_hWnd, SW_SHOW);
            SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            return 0;
        default:
            break;
    }
    LRESULT result = 0;
    if (manager_.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CFrameDlg::OnFinalMessage(HWND) {
    // Any pointer still kept to this object is dangling once this runs.
    delete this;
}

void CFrameDlg::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"timer") {
        if (DuiLib::CControlUI* tip = manager_.FindControl(L"Tip_Tip"))
            tip->SetText(L"");
        return;
    }
    if (msg.sType != L"click" || msg.pSender == nullptr)
        return;
    const std::wstring name = msg.pSender->GetName().GetData();
    if (name == L"Frame_Exit") {
        ShowWindow(false);
    } else if (name == L"ButtonUI1") {
        open_page_(book_page_);
        ShowWindow(false);
    } else if (name == L"ButtonUI2") {
        open_page_(practice_page_);
        ShowWindow(false);
    }
}

}  // namespace engine
