// The main window's calls into its app view.
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/lock/lock_state.h"
#include "guarddesk/view/app_view.h"

DuiLib::CControlUI* CMainFrame::MakeAppView() {
    return new CAppViewUI(&paintManager_, this, this);
}

void CMainFrame::FindAppView() {
    appView_ = dynamic_cast<CAppViewUI*>(paintManager_.FindControl(L"AppView"));
}

void CMainFrame::LoadAppViewLists() {
    if (appView_ == nullptr)
        return;
    if (config_.schoolEdition)
        appView_->SetSchoolEdition(config_.role);
    appView_->LoadCommonPage();
    appView_->BuildCommonPager(static_cast<unsigned int>(appView_->GetCommonPages().size()));
    appView_->LoadTypePage();
}

void CMainFrame::LoadAppViewSchoolPages() {
    if (appView_ != nullptr)
        appView_->LoadSchoolPages(GetCurrentUserId());
}

void CMainFrame::CollectAppOrder() {
    if (appView_ == nullptr)
        return;
    for (CPage* page : appView_->GetMyAppPages()) {
        for (DuiLib::CButtonUI* button : page->deleteButtons) {
            // The button's tile container holds the option (with the app id) first.
            DuiLib::CControlUI* parent = button->GetParent();
            auto* tile = static_cast<DuiLib::CContainerUI*>(
                parent != nullptr ? parent->GetInterface(L"Container") : nullptr);
            DuiLib::CControlUI* option = tile != nullptr ? tile->GetItemAt(0) : nullptr;
            if (option != nullptr)
                appOrder_.push_back(option->GetUserData().str());
        }
    }
}

void CMainFrame::DropPendingTile() {
    if (!downloadInProgress_ && !lastDownloadPlaced_ && appView_ != nullptr)
        appView_->RemoveTileByAppId(lastAppId_);
}

void CMainFrame::StartLockCountdown() {
    if (appView_ != nullptr)
        appView_->StartLockCountdown();
}

bool CMainFrame::Unlock(bool value) {
    return appView_ != nullptr && appView_->Unlock(value);
}

void CMainFrame::SetLocked(bool value) {
    if (appView_ != nullptr)
        appView_->SetLocked(value);
}

void CMainFrame::ResumeLockAtStart() {
    // The view's lock state reads sysdata.ini (64-bit end time; a damaged one
    // keeps the lock) and restarts a pending lock through the same calls.
    if (appView_ == nullptr || appView_->GetLockState() == nullptr)
        return;
    appView_->GetLockState()->SetPermanent(config_.permanentLock);
    appView_->GetLockState()->ResumeLockAtStart();
}
