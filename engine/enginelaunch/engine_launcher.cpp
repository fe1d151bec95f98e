/*
 * Runs the launcher. Run asks DecideCommand what the line wants and either re-runs the program
 * through the shell, performs a service step, or, after a reset, backup or restore, becomes the
 * tray program. StartTray holds a named mutex so that only one tray copy runs, creates a hidden
 * main window whose static procedure reaches the launcher through g_launcher, adds the tray icon
 * and opens the DuiLib frame. The DuiLib message loop then runs until a quit message, after which
 * FinishTray releases the mutex and removes the icon. Menu and tray clicks travel through MainProc
 * to OnEngineCommand and OnEngineTrayIcon, which call EngineService and report with balloons.
 */
#include "engine/enginelaunch/engine_launcher.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "engine/enginelaunch/frame_dlg.h"
#include "platform/core/handle.h"
#include "platform/core/module.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"

namespace engine {
namespace {

// Resource ids: the two menus are registered below, and StartTray loads the icons and names
// kMainMenu as the class menu of the main window.
constexpr UINT kMainMenu = 109;
constexpr UINT kTrayMenu = 129;
constexpr UINT kIconLarge = 107;
constexpr UINT kIconSmall = 108;
constexpr UINT kCmdAbout = 104;
constexpr UINT kCmdExit = 105;
constexpr int kArrowCursor = 32512;

// Set by StartTray before the main window exists and cleared by the destructor. MainProc is static
// and reads this pointer instead of a this pointer.
EngineLauncher* g_launcher = nullptr;

// An unset or empty variable gives the fallback. Otherwise each byte becomes one wide character,
// so the value is taken as single-byte text and is not decoded as UTF-8.
std::wstring Setting(const char* name, const wchar_t* fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return fallback;
    return std::wstring(value, value + std::strlen(value));
}

// wcsncpy leaves the buffer unterminated when the text fills the limit, so the last slot is always
// forced to zero. With capacity 64 and a 100-character text, 63 characters are kept. Capacity must
// be at least 1.
void Copy(wchar_t* target, size_t capacity, const wchar_t* text) {
    std::wcsncpy(target, text, capacity - 1);
    target[capacity - 1] = L'\0';
}

}  // namespace

void RegisterLauncherResources() {
    static std::once_flag once;
    // call_once keeps a second launcher in the same process from registering the menus again. The
    // tray menu is a single popup, and OnEngineTrayIcon tracks its submenu 0.
    std::call_once(once, [] {
        vt::RegisterMenuResource(
            kMainMenu, {{0, L"文件(&F)", MF_POPUP, {{kCmdExit, L"退出(&X)", 0, {}}}},
                        {0, L"帮助(&H)", MF_POPUP, {{kCmdAbout, L"关于(&A) ...", 0, {}}}}});
        vt::RegisterMenuResource(kTrayMenu, {{0,
                                              L"Tray",
                                              MF_POPUP,
                                              {{kCmdStart, L"启动", 0, {}},
                                               {kCmdStop, L"停止", 0, {}},
                                               {kCmdRestart, L"重启", 0, {}},
                                               {0, L"", MF_SEPARATOR, {}},
                                               {kCmdBackup, L"备份学习记录", 0, {}},
                                               {kCmdRestore, L"恢复学习记录", 0, {}},
                                               {0, L"", MF_SEPARATOR, {}},
                                               {kCmdShowWindow, L"显示窗口", 0, {}},
                                               {kCmdUpdate, L"检查更新", 0, {}},
                                               {kCmdVisit, L"访问Vantor", 0, {}},
                                               {0, L"", MF_SEPARATOR, {}},
                                               {kCmdClose, L"关闭", 0, {}}}}});
    });
}

LauncherSettings LauncherSettings::FromEnvironment() {
    LauncherSettings settings;
    settings.home_page = Setting("VT_ENGINE_HOME_PAGE", L"http://www.vantor.com");
    settings.book_page = Setting("VT_ENGINE_BOOK_HOST", L"http://127.0.0.1:36081") + L"/Book/Learn";
    settings.practice_page =
        Setting("VT_ENGINE_PRACTICE_HOST", L"http://127.0.0.1:36081") + L"/UserBook/Practice";
    return settings;
}

EngineLauncher::EngineLauncher(std::wstring program, EngineService& service,
                               LauncherSettings settings,
                               std::function<void(const std::wstring&)> open_page)
    : program_(std::move(program)),
      service_(service),
      settings_(std::move(settings)),
      open_page_(std::move(open_page)) {
    // folder_ is everything before the last slash or backslash, and it is empty for a bare file
    // name. The Skin folder and Update.exe are found relative to it.
    auto cut = program_.find_last_of(L"\\/");
    folder_ = cut == std::wstring::npos ? std::wstring() : program_.substr(0, cut);
    if (!open_page_) {
        open_page_ = [](const std::wstring& url) {
            ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOW);
        };
    }
    // Registration must precede any window that loads menu 109 or menu 129.
    RegisterLauncherResources();
}

EngineLauncher::~EngineLauncher() {
    // Runs first so the icon is deleted while main_window_ still names the window that owns it.
    FinishTray();
    // The window deletes its object as it goes.
    if (frame_ != nullptr && IsWindow(frame_->GetHWND()))
        DestroyWindow(frame_->GetHWND());
    frame_ = nullptr;
    if (main_window_ != nullptr && IsWindow(main_window_))
        DestroyWindow(main_window_);
    // Only this launcher's own registration is cleared, so a pointer set by another launcher is
    // left alone.
    if (g_launcher == this)
        g_launcher = nullptr;
}

// Returns 1 when the shell started the copy and 0 otherwise. SEE_MASK_NOCLOSEPROCESS makes
// hProcess available, so that for wait (the components case) this process blocks until the copy
// exits. The handle is closed on every path.
int EngineLauncher::Elevate(const CommandDecision& decision) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    // An empty verb becomes null, which makes the shell use its default verb for the file.
    info.lpVerb = decision.verb.empty() ? nullptr : decision.verb.c_str();
    info.lpFile = program_.c_str();
    info.lpParameters = decision.parameters.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info))
        return 0;
    if (decision.wait && info.hProcess != nullptr)
        WaitForSingleObject(info.hProcess, INFINITE);
    if (info.hProcess != nullptr)
        CloseHandle(info.hProcess);
    return 1;
}

// Starts the program itself with "-p End". In the new copy ArgumentsOf gives "End", which matches
// no word, so that copy becomes the tray program. CreateProcessW may write into its command line,
// which is why it gets the mutable buffer of a local string. The copy is not waited for.
int EngineLauncher::StartOwnFile() {
    std::wstring line = L"-p End";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return 0;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 1;
}

// kElevate, kStartService and kStopService return directly with their own result. A reset, backup
// or restore first does its step and then falls through to the tray like kTray.
int EngineLauncher::Run(std::wstring_view arguments, unsigned os_version_code) {
    CommandDecision decision = DecideCommand(arguments, os_version_code);
    switch (decision.action) {
        case CommandAction::kElevate:
            return Elevate(decision);
        case CommandAction::kStartService:
            // The start result is not used. The tray is then opened in a separate process through
            // StartOwnFile.
            service_.StartEngineService();
            return StartOwnFile();
        case CommandAction::kStopService:
            service_.StopEngineService();
            return 1;
        case CommandAction::kResetService:
            service_.StopEngineService();
            service_.StartEngineService();
            break;
        case CommandAction::kBackupRecords:
            service_.BackupRecords();
            break;
        case CommandAction::kRestoreRecords:
            service_.RestoreRecords();
            break;
        case CommandAction::kTray:
            break;
    }
    int exit_code = 0;
    // StartTray leaves exit_code at 0 on every path, so a second tray copy or a failed window ends
    // this run with 0.
    if (!StartTray(exit_code))
        return exit_code;
    // The loop runs until WM_QUIT, which is posted either by WM_DESTROY of the main window or by
    // kCmdClose.
    DuiLib::CPaintManagerUI::MessageLoop();
    FinishTray();
    return 0;
}

bool EngineLauncher::StartTray(int& exit_code) {
    exit_code = 0;
    // For an existing mutex, CreateMutexW returns a handle and sets ERROR_ALREADY_EXISTS. In that
    // case the running copy's frame is woken and this copy drops its handle and stops. A null
    // handle lets this copy continue as if it were the first.
    mutex_ = CreateMutexW(nullptr, FALSE, kMutexName);
    if (mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        if (HWND other = FindWindowW(L"CFrameDlg", kFrameTitle))
            PostMessageW(other, kWakeFrameMessage, 0, 0);
        CloseHandle(mutex_);
        mutex_ = nullptr;
        return false;
    }
    service_.StartEngineService();

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &EngineLauncher::MainProc;
    // The window procedure reaches this launcher once the window exists.
    g_launcher = this;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconLarge));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(kArrowCursor));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    wc.lpszMenuName = MAKEINTRESOURCEW(kMainMenu);
    wc.lpszClassName = kMainWindowClass;
    wc.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(kIconSmall));
    RegisterClassExW(&wc);
    main_window_ =
        CreateWindowW(kMainWindowClass, kMainWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                      CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
    // On failure the mutex stays held until FinishTray runs from the destructor.
    if (main_window_ == nullptr)
        return false;
    ::ShowWindow(main_window_, SW_HIDE);

    // NIM_ADD with only the balloon fields adds the icon and shows the start balloon. The
    // NIM_MODIFY after it replaces uFlags, so it sets the callback message, icon and tip without
    // showing the balloon again.
    NOTIFYICONDATAW data = BalloonData(L"Kelvara已启动");
    Shell_NotifyIconW(NIM_ADD, &data);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconLarge));
    Copy(data.szTip, 128, L"Kelvara正在为您的学习加速...");
    Shell_NotifyIconW(NIM_MODIFY, &data);

    // DuiLib needs the instance and the Skin path before ShowEngineFrame creates the frame.
    DuiLib::CPaintManagerUI::SetInstance(instance);
    DuiLib::CPaintManagerUI::SetResourcePath((folder_ + L"/Skin").c_str());
    ShowEngineFrame();
    return true;
}

// The mutex handle is reset after closing, so the call from the destructor after Run does not
// close it twice.
void EngineLauncher::FinishTray() {
    if (mutex_ != nullptr) {
        CloseHandle(mutex_);
        mutex_ = nullptr;
    }
    if (main_window_ != nullptr) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = main_window_;
        data.uID = kTrayIconId;
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
}

// Every command id goes to OnEngineCommand first, including kCmdAbout and kCmdExit, which that
// method passes over. kCmdExit then destroys the window, which leads to WM_DESTROY and the quit
// message.
LRESULT EngineLauncher::MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    EngineLauncher* self = g_launcher;
    switch (msg) {
        case WM_COMMAND: {
            const UINT id = LOWORD(wParam);
            if (self != nullptr)
                self->OnEngineCommand(id);
            if (id == kCmdAbout)
                return 0;
            if (id == kCmdExit) {
                DestroyWindow(hwnd);
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        case kTrayMessage:
            // Callbacks for any other icon id fall through to DefWindowProcW. lParam carries the
            // mouse message.
            if (wParam == kTrayIconId && self != nullptr) {
                self->OnEngineTrayIcon(static_cast<UINT>(lParam));
                return 0;
            }
            break;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint and EndPaint validate the region so WM_PAINT is not sent again. Nothing
            // is drawn.
            BeginPaint(hwnd, &paint);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void EngineLauncher::OnEngineCommand(UINT id) {
    switch (id) {
        case kCmdStart:
            // The start reports 1 even when the service did not come up: the
            // balloon also asks whether it runs.
            if (service_.StartEngineService() == 1 && service_.IsEngineServiceRunning())
                ShowBalloon(L"启动服务成功");
            break;
        case kCmdStop:
            if (service_.StopEngineService() == 1)
                ShowBalloon(L"停止服务成功");
            break;
        case kCmdRestart:
            // The stop result is not used. The start and the running check alone decide the
            // balloon.
            service_.StopEngineService();
            if (service_.StartEngineService() == 1 && service_.IsEngineServiceRunning())
                ShowBalloon(L"重启服务成功");
            break;
        case kCmdBackup:
            ShowBalloon(service_.BackupRecords() == 1 ? L"备份学习记录成功" : L"备份学习记录失败");
            break;
        case kCmdRestore: {
            // The service is stopped while UserData is overwritten and started again whatever the
            // restore returned. The balloon reports only the restore.
            service_.StopEngineService();
            int restored = service_.RestoreRecords();
            service_.StartEngineService();
            ShowBalloon(restored == 1 ? L"恢复学习记录成功" : L"恢复学习记录失败");
            break;
        }
        case kCmdShowWindow:
            ShowEngineFrame();
            break;
        case kCmdUpdate:
            RunEngineUpdate();
            // The balloon appears whether or not Update.exe could be started.
            ShowBalloon(L"将引擎更新到最新版本");
            break;
        case kCmdVisit:
            open_page_(settings_.home_page);
            break;
        case kCmdClose:
            // Ends the message loop in Run, which then calls FinishTray.
            PostQuitMessage(0);
            break;
        default:
            break;
    }
}

void EngineLauncher::OnEngineTrayIcon(UINT mouse_message) {
    // A left click or double click shows the frame, a right button press opens the menu, and all
    // other mouse messages are ignored.
    if (mouse_message == WM_LBUTTONDOWN || mouse_message == WM_LBUTTONDBLCLK) {
        ShowEngineFrame();
        return;
    }
    if (mouse_message != WM_RBUTTONDOWN)
        return;
    // The menu is loaded fresh on each click, so the enabled state set below never carries over to
    // the next time.
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTrayMenu));
    if (menu == nullptr)
        return;
    HMENU popup = GetSubMenu(menu, 0);
    // The owner window has to be in the foreground before TrackPopupMenu, so that the menu closes
    // when the user clicks elsewhere.
    SetForegroundWindow(main_window_);
    const UINT disabled = MF_BYCOMMAND | MF_DISABLED | MF_GRAYED;
    if (service_.IsEngineServiceRunning())
        EnableMenuItem(popup, kCmdStart, disabled);
    else
        EnableMenuItem(popup, kCmdStop, disabled);
    POINT at{};
    GetCursorPos(&at);
    // Without TPM_RETURNCMD the chosen item is posted as WM_COMMAND to main_window_ and reaches
    // OnEngineCommand through MainProc. DestroyMenu then frees the loaded menu together with its
    // popup.
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, main_window_, nullptr);
    DestroyMenu(menu);
}

// Only NIF_INFO is set, so a NIM_MODIFY with this data changes the balloon and leaves the icon and
// tip unchanged. The text is cut to 255 characters and the title to 63.
NOTIFYICONDATAW EngineLauncher::BalloonData(const wchar_t* text) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = main_window_;
    data.uID = kTrayIconId;
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    data.uTimeout = 200;
    Copy(data.szInfo, 256, text);
    Copy(data.szInfoTitle, 64, L"Vantor");
    return data;
}

void EngineLauncher::ShowBalloon(const wchar_t* text) {
    NOTIFYICONDATAW data = BalloonData(text);
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

// The frame is created once and kept in frame_. Later calls only recenter it, show it and raise it
// to topmost.
void EngineLauncher::ShowEngineFrame() {
    if (frame_ == nullptr) {
        frame_ = new CFrameDlg(settings_.book_page, settings_.practice_page, open_page_);
        frame_->Create(
            nullptr, kFrameTitle,
            WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU,
            WS_EX_WINDOWEDGE);
    }
    frame_->CenterWindow();
    frame_->ShowWindow(true, true);
    if (IsWindowVisible(frame_->GetHWND()))
        SetWindowPos(frame_->GetHWND(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void EngineLauncher::RunEngineUpdate() {
    // Update.exe is looked for beside the program. It is not waited for, and a failure to start it
    // is silent.
    std::wstring update = folder_ + L"\\Update.exe";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = update.c_str();
    info.nShow = SW_SHOW;
    if (ShellExecuteExW(&info) && info.hProcess != nullptr)
        CloseHandle(info.hProcess);
}

}  // namespace engine
