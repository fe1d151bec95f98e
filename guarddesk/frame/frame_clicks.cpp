// Clicks of the main window's layout, launching apps and bringing a running
// app's window to the front.
#include <cstdlib>
#include <cwchar>

#include "guarddesk/applist/app_event.h"
#include "guarddesk/applist/tile_specs.h"
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/frame/tile_click_stamp.h"
#include "guarddesk/lock/lock_frame.h"
#include "guarddesk/lock/message_box.h"
#include "guarddesk/view/app_view.h"
#include "public/apprecord/app_start.h"
#include "guarddesk/taskbar/side_taskbar.h"
#include "public/base/hubroster_services.h"
#include "platform/core/last_error.h"
#include "platform/proc/clock.h"
#include "platform/proc/process.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"
#include "public/Helper/Helper.h"
#include "public/base/logger.h"
#include "public/base/system_paths.h"
#include "public/process/process_helpers.h"

namespace {

// The message box's stop picture.
constexpr unsigned kStopBox = 0x10;

// rfind starting at position 0 can only match at index 0, so this is a prefix test; an empty
// prefix always matches.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The keyboard's path is fixed, and the result of ShellExecuteW is ignored.
void OpenOnScreenKeyboard() {
    ShellExecuteW(nullptr, L"open", L"c:\\windows\\system32\\osk.exe", nullptr, nullptr,
                  SW_SHOWDEFAULT);
}

}  // namespace

// Dispatches on the sender's control name, exact names first and then prefixes; only the first
// matching branch runs.
void CMainFrame::OnClick(DuiLib::TNotifyUI& msg) {
    DuiLib::CControlUI* sender = msg.pSender;
    if (sender == nullptr)
        return;
    const std::wstring name = sender->GetName().str();
    // Tiles launch only outside edit mode and when AcceptTileClick accepts the current tick; the
    // clicked control supplies the app id, the tag passed as needsLogin, and the tooltip used as
    // the name in the failure message.
    auto tileLaunch = [&](int kind) {
        if (ViewInEditMode())
            return;
        if (!guarddesk::AcceptTileClick(GetTickCount()))
            return;
        LaunchClicked(sender->GetUserData().str(), kind, static_cast<int>(sender->GetTag()),
                      sender->GetToolTip().str());
    };
    if (name == L"quitbtn") {
        OnQuit();
    } else if (name == L"oskbtn") {
        OpenOnScreenKeyboard();
    } else if (name == L"trackbtn") {
        // The track tool gets the user id only when logged in (state 1); otherwise it gets id=0.
        const std::wstring user = loggedInState_ == 1 ? currentUserId_ : L"0";
        Vantor::StartProcess(vt::QuoteArgument(paths_.instancePath + L"dayline.exe") + L" id=" +
                             user);
    } else if (name == L"lockbtn") {
        ShowLockWindow(1);
    } else if (name == L"unlockbtn") {
        ShowLockWindow(0);
    } else if (name == L"feedbackbtn") {
        OpenFeedback();
    } else if (name == L"loginbtn") {
        // Everything after OnLogin runs only if it left the state at 1: the game list refresh, the
        // school edition list, the user's files, the view reload, the school pages, and a user
        // sync unless listSyncs_ already holds one for that id.
        OnLogin(msg);
        if (loggedInState_ != 1)
            return;
        paintManager_.SendNotify(sender, L"UpdateGameList");
        if (config_.schoolEdition)
            BuildEditionAppList();
        if (Vantor::IUserProfile* profile = ProfileOf(CurrentUser())) {
            PrepareUserFiles(profile->GetUserId());
            ReloadAppView();
            LoadAppViewSchoolPages();
            const std::wstring id = profile->GetUserId();
            if (listSyncs_.count(id) == 0)
                StartUserSync();
        }
    } else if (name == L"loginoutbtn") {
        // Logout requires the lock window to return 1 only when no permanent lock is set and the
        // lock state asks for a password; any other result cancels the logout.
        if (!config_.permanentLock && LockNeedsPassword() && ShowLockWindow(0) != 1)
            return;
        OnLogout();
        // The game list is refreshed only when the logout really left the logged-in state.
        if (loggedInState_ != 1)
            paintManager_.SendNotify(sender, L"UpdateGameList");
    } else if (name == guarddesk::kPlusTileName) {
        // The plus tile launches app "3" with kind 4 and no login requirement.
        LaunchClicked(L"3", 4, 0, L"添加应用");
    } else if (StartsWith(name, L"TaskBarBtn_")) {
        // Task bar buttons carry their app's process id in their parent's tag.
        if (sender->GetParent() != nullptr)
            ActivateAppWindow(static_cast<uint32_t>(sender->GetParent()->GetTag()));
    } else if (StartsWith(name, L"TaskBarDel_")) {
        if (sender->GetParent() == nullptr)
            return;
        const DWORD pid = static_cast<DWORD>(sender->GetParent()->GetTag());
        // Opens the process for termination and ends it, logs the error code if either step fails,
        // and closes the handle whenever one was opened.
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
        if (process == nullptr || !TerminateProcess(process, 0))
            Vantor::LogError(L"TerminateProcess failed!(%d)\t%s(%d)", GetLastError(), L"MainFrame",
                             1938);
        if (process != nullptr)
            CloseHandle(process);
    } else if (StartsWith(name, L"TOPOPT") || StartsWith(name, L"SCHOPT")) {
        tileLaunch(0);
    } else if (StartsWith(name, L"COMOPT")) {
        tileLaunch(1);
    } else if (StartsWith(name, L"TYPOPT_")) {
        // In edit mode a type tile only shows a message; afterwards guarddesk.zip is selected
        // again as the resource source, as after every message box or lock window in this file.
        if (ViewInEditMode()) {
            CMessageBoxUI box;
            ShowMessageBox(m_hWnd, box, L"请先完成编辑", 0);
            DuiLib::CPaintManagerUI::SetResourceZip(L"guarddesk.zip", false);
            return;
        }
        tileLaunch(3);
    } else if (taskbar_ != nullptr && sender == taskbar_->FoldButton()) {
        taskbar_->FoldTaskbar();
    } else if (name == L"headbtn") {
        OpenUserHome();
    } else if (StartsWith(name, L"TaskBarOption_")) {
        // The option's text is a one-based page number, so text "2" selects page 1; text that is
        // not a number gives 0 and so -1.
        if (taskbar_ != nullptr && taskbar_->PageLayout() != nullptr)
            taskbar_->SelectPage(std::wcstol(sender->GetText().GetData(), nullptr, 10) - 1);
    }
}

// A launch that needs login while logged out asks the user manager to log in; a refusal or missing
// profile returns LoginRefused, which LaunchClicked does not report. App 101 starts directly from
// its program beside the suite; other ids go to the app event component, and nothing starts
// without it.
CMainFrame::Launch CMainFrame::LaunchApp(const std::wstring& appId, int kind, int needsLogin) {
    if (needsLogin != 0 && loggedInState_ != 1) {
        Vantor::IUserProfile* profile = nullptr;
        if (userManager_ == nullptr || !userManager_->Login(m_hWnd, &profile) || profile == nullptr)
            return Launch::LoginRefused;
        ShowLoggedInUser(profile->GetUserId(), profile);
    }
    if (appId == L"101") {
        const std::wstring messenger = paths_.instancePath + L"..\\..\\parlo.exe";
        if (!Vantor::IsExistFile(messenger))
            return Launch::NotStarted;
        Vantor::StartProcess(vt::QuoteArgument(messenger) + L" 1 000");
        return Launch::Started;
    }
    return appEvent_ != nullptr && appEvent_->LaunchApp(appId, currentUserId_, kind)
               ? Launch::Started
               : Launch::NotStarted;
}

void CMainFrame::LaunchClicked(const std::wstring& appId, int kind, int needsLogin,
                               const std::wstring& name) {
    if (LaunchApp(appId, kind, needsLogin) != Launch::NotStarted)
        return;
    // The pupil clicked and nothing came: the desk says so rather than leave them waiting.
    const std::wstring app = name.empty() ? L"这个应用" : L"“" + name + L"”";
    CMessageBoxUI box;
    ShowMessageBox(m_hWnd, box, L"无法打开" + app + L"：这台电脑上没有装它的程序。", kStopBox);
    DuiLib::CPaintManagerUI::SetResourceZip(L"guarddesk.zip", false);
}

// Searches runningApps_ for the process id; a record with one of the two special ids stops the
// search, while other matching records set a window class and keep looking, so the last matching
// record decides.
void CMainFrame::ActivateAppWindow(uint32_t processId) {
    HWND window = nullptr;
    bool tool1392 = false;
    bool running = false;
    for (const RunningAppRecord& record : runningApps_) {
        if (record.processId != processId)
            continue;
        running = true;
        if (record.appId == L"1391") {
            window = FindWindowW(nullptr, L"导卷工具-2.0.0.4");
            tool1392 = false;
            break;
        }
        if (record.appId == L"1392") {
            window = FindWindowW(L"TfrmMain", nullptr);
            tool1392 = true;
            break;
        }
        std::wstring className;
        // For example, kind "web" and id "25" give the class VT_BKLAPP_Pagehost_web_25; local app
        // 1 also appends its extraText.
        if (record.appId == L"1" && record.kind == L"local")
            className = L"VT_BKLAPP_Pagehost_" + record.kind + L"_" + record.appId + L"_" +
                        record.extraText;
        else if (record.appId == L"139" || record.appId == L"1393")
            className = L"vt_dictation";
        else
            className = L"VT_BKLAPP_Pagehost_" + record.kind + L"_" + record.appId;
        window = FindWindowW(className.c_str(), nullptr);
        tool1392 = false;
    }
    // When no window is found, a running process has its own window brought forward; an unknown
    // process id does nothing.
    if (window == nullptr) {
        // A program not built on the suite's windows: its own window on the display.
        if (running)
            vt::ActivateProcessWindow(processId);
        return;
    }
    // The TfrmMain tool is shown together with its first child and repainted, but is not set in
    // the foreground.
    if (tool1392) {
        ::ShowWindow(window, SW_SHOW);
        if (HWND child = GetWindow(window, GW_CHILD)) {
            ::ShowWindow(child, SW_SHOWNORMAL);
            UpdateWindow(child);
        }
        UpdateWindow(window);
        return;
    }
    // A minimised window is restored before it is shown and brought to the front.
    if (IsIconic(window))
        ::ShowWindow(window, SW_SHOWNORMAL);
    ::ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}

void CMainFrame::OpenFeedback() {
    const std::wstring user = loggedInState_ == 1 ? currentUserId_ : L"0";
    StartLocalPage(L"2", user);
}

void CMainFrame::OpenUserHome() {
    StartLocalPage(L"4", currentUserId_);
}

// The web frame shows one of the suite's local pages; the shell started it, so the shell
// reports it as a started "local" app of that id, like the component manager reports the
// apps it starts (its window is found by the id and its end closes its record).
void CMainFrame::StartLocalPage(const std::wstring& appId, const std::wstring& userId) {
    // The command line goes in writable through data(), since CreateProcessW may change its
    // buffer; both handles are closed at once because only the process id is announced.
    std::wstring line = vt::QuoteArgument(paths_.instancePath + L"Pagehost.exe") +
                        L" -type:local -id:" + appId + L" -userid:" + userId;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    guarddesk::AnnounceAppStart(appId, L"local", userId, info.dwProcessId);
}

int CMainFrame::ShowLockWindow(int mode) {
    // When the OS version code is above 2048, the on-screen keyboard opens together with the lock
    // window.
    if (Vantor::GetOsVersionCode() > 2048)
        OpenOnScreenKeyboard();
    CLockFrame lock(this, mode, config_.permanentLock ? 1 : 0,
                    appView_ != nullptr ? appView_->GetLockState() : nullptr);
    // ShowModal blocks until the lock window closes; its result is what logout compares with 1.
    const int result = lock.ShowModal(m_hWnd);
    DuiLib::CPaintManagerUI::SetResourceZip(L"guarddesk.zip", false);
    return result;
}
