// Steps of the main window that later areas fill in.
#include "guarddesk/frame/main_frame.h"

// These steps do nothing here, and GetCurrentUserId always answers "0", the id used elsewhere when
// no user is logged in.
void CMainFrame::LoadCurrentUser() {}
void CMainFrame::StartFromCommandLine() {}
std::wstring CMainFrame::GetCurrentUserId() {
    return L"0";
}
void CMainFrame::ReloadAppView() {}
void CMainFrame::PrepareUserFiles(const std::wstring&) {}
void CMainFrame::StartUserSync() {}
void CMainFrame::OnClick(DuiLib::TNotifyUI&) {}
void CMainFrame::SetDesktopBackground() {}
void CMainFrame::StartStatTimer() {}
void CMainFrame::BuildEditionAppList() {}
void CMainFrame::StartRoleTwoLaunch() {}
void CMainFrame::BuildTaskbar() {}
// Events go straight to the container's own handling, with no quit-timer check.
void CMainFrame::DoEvent(DuiLib::TEventUI& event) {
    CContainerUI::DoEvent(event);
}
