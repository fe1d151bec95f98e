// A build without the app view's folder: the layout gets no app view and the
// frame's calls into it do nothing.
#include "guarddesk/frame/main_frame.h"

// A null for "PanelView" leaves the layout without the app view, and FindAppView keeps appView_
// null, matching what the real calls do when the view is absent.
DuiLib::CControlUI* CMainFrame::MakeAppView() {
    return nullptr;
}
void CMainFrame::FindAppView() {
    appView_ = nullptr;
}
void CMainFrame::LoadAppViewLists() {}
void CMainFrame::LoadAppViewSchoolPages() {}
void CMainFrame::CollectAppOrder() {}
void CMainFrame::DropPendingTile() {}
void CMainFrame::StartLockCountdown() {}
bool CMainFrame::Unlock(bool) {
    return false;
}
void CMainFrame::SetLocked(bool) {}
void CMainFrame::ResumeLockAtStart() {}
// This mirrors the real fallback: with no lock state, a permanent lock still needs a password,
// while Unlock and ViewDragTileTo report failure and edit mode is always off.
bool CMainFrame::LockNeedsPassword() const {
    return config_.permanentLock;
}
void CMainFrame::ViewShowDownloading(int) {}
void CMainFrame::ViewDownloadEnded(int, int) {}
void CMainFrame::ViewRefreshAppTiles(int) {}
void CMainFrame::ViewPointer(const wchar_t*, POINT) {}
void CMainFrame::ViewRightButtonDown(POINT) {}
void CMainFrame::ViewWheel(int) {}
bool CMainFrame::ViewDragTileTo(int, int) {
    return false;
}
void CMainFrame::ViewLoadMyApps(const std::wstring&) {}
void CMainFrame::ViewEditModeOff() {}
bool CMainFrame::ViewInEditMode() const {
    return false;
}
void CMainFrame::ViewProtectApp(const std::wstring&) {}
