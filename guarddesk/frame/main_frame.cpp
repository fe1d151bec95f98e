// The main window's construction, destruction and frame-interface operations.
#include "guarddesk/frame/main_frame.h"

#include "guarddesk/applist/app_event.h"
#include "guarddesk/frame/command_line_values.h"
#include "guarddesk/frame/first_run.h"
#include "guarddesk/frame/process_watch.h"
#include "guarddesk/view/app_view.h"
#include "outside/setbook/setbook.h"
#include "public/Helper/Helper.h"
#include "public/base/system_paths.h"

CMainFrame::CMainFrame() {
    CommandLineValue2().clear();
    const std::wstring instancePath = DuiLib::CPaintManagerUI::GetInstancePath().str();
    config_ = LoadFrameConfig(instancePath + L"config.ini");
    const std::wstring exeDir = Vantor::GetModuleDirectory();
    const std::wstring appData = Vantor::GetAppDataDir();
    CreateAppDataFolders(exeDir, appData);
    ProvisionUserData(exeDir, appData);
}

CMainFrame::~CMainFrame() {
    if (setbook_ != nullptr) {
        setbook_->Release();
        setbook_ = nullptr;
    }
    if (setbookLibrary_ != nullptr) {
        setbookLibrary_->Unload();
        delete setbookLibrary_;
        setbookLibrary_ = nullptr;
    }
    // The layout (and the app view in it) goes with the paint manager. The
    // component manager, the user manager and the app event object outlive
    // the frame: the process ends right after.
}

void CMainFrame::OnFinalMessage(HWND) {
    // The shell has one window: its end is the end of the message loop, so a
    // closed window never leaves a process without a window behind.
    PostQuitMessage(0);
    delete this;
}

Vantor::AppEvent* CMainFrame::EnsureAppEvent() {
    if (appEvent_ == nullptr)
        appEvent_ = new Vantor::ComObject<Vantor::AppEvent>(hubroster_, &paintManager_);
    return appEvent_;
}

void CMainFrame::RemoveApp(std::wstring appId) {
    Vantor::AppEvent* appEvent = EnsureAppEvent();
    if (loggedInState_ == 0) {
        appEvent->RemoveApp(appId, L"0");
        return;
    }
    if (loggedInState_ != 1)
        return;
    currentUserId_ = GetCurrentUserId();
    if (GetRemoveSourceIsTile()) {
        appEvent->RemoveApp(appId, currentUserId_);
        return;
    }
    appEvent->RemoveApp(appId, removeMessageUserId_);
    ReloadAppView();
}

void CMainFrame::SaveAppOrder() {
    appOrder_.clear();
    if (appView_ != nullptr) {
        for (CPage* page : appView_->GetMyAppPages()) {
            for (DuiLib::CButtonUI* button : page->deleteButtons) {
                // The button's tile container holds the option (with the app id) first.
                auto* tile = static_cast<DuiLib::CContainerUI*>(
                    button->GetParent() != nullptr ? button->GetParent()->GetInterface(L"Container")
                                                   : nullptr);
                DuiLib::CControlUI* option = tile != nullptr ? tile->GetItemAt(0) : nullptr;
                if (option != nullptr)
                    appOrder_.push_back(option->GetUserData().str());
            }
        }
    }
    EnsureAppEvent()->SaveAppOrder(appOrder_, currentUserId_);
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
