// The main window between CreateWindow and the first input: OnCreate, the
// component manager, the layout, DoInit, "windowinit" and the builder callback.
#include <cwchar>

#include "guarddesk/applist/app_event.h"
#include "guarddesk/frame/gdiplus_session.h"
#include "guarddesk/frame/ini_helpers.h"
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/frame/process_watch.h"
#include "guarddesk/frame/testing_hooks.h"
#include "guarddesk/frame/tile_click_stamp.h"
#include "guarddesk/frame/top_bar.h"
#include "guarddesk/frame/windows_version.h"
#include "guarddesk/taskbar/side_taskbar.h"
#include "guarddesk/view/app_view.h"
#include "public/base/hubroster_services.h"
#include "public/base/setbook.h"
#include "platform/core/debug_output.h"
#include "platform/core/sysinfo.h"
#include "platform/proc/clock.h"
#include "platform/proc/process.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"
#include "public/Helper/Helper.h"
#include "public/base/component_library.h"
#include "public/base/exception.h"
#include "public/base/hubroster.h"
#include "public/base/logger.h"
#include "public/base/system_paths.h"
#include "public/process/process_helpers.h"

// The order matters: components are loaded before the layout is built, because building calls
// CreateControl, which reaches the block manager through hubroster_; DoInit then looks up the
// built controls.
LRESULT CMainFrame::OnCreate() {
    // The program path is quoted: a folder with blanks must not start another program.
    Vantor::StartProcess(vt::QuoteArgument(paths_.instancePath + L"wardscan.exe"));
    InitComponents();

    LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    // Removes the caption and clips siblings and children; replacing the app-window style with the
    // tool-window style keeps the shell off the taskbar's buttons.
    style = (style & ~static_cast<LONG>(WS_CAPTION)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    SetWindowLongW(m_hWnd, GWL_STYLE, style);
    LONG exStyle = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
    exStyle = (exStyle & ~static_cast<LONG>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW;
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, exStyle);

    paintManager_.Init(m_hWnd);
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* root =
        builder.Create(L"Main.xml", DuiLib::STRINGorID(0u), this, &paintManager_, nullptr);
    // A failed build is only logged, and the frame carries on with whatever root it has, so the
    // control lookups that follow may find nothing.
    if (root == nullptr)
        Vantor::LogError(L"Main.xml could not be built: %s", builder.GetLastErrorMessage().c_str());
    paintManager_.AttachDialog(root);
    paintManager_.AddNotifier(this);

    guarddesk::StartGdiplus();
    DoInit();
    return 0;
}

void CMainFrame::InitComponents() {
    // A manager that is already set is reused; only a missing one is created.
    if (hubroster_ == nullptr)
        hubroster_ = Vantor::CreateHubroster();
    if (hubroster_ == nullptr) {
        // Without the manager the shell still runs: no users, events or blocks.
        Vantor::LogError(L"Hubroster unavailable: guarddesk runs without users, events and blocks");
    } else {
        hubroster_->RegisterObject(L"PaintManager", &paintManager_);
        hubroster_->RegisterObject(L"WindowWnd", static_cast<DuiLib::CWindowWnd*>(this));
        hubroster_->LoadConfig(paths_.instancePath + L"config\\vezuzozezuv.xml");
    }
    LoadSetbookForFrame();
}

void CMainFrame::LoadSetbookForFrame() {
    try {
        setbookLibrary_ = new Vantor::ComponentLibrary();
        Vantor::LoadSetbook(setbookLibrary_);
        void* object = nullptr;
        // setbook_ is set only when the library has an entry and CreateObject returns a
        // non-negative result; a thrown Vantor::Exception is logged, leaves setbook_ unchanged and
        // keeps setbookLibrary_.
        if (setbookLibrary_->entry() != nullptr &&
            setbookLibrary_->CreateObject(IID_ISetbook, &object) >= 0)
            setbook_ = static_cast<Vantor::ISetbook*>(object);
        else
            setbook_ = nullptr;
    } catch (Vantor::Exception& e) {
        Vantor::LogError(L"%s(%d)\t\t%ws(%d)", e.GetMessageText().c_str(), e.GetErrorCode(),
                         e.GetFile().c_str(), e.GetLine());
    }
}

void CMainFrame::DoInit() {
    FindAppView();
    // Each control pointer is looked up once here, and any control missing from the layout stays
    // null.
    loginButton_ = paintManager_.FindControl(L"loginbtn");
    headButton_ = paintManager_.FindControl(L"headbtn");
    labelUserName_ = paintManager_.FindControl(L"labelusername");
    logoutButton_ = paintManager_.FindControl(L"loginoutbtn");
    labelCaption_ = paintManager_.FindControl(L"labelcaption");
    if (labelCaption_ != nullptr)
        paintManager_.SetFocusNeeded(labelCaption_);
    // The top bar is placed for the screen width, with its own layout on Windows 8.
    guarddesk::PlaceTopBar(paintManager_, GetSystemMetrics(SM_CXSCREEN),
                           guarddesk::GetWindowsVersionNumber() == 8);

    LoadCurrentUser();
    StartFromCommandLine();
    BuildTaskbar();
    EnsureAppEvent();
}

// Only these three notification types are handled; all others are ignored.
void CMainFrame::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"windowinit") {
        OnWindowInit();
    } else if (msg.sType == L"click") {
        OnClick(msg);
    } else if (msg.sType == L"selectchanged") {
        guarddesk::SelectShelfTab(paintManager_, msg);
    }
}

void CMainFrame::OnWindowInit() {
    OutputDebugStringW(L"guarddesk: windowinit\n");
    Vantor::LogInfo(L"guarddesk reached windowinit");

    if (userManager_ != nullptr) {
        Vantor::ICurrentUser* user = CurrentUser();
        const bool loggedIn = user != nullptr && user->IsActive() != 0 && user->IsLoggedIn() != 0;
        // Files and school pages are prepared when a user is already active and logged in, or when
        // the shell was started with credentials.
        if (loggedIn || startedWithCredentials_) {
            if (Vantor::IUserProfile* profile = ProfileOf(user)) {
                PrepareUserFiles(profile->GetUserId());
                LoadAppViewSchoolPages();
            }
        }
    }
    if (config_.schoolEdition)
        BuildEditionAppList();
    SetDesktopBackground();
    StartStatTimer();
    ReloadAppView();
    StartUserSync();
    ResumeLockAtStart();
    LoadAppViewLists();
    // The stamp is taken after the views have loaded, so it marks the end of the start-up work.
    guarddesk::SetTileClickStamp(GetTickCount());
    // The watch context is created once and kept across calls, with this window as its target.
    if (processWatch_ == nullptr) {
        processWatch_ = new ProcessWatchContext();
        processWatch_->window = m_hWnd;
    }
    StartProcessWatch(processWatch_);
    // Under a permanent lock, the lock button is hidden and the unlock button is shown from the
    // start.
    if (config_.permanentLock) {
        if (DuiLib::CControlUI* lock = paintManager_.FindControl(L"lockbtn"))
            lock->SetVisible(false);
        if (DuiLib::CControlUI* unlock = paintManager_.FindControl(L"unlockbtn"))
            unlock->SetVisible(true);
    }
    if (config_.schoolEdition && config_.role == L"2")
        StartRoleTwoLaunch();
    // The blocks' controls are in the layout now: they draw what their blocks give them.
    if (Vantor::IUIBlock* blocks = BlockManager()) {
        blocks->Refresh();
        blocks->Release();
    }
    // In a test build this can fault to follow the crash road; it comes last so that all start-up
    // work runs first.
    guarddesk::testing_hooks::CrashPoint(L"windowinit");
}

DuiLib::CControlUI* CMainFrame::CreateControl(LPCTSTR pstrClass) {
    if (pstrClass == nullptr)
        return nullptr;
    // PanelView is the shell's own control; every other class goes to the block manager, and
    // without one the builder gets null for it.
    if (std::wcscmp(pstrClass, L"PanelView") == 0)
        return MakeAppView();
    Vantor::IUIBlock* block = BlockManager();
    if (block == nullptr)
        return nullptr;
    DuiLib::CControlUI* control = block->CreateControl(pstrClass, &paintManager_, this);
    // BlockManager hands out an interface obtained through QueryInterface, so each caller releases
    // it after use.
    block->Release();
    return control;
}

Vantor::IUIBlock* CMainFrame::BlockManager() {
    if (hubroster_ == nullptr)
        return nullptr;
    auto* blocks = static_cast<Vantor::IUnknown*>(hubroster_->FindObject(L"UIBlockManager"));
    void* found = nullptr;
    // A missing manager, a missing registration or a failed QueryInterface (negative result) all
    // give null.
    if (blocks == nullptr || blocks->QueryInterface(IID_IUIBlock, &found) < 0)
        return nullptr;
    return static_cast<Vantor::IUIBlock*>(found);
}

void CMainFrame::BuildTaskbar() {
    // The taskbar object is created once; later calls build it again in the same object.
    if (taskbar_ == nullptr)
        taskbar_ = new SideTaskbar();
    taskbar_->BuildTaskbar(paintManager_);
}
