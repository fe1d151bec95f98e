// The main window's procedure: its own messages first, then the UI library.
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/frame/process_watch.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"

LRESULT CMainFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_WINDOWPOSCHANGING) {
        if (auto* pos = reinterpret_cast<WINDOWPOS*>(lParam))
            pos->flags |= SWP_NOZORDER;
        return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
    }
    LRESULT result = 0;
    bool done = false;
    switch (uMsg) {
        case WM_CREATE:
            result = OnCreate();
            done = true;
            break;
        case WM_SIZE: {
            RECT rc{};
            GetWindowRect(m_hWnd, &rc);
            const int width = GetSystemMetrics(SM_CXSCREEN);
            if (rc.right - rc.left < width)
                MoveWindow(m_hWnd, 0, 0, width, GetSystemMetrics(SM_CYSCREEN), FALSE);
            break;
        }
        case WM_SYSKEYDOWN:
            done = true;
            break;
        case WM_SD_PROCESS_EXITED:
            if (lParam != 0)
                OnProcessExited(*reinterpret_cast<const uint32_t*>(lParam));
            done = true;
            break;
        default:
            break;
    }
    if (labelCaption_ != nullptr)
        paintManager_.SetFocus(labelCaption_);
    if (done)
        return result;
    if (paintManager_.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CMainFrame::OnProcessExited(uint32_t processId) {
    for (auto it = runningApps_.begin(); it != runningApps_.end(); ++it) {
        if (it->processId == processId) {
            runningApps_.erase(it);
            break;
        }
    }
}
