// The engine launcher: carries out the command words (re-running itself
// "elevated" for each), and as the tray program keeps a hidden main window, a
// tray icon with its menu and balloons, and the small window CFrameDlg.
//
// Success balloons appear only when their step succeeded; a failed backup,
// restore or service step shows a failure text instead.
//
// Settings: the maker's home page `VT_ENGINE_HOME_PAGE`, the hosts of the
// arithmetic book page `VT_ENGINE_BOOK_HOST` and the word practice page
// `VT_ENGINE_PRACTICE_HOST` (default the engine's local address).
//
// Thread safety: one launcher per process, on its one window thread.
#pragma once

#include <functional>
#include <string>

#include "engine/enginelaunch/command_words.h"
#include "engine/enginelaunch/engine_service.h"
#include "platform/user/user.h"

namespace engine {

class CFrameDlg;

inline constexpr UINT kTrayMessage = WM_USER + 900;  // 1924
inline constexpr UINT kTrayIconId = 100;
inline constexpr const wchar_t* kMutexName = L"__ENGINE{CAC62DE0-3C3D-4f2b-AE72-47F1AE563D81}";
inline constexpr const wchar_t* kMainWindowClass =
    L"ENGINE_{2149846B-52EA-41a7-BEED-6689E93AA148}";          // string 109
inline constexpr const wchar_t* kMainWindowTitle = L"Engine";  // string 103
inline constexpr const wchar_t* kFrameTitle = L"EngineFrame";

// Tray menu 129 commands.
enum EngineCommand : UINT {
    kCmdClose = 32775,
    kCmdRestart = 32776,
    kCmdStop = 32777,
    kCmdStart = 32778,
    kCmdBackup = 32780,
    kCmdRestore = 32782,
    kCmdVisit = 32784,
    kCmdUpdate = 32786,
    kCmdShowWindow = 32788,
};

struct LauncherSettings {
    std::wstring home_page;
    std::wstring book_page;      // host + "/Book/Learn"
    std::wstring practice_page;  // host + "/UserBook/Practice"
    static LauncherSettings FromEnvironment();
};

class EngineLauncher {
public:
    // `program`: the launcher's own file; `service`: the service and record
    // steps. `open_page` defaults to the shell's "open".
    EngineLauncher(std::wstring program, EngineService& service, LauncherSettings settings,
                   std::function<void(const std::wstring&)> open_page = {});
    ~EngineLauncher();

    // The program's whole run for the text after the program name; the exit code.
    int Run(std::wstring_view arguments, unsigned os_version_code);

    // Tray start-up steps 1-6: false (with the exit code) when this copy ends
    // there (another tray program runs, or the window could not be made).
    bool StartTray(int& exit_code);
    // Step 8: close the mutex, delete the tray icon.
    void FinishTray();

    void OnEngineCommand(UINT id);
    void OnEngineTrayIcon(UINT mouse_message);
    void ShowBalloon(const wchar_t* text);
    void ShowEngineFrame();
    void RunEngineUpdate();

    HWND MainWindow() const { return main_window_; }
    CFrameDlg* Frame() const { return frame_; }

private:
    static LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    NOTIFYICONDATAW BalloonData(const wchar_t* text) const;
    int Elevate(const CommandDecision& decision);
    int StartOwnFile();

    std::wstring program_;
    std::wstring folder_;
    EngineService& service_;
    LauncherSettings settings_;
    std::function<void(const std::wstring&)> open_page_;
    HANDLE mutex_ = nullptr;
    HWND main_window_ = nullptr;
    CFrameDlg* frame_ = nullptr;
};

// Registers the program's menus (109, 129); done once per process.
void RegisterLauncherResources();

}  // namespace engine
