// The main window's construction, destruction and frame-interface operations.
#include "guarddesk/frame/main_frame.h"

#include "guarddesk/applist/app_downloader.h"
#include "guarddesk/applist/app_event.h"
#include "guarddesk/frame/command_line_credentials.h"
#include "guarddesk/frame/first_run.h"
#include "guarddesk/frame/process_watch.h"
#include "guarddesk/sync/app_list_sync.h"
#include "guarddesk/taskbar/side_taskbar.h"
#include "public/base/setbook.h"
#include "platform/proc/process.h"
#include "public/Helper/Helper.h"
#include "public/base/system_paths.h"

FramePaths FramePaths::FromSystem() {
    FramePaths paths;
    paths.instancePath = DuiLib::CPaintManagerUI::GetInstancePath().str();
    paths.exeDir = Vantor::GetModuleDirectory();
    const wchar_t* appData = Vantor::GetAppDataDir();
    paths.appData = appData != nullptr ? appData : L"";
    paths.commandLine = GetCommandLineW();
    return paths;
}

CMainFrame::CMainFrame() : CMainFrame(FramePaths::FromSystem()) {}

CMainFrame::CMainFrame(const FramePaths& paths) : paths_(paths) {
    guarddesk::CommandLineCredentials().credential.clear();
    config_ = LoadFrameConfig(paths_.instancePath + L"config.ini");
    CreateAppDataFolders(paths_.exeDir, paths_.appData);
    ProvisionUserData(paths_.exeDir, paths_.appData);
}

CMainFrame::~CMainFrame() {
    StopStatTimer();
    if (setbook_ != nullptr) {
        setbook_->Release();
        setbook_ = nullptr;
    }
    if (setbookLibrary_ != nullptr) {
        // The library stays mapped: code it registered with the platform at
        // load time (the renderer of the UI library) is still called by the
        // platform's static destructors when the process ends right after.
        setbookLibrary_->KeepLoadedUntilExit();
        delete setbookLibrary_;
        setbookLibrary_ = nullptr;
    }
    for (auto& [user, sync] : listSyncs_)
        delete sync;
    listSyncs_.clear();
    delete taskbar_;
    taskbar_ = nullptr;
    // The layout (and the app view in it) goes with the paint manager. The
    // frame's references go last: the app event object, then the component
    // manager (whose final release ends what its configuration made); the
    // user manager was only lent.
    userManager_ = nullptr;
    if (appEvent_ != nullptr) {
        appEvent_->Release();
        appEvent_ = nullptr;
    }
    // The school edition's downloader holds objects of the component manager.
    Vantor::AppDownloader::ReleaseShared();
    if (hubroster_ != nullptr) {
        hubroster_->Release();
        hubroster_ = nullptr;
    }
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
    CollectAppOrder();
    EnsureAppEvent()->SaveAppOrder(appOrder_, currentUserId_);
}
