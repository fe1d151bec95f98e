// The main window's calls into its app view.
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/lock/lock_state.h"
#include "guarddesk/view/app_view.h"
#include "guarddesk/view/tile_edit_mode.h"
#include "guarddesk/view/tile_parts.h"

// CreateControl returns this for the layout's "PanelView" class; FindAppView later finds the same
// control by its name.
DuiLib::CControlUI* CMainFrame::MakeAppView() {
    return new CAppViewUI(&paintManager_, this, this);
}

void CMainFrame::FindAppView() {
    // dynamic_cast gives null when no control named AppView exists or it has another type; the
    // methods below then mostly do nothing.
    appView_ = dynamic_cast<CAppViewUI*>(paintManager_.FindControl(L"AppView"));
}

void CMainFrame::LoadAppViewLists() {
    if (appView_ == nullptr)
        return;
    // The role is set before the pages load, so the loads below run with the edition's role
    // already in the view.
    if (config_.schoolEdition)
        appView_->SetSchoolEdition(config_.role);
    appView_->LoadCommonPage();
    // The pager is sized from the page count LoadCommonPage just produced, so these two calls must
    // stay in this order.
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
    // Appends to appOrder_ without clearing it first, in page order and then delete-button order
    // within each page.
    for (CPage* page : appView_->GetMyAppPages()) {
        for (DuiLib::CButtonUI* button : page->deleteButtons) {
            // The button's tile container holds the option, with the app id.
            DuiLib::CControlUI* option = guarddesk::ItemOf(button->GetParent(), guarddesk::kOptionItem);
            // The add tile is no app.
            if (option != nullptr && !guarddesk::IsPlusTile(option))
                appOrder_.push_back(option->GetUserData().str());
        }
    }
}

void CMainFrame::DropPendingTile() {
    // The last requested app's tile is removed only when no download is running and the last
    // download was not placed; otherwise the tile stays.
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
    // The permanent flag is set before resuming, so the resume step already sees the configured
    // lock.
    appView_->GetLockState()->SetPermanent(config_.permanentLock);
    appView_->GetLockState()->ResumeLockAtStart();
}

bool CMainFrame::LockNeedsPassword() const {
    // Without a view or lock state, the answer falls back to the config flag: a permanent lock
    // still asks for a password.
    if (appView_ == nullptr || appView_->GetLockState() == nullptr)
        return config_.permanentLock;
    return appView_->GetLockState()->NeedsPassword();
}

void CMainFrame::ViewShowDownloading(int appId) {
    if (appView_ != nullptr)
        appView_->ShowDownloadingTile(appId);
}

void CMainFrame::ViewDownloadEnded(int appId, int flag) {
    if (appView_ == nullptr)
        return;
    // Flag 1 marks the tile downloaded; any other flag removes it, unless the my-apps slide is
    // running, in which case the tile is left as it is.
    if (flag == 1)
        appView_->ShowDownloadedTile(appId);
    else if (!appView_->IsMyAppSlideRunning())
        appView_->RemoveTileByAppId(appId);
}

void CMainFrame::ViewRefreshAppTiles(int appId) {
    if (appView_ != nullptr)
        appView_->RefreshAppTiles(appId);
}

void CMainFrame::ViewPointer(const wchar_t* type, POINT point) {
    if (appView_ == nullptr)
        return;
    // The message is built as if the view itself sent it, so the view's own Notify handles pointer
    // events the frame forwards.
    DuiLib::TNotifyUI msg;
    msg.sType = type;
    msg.pSender = appView_;
    msg.ptMouse = point;
    appView_->Notify(msg);
}

void CMainFrame::ViewRightButtonDown(POINT point) {
    // A right click only ever leaves edit mode, and only for a click inside the vertical body
    // panel; a hit on the TEMPTOP control is ignored.
    if (appView_ == nullptr || !guarddesk::EditMode)
        return;
    DuiLib::CControlUI* body = paintManager_.FindControl(L"PanelViewVerBody");
    DuiLib::CControlUI* hit = paintManager_.FindControl(point);
    if (body == nullptr || hit == nullptr || hit->GetName() == L"TEMPTOP")
        return;
    // Climbs from the hit control through its parents; reaching the body means the click landed
    // inside it.
    for (DuiLib::CControlUI* c = hit; c != nullptr; c = c->GetParent()) {
        if (c == body) {
            appView_->SetEditMode(false);
            return;
        }
    }
}

void CMainFrame::ViewWheel(int delta) {
    if (appView_ == nullptr)
        return;
    // A negative delta calls TurnPage(true) at once, even during a tile animation; a positive
    // delta goes one page back on the selected shelf, and back() keeps page 0 at 0.
    if (delta < 0) {
        appView_->TurnPage(true);
        return;
    }
    if (delta == 0 || appView_->IsTileAnimating())
        return;
    auto back = [](unsigned int current) { return current > 0 ? current - 1 : 0u; };
    using guarddesk::ShelfId;
    auto selected = [&](ShelfId id) {
        DuiLib::COptionUI* option = appView_->GetShelf(id).option;
        return option != nullptr && option->IsSelected();
    };
    // Shelves are tried in the order my apps, common, school; the first selected one changes page,
    // and if none is selected nothing changes.
    if (selected(ShelfId::kMyApps))
        appView_->SelectPage(back(appView_->GetShelf(ShelfId::kMyApps).current));
    else if (selected(ShelfId::kCommon))
        appView_->SelectCommonPage(back(appView_->GetShelf(ShelfId::kCommon).current));
    else if (selected(ShelfId::kSchool))
        appView_->ShowSchoolPage(back(appView_->GetShelf(ShelfId::kSchool).current));
}

bool CMainFrame::ViewDragTileTo(int x, int y) {
    if (appView_ == nullptr)
        return false;
    appView_->DragTileTo(x, y);
    return true;
}

void CMainFrame::ViewLoadMyApps(const std::wstring& listFile) {
    if (appView_ == nullptr)
        return;
    appView_->LoadMyAppsWithPlus(listFile);
}

void CMainFrame::ViewEditModeOff() {
    if (appView_ != nullptr)
        appView_->SetEditMode(false);
}

bool CMainFrame::ViewInEditMode() const {
    return guarddesk::EditMode;
}

// Protecting an app only appends its id to the view's fixed list; duplicates are kept, and without
// a view the id is dropped.
void CMainFrame::ViewProtectApp(const std::wstring& appId) {
    if (appView_ != nullptr)
        appView_->FixedAppIds().push_back(appId);
}
