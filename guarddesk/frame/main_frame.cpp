#include "guarddesk/frame/main_frame.h"

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

LRESULT CMainFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CMainFrame::OnFinalMessage(HWND) {
    delete this;
}

void CMainFrame::Notify(DuiLib::TNotifyUI&) {}

DuiLib::CControlUI* CMainFrame::CreateControl(LPCTSTR) {
    return nullptr;
}

void CMainFrame::RemoveApp(std::wstring) {}
void CMainFrame::SaveAppOrder() {}
void CMainFrame::DropPendingTile() {}
void CMainFrame::StartLockCountdown() {}
bool CMainFrame::Unlock(bool) {
    return false;
}
void CMainFrame::SetLocked(bool) {}

void CMainFrame::DoInit() {}
void CMainFrame::DoEvent(DuiLib::TEventUI& event) {
    CContainerUI::DoEvent(event);
}

LRESULT CMainFrame::OnCreate() {
    return 0;
}
void CMainFrame::InitComponents() {}
void CMainFrame::OnWindowInit() {}
void CMainFrame::ResumeLockAtStart() {}
void CMainFrame::LoadSetbookForFrame() {}
void CMainFrame::LoadCurrentUser() {}
void CMainFrame::StartFromCommandLine() {}
std::wstring CMainFrame::GetCurrentUserId() {
    return L"0";
}
void CMainFrame::ReloadAppView() {}
