// CMainFrame: guarddesk's one main window, the full-screen caption-less desktop
// that shows the child's apps. It is a DuiLib window (CWindowWnd), the
// notifier and builder callback of its own layout, the frame interface its
// parts call back through, and a container control (so that it hears DoInit
// and DoEvent).
//
// Life: made by the program entry; the constructor reads config.ini and
// provisions the first-run files (it throws Vantor::ArgumentException when a
// copy fails); Create runs OnCreate (wardscan, the component manager, the
// layout "Main.xml", DoInit); "windowinit" runs OnWindowInit once;
// OnFinalMessage deletes the frame.
//
// Threads: everything here runs on the UI thread, except what says otherwise
// (the process watch only sends messages to the window).
//
// Areas of other folders reach the frame by small additions to this class:
// the app view (guarddesk/view), app lists and events (guarddesk/applist),
// the lock (guarddesk/lock) and the side taskbar (guarddesk/taskbar).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "guarddesk/frame/frame_interface.h"
#include "platform/duilib/UIlib.h"
#include "public/apprecord/app_start.h"
#include "public/base/component_library.h"

namespace Vantor {
class IHubroster;
class ICurrentUser;
class IUserManager;
class IUserProfile;
class ISetbook;
class AppEvent;
}  // namespace Vantor

namespace guarddesk::testing_hooks {
struct FrameAccess;
}  // namespace guarddesk::testing_hooks

class CAppViewUI;
class AppListSync;
class SideTaskbar;
struct ProcessWatchContext;

// One started app that guarddesk was told about (copy-data command 262).
struct RunningAppRecord {
    std::wstring appId;  // decimal text
    std::wstring kind;   // "local", "remote" or "ie"
    std::wstring userId;
    uint32_t processId = 0;
    std::wstring extraText;  // window-class suffix of a local web app with id 1
};

// The [general] keys of <exe dir>config.ini that the frame keeps.
struct FrameConfig {
    bool permanentLock = false;  // "lockforever" exactly "1"
    bool schoolEdition = false;  // "custom" exactly "1"
    std::wstring role;           // "role", unchanged
};

// Where the frame finds its installation, the user's folder and its start arguments.
struct FramePaths {
    std::wstring instancePath;  // the UI library's instance path, ending in a separator
    std::wstring exeDir;        // the program folder, without a trailing separator
    std::wstring appData;       // the user's application-data folder
    std::wstring commandLine;   // the process's command line (program first)
    // What the program uses: the instance path, the module folder, %APPDATA%
    // and GetCommandLineW.
    static FramePaths FromSystem();
};

class CMainFrame : public DuiLib::CWindowWnd,
                   public DuiLib::INotifyUI,
                   public DuiLib::IDialogBuilderCallback,
                   public IDozedurodarFrameWnd,
                   public DuiLib::CContainerUI {
public:
    CMainFrame();
    explicit CMainFrame(const FramePaths& paths);
    ~CMainFrame() override;

    // CWindowWnd
    LPCTSTR GetWindowClassName() const override { return guarddesk::kMainWindowClass; }
    UINT GetClassStyle() const override { return 11; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

    // INotifyUI, IDialogBuilderCallback
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    // The component manager's "UIBlockManager" as a block, with a reference for the caller;
    // null when there is none.
    Vantor::IUIBlock* BlockManager();

    // IDozedurodarFrameWnd
    void RemoveApp(std::wstring appId) override;
    void SaveAppOrder() override;
    void DropPendingTile() override;
    void StartLockCountdown() override;
    bool Unlock(bool value) override;
    void SetLocked(bool value) override;
    HWND GetHWND() override { return m_hWnd; }

    // CContainerUI
    void DoInit() override;
    void DoEvent(DuiLib::TEventUI& event) override;

    DuiLib::CPaintManagerUI& GetPaintManager() { return paintManager_; }
    CAppViewUI* GetAppView() const { return appView_; }
    Vantor::IHubroster* GetHubroster() const { return hubroster_; }
    const FrameConfig& GetFrameConfig() const { return config_; }

    // Start-up steps, public so tests can run them one by one.
    LRESULT OnCreate();
    void InitComponents();
    void OnWindowInit();
    void ResumeLockAtStart();
    // Whether quitting and logging out must first pass the unlock window: the
    // lock state decides, never the visibility of a button.
    bool LockNeedsPassword() const;
    void LoadSetbookForFrame();

    // Users (the current user id is "0" when nobody is logged in).
    void LoadCurrentUser();
    void StartFromCommandLine();
    std::wstring GetCurrentUserId();
    void ReloadAppView();

    // Users and the app view (the current user's lists).
    void PrepareUserFiles(const std::wstring& userId);
    void StartUserSync();

    // Clicks (dispatched from Notify).
    void OnClick(DuiLib::TNotifyUI& msg);

    // Background, heartbeat and the school edition.
    void SetDesktopBackground();
    void StartStatTimer();
    void StopStatTimer();
    void BuildEditionAppList();
    void StartRoleTwoLaunch();

    // Side taskbar.
    void BuildTaskbar();

    // Window messages (frame_messages.cpp).
    void OnProcessExited(uint32_t processId);
    // `data`/`size`: the copy-data record as received; nothing beyond `size` is read.
    void OnCopyData(WPARAM wParam, const void* data, size_t size);
    void OnUserLoggedIn();
    void OnAddAppMessage(WPARAM wParam, LPARAM lParam);
    void OnRemoveAppMessage(WPARAM wParam, LPARAM lParam);
    void OnMouseMove(int x, int y);
    static void RemoveDesktopPolicies();

    // Users and login (frame_users.cpp).
    // The user manager's current user; null without a user manager or a current user.
    Vantor::ICurrentUser* CurrentUser();
    // The profile of `user`; null for a null user or when the manager has none.
    Vantor::IUserProfile* ProfileOf(Vantor::ICurrentUser* user);
    std::wstring ReadCurrentUserId();
    void CreateUserFolder();
    void ShowLoggedInUser(const std::wstring& userId, Vantor::IUserProfile* profile);
    bool KeepCommandLine();
    void OnLogin(DuiLib::TNotifyUI& msg);
    void OnLogout();
    void StartMessageRelay();

    // Clicks and launching (frame_clicks.cpp).
    // How a launch ended: the app started, the pupil did not log in when it asked for a login,
    // or nothing could start it (no app manager, or its program or page is missing).
    enum class Launch { Started, LoginRefused, NotStarted };
    Launch LaunchApp(const std::wstring& appId, int kind, int needsLogin);
    // A launch the pupil clicked: an app that cannot be started says so in the desk's message
    // box, with `name` (the tile's text) when there is one.
    void LaunchClicked(const std::wstring& appId, int kind, int needsLogin,
                       const std::wstring& name);
    void ActivateAppWindow(uint32_t processId);
    void OpenFeedback();
    void OpenUserHome();
    void StartLocalPage(const std::wstring& appId, const std::wstring& userId);
    int ShowLockWindow(int mode);

    // Quitting and leaving (frame_quit.cpp).
    void OnQuit();
    void CloseCompanions();
    void LeaveVezuZozezuv();
    bool IsQuittingWithRunningApps() const { return quittingWithRunningApps_; }
    bool HasLeft() const { return left_; }

    const std::vector<RunningAppRecord>& GetRunningApps() const { return runningApps_; }
    ProcessWatchContext* GetProcessWatch() const { return processWatch_; }

private:
    // The test seams (testing_hooks.h) may give the frame its component manager.
    friend struct guarddesk::testing_hooks::FrameAccess;

    // Made on first need with one reference held by the frame.
    Vantor::AppEvent* EnsureAppEvent();

    // The frame's calls into its app view (frame_app_view.cpp).
    DuiLib::CControlUI* MakeAppView();
    void FindAppView();
    void LoadAppViewLists();
    void LoadAppViewSchoolPages();
    // Appends the own-app shelf's app ids, page by page, in delete-button order.
    void CollectAppOrder();
    void ViewShowDownloading(int appId);
    void ViewDownloadEnded(int appId, int flag);
    void ViewRefreshAppTiles(int appId);
    void ViewPointer(const wchar_t* type, POINT point);
    void ViewRightButtonDown(POINT point);
    void ViewWheel(int delta);
    bool ViewDragTileTo(int x, int y);
    void ViewLoadMyApps(const std::wstring& listFile);
    void ViewEditModeOff();
    bool ViewInEditMode() const;
    void ViewProtectApp(const std::wstring& appId);

    // 1. download state (copy-data 257/258 and DropPendingTile)
    bool downloadInProgress_ = true;
    bool lastDownloadPlaced_ = false;
    // 2.-4.
    Vantor::IHubroster* hubroster_ = nullptr;
    CAppViewUI* appView_ = nullptr;  // lent: the layout owns it
    DuiLib::CPaintManagerUI paintManager_;
    // 5.
    HANDLE timerQueue_ = nullptr;
    HANDLE statTimer_ = nullptr;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    // 6.
    Vantor::IUserManager* userManager_ = nullptr;  // lent
    Vantor::AppEvent* appEvent_ = nullptr;         // one reference held
    // 7.
    std::wstring currentUserId_;
    int32_t loggedInState_ = 0;  // 0 nobody, 1 logged in
    // 8.-9.
    std::vector<std::wstring> appOrder_;
    int32_t lastAppId_ = 0;
    // 10. top bar
    DuiLib::CControlUI* labelCaption_ = nullptr;
    DuiLib::CControlUI* labelUserName_ = nullptr;
    DuiLib::CControlUI* loginButton_ = nullptr;
    DuiLib::CControlUI* logoutButton_ = nullptr;
    DuiLib::CControlUI* headButton_ = nullptr;
    // 11.
    Vantor::ComponentLibrary* setbookLibrary_ = nullptr;
    Vantor::ISetbook* setbook_ = nullptr;
    // 12.
    ProcessWatchContext* processWatch_ = nullptr;
    // 13./15. the side taskbar keeps its own state; the frame keeps the last mouse point.
    SideTaskbar* taskbar_ = nullptr;  // owned; its panel belongs to the layout
    int32_t lastMouseX_ = -1;
    int32_t lastMouseY_ = -1;
    // 14.
    std::vector<RunningAppRecord> runningApps_;
    // 16.
    bool quittingWithRunningApps_ = false;
    int64_t quitTime_ = 0;
    bool left_ = false;  // the leave step runs once
    bool askingToQuit_ = false;  // the unlock window of a quit is open
    // 17. one list sync per user id, owned here
    std::map<std::wstring, AppListSync*> listSyncs_;
    // 18.
    FrameConfig config_;
    FramePaths paths_;
    bool startedWithCredentials_ = false;
    // The user of the last remove message (kept apart from the command-line values).
    std::wstring removeMessageUserId_;
};
