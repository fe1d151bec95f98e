// The hub's main frame: a frameless window with the signed-in pupil's panel,
// the app panel and the service buttons; it lives in the tray (closing only
// hides it) and opens every service through the page launcher.
//
// Clicks are dispatched by an ordered table whose first matching row wins
// (ClassifyClick), so "OptionUI7" acts as "enterbtn" and "extend_bjkj" opens
// the class space, never their page-table entries.
//
// Thread safety: the window thread only. Ownership: the object deletes itself
// with its window; the sign-in record and statistics hook are lent.
#pragma once

#include <string>

#include "dozedurodar/app_view.h"
#include "dozedurodar/login_stat.h"
#include "dozedurodar/page_launcher.h"
#include "platform/duilib/UIlib.h"
#include "platform/user/shell_tray.h"

namespace Vantor::Hub {

inline constexpr wchar_t kFrameTitle[] = L"VantorBookling";
inline constexpr UINT kTrayIconId = 100;
inline constexpr UINT kTrayMessage = 1924;  // WM_USER + 900
inline constexpr UINT kTrayIconResource = 101;
inline constexpr UINT kTrayMenuResource = 102;
inline constexpr UINT kCmdQuit = 32775;
inline constexpr UINT kCmdHomePage = 32784;
inline constexpr UINT kCmdCheckUpdate = 32786;
inline constexpr UINT kCmdShowFrame = 32788;

enum class FrameAction {
    None,
    SkinWindow,
    ProductPage,
    CloseFrame,
    HideFrame,
    SignOut,
    SignInOnly,
    Enter,
    Dictation,
    PageDot,
    ClassSpace,
    TablePage,
    Update,
    Feedback,
};

// The row of the click table a sender falls under (`signInButton`: the sender
// is the frame's sign-in button control itself).
FrameAction ClassifyClick(const std::wstring& name, bool signInButton);

// The menu 102 with its popup "tray" ("检查更新", "进入Vantor", separator, "关闭").
void RegisterTrayMenu();
void ShowTrayBalloon(HWND window, const wchar_t* text, NOTIFYICONDATAW* record, DWORD message);
void ModifyTrayIcon(HWND window, NOTIFYICONDATAW* record);
// The text after the first ':' (the whole text without one).
std::wstring TextAfterColon(const std::wstring& text);

class CDozedurodarFrameWnd : public DuiLib::CWindowWnd,
                             public DuiLib::INotifyUI,
                             public DuiLib::CControlUI,
                             public DuiLib::IDialogBuilderCallback,
                             public LaunchHost {
public:
    CDozedurodarFrameWnd(CLoginStat& stat, ProgramStarter starter);
    ~CDozedurodarFrameWnd() override;

    LPCTSTR GetWindowClassName() const override { return _T("vt_dozedurodar"); }
    UINT GetClassStyle() const override { return 11; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override { delete this; }
    void Notify(DuiLib::TNotifyUI& msg) override;
    void Init() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

    // LaunchHost
    HWND FrameWindow() override { return m_hWnd; }
    bool RunSignInWindow() override;
    void ShowUserInfo() override;
    void HideFrame() override { CWindowWnd::ShowWindow(false, false); }

    void SetUserWidgets(const std::wstring& avatar, const std::wstring& name,
                        const std::wstring& classText, const std::wstring& schoolText);

    DuiLib::CPaintManagerUI& PaintManager() { return pm_; }
    PageLauncher& Launcher() { return launcher_; }
    CAppViewUI* AppView() const { return appView_; }
    const std::wstring& BackgroundName() const { return backgroundName_; }
    // The last sign-in window made (lent; it deletes itself).
    class CLoginFrameWnd* LastSignInWindow() const {
        return loginWnd_;
    }

private:
    LRESULT OnCreate();
    void FillAppPanel();
    void OnClick(DuiLib::TNotifyUI& msg);
    LRESULT OnTrayIcon(WPARAM wParam, LPARAM lParam);
    void OnTrayCommand(UINT command);
    void ShowFrame();

    DuiLib::CPaintManagerUI pm_;
    DuiLib::CControlUI* loginButton_ = nullptr;
    DuiLib::CControlUI* signedOutPanel_ = nullptr;
    DuiLib::CControlUI* userPanel_ = nullptr;
    CAppViewUI* appView_ = nullptr;
    std::wstring backgroundName_;
    class CLoginFrameWnd* loginWnd_ = nullptr;
    IStatCnzz* statCnzz_ = nullptr;
    CLoginStat& stat_;
    ProgramStarter starter_;
    PageLauncher launcher_;
};

}  // namespace Vantor::Hub
