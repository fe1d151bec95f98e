/*
 * Starts the hub as one copy: a named mutex and a case-insensitive search for the frame's title
 * catch a copy already running, which is woken through its tray message while this one ends.
 * Otherwise it sets the skin paths, the tray menu and the icon, creates the frame (shown, or
 * hidden by the command line), adds the tray icon and runs the message loop. After the loop it
 * removes the icon, destroys the frame if it still exists and releases the mutex.
 */
#include "dozedurodar/start_up.h"

#include <cwchar>
#include <cwctype>
#include <string>

#include "dozedurodar/frame_wnd.h"
#include "platform/core/debug_output.h"
#include "platform/proc/sync.h"
#include "platform/user/message.h"
#include "platform/user/shell_tray.h"
#include "platform/user/window.h"

namespace Vantor::Hub {

namespace {

// EnumWindows callback: param points at the caller's HWND. Returning FALSE stops the enumeration
// at the first match, so only one window is reported. Titles longer than the 260-character buffer
// are cut.
BOOL FindRunningInstanceProc(HWND hwnd, LPARAM param) {
    wchar_t title[260] = {};
    GetWindowTextW(hwnd, title, 260);
    if (::wcscasecmp(title, kFrameTitle) == 0) {
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool StartsHidden(const wchar_t* commandLine) {
    std::wstring lower = commandLine ? commandLine : L"";
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    // For example, "C:\hub.exe /START" lowers to a match past index 0, so the result is true. A
    // line that begins with "/start" gives index 0 and false.
    const size_t at = lower.find(L"/start");
    return at != std::wstring::npos && at > 0;
}

HWND FindRunningInstance() {
    HWND running = nullptr;
    EnumWindows(FindRunningInstanceProc, reinterpret_cast<LPARAM>(&running));
    return running;
}

bool WakeRunningInstance() {
    HWND running = FindRunningInstance();
    if (running == nullptr)
        return false;
    PostMessageW(running, kTrayMessage, kTrayIconId, WM_LBUTTONDOWN);
    return true;
}

int RunHub(HINSTANCE instance, const wchar_t* commandLine) {
    // A second copy ends before it makes any window or tray icon; the mutex
    // also covers a first copy that has not made its frame yet.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutex);
    // GetLastError has to be read straight after CreateMutexW. A failed create (null handle)
    // counts as no other copy, which leaves only the window search.
    const bool another = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    // When the mutex already existed, the || skips the search and the running copy is woken
    // inside. When the mutex is new, a frame found by its title still ends this start.
    if (another || WakeRunningInstance()) {
        if (another)
            WakeRunningInstance();
        if (mutex != nullptr)
            CloseHandle(mutex);
        return 0;
    }
    DuiLib::CPaintManagerUI::SetInstance(instance);
    DuiLib::CPaintManagerUI::SetResourcePath(
        (DuiLib::CPaintManagerUI::GetInstancePath() + L"skin\\dozedurodar").GetData());
    RegisterTrayMenu();
    // The program's icon (window and tray) is its logo picture in the skin.
    vt::SetIconPicture(kTrayIconResource, std::wstring(DuiLib::CPaintManagerUI::GetInstancePath()) +
                                              L"skin\\dozedurodar\\logo.png");

    auto* frame = new CDozedurodarFrameWnd(GetLoginStat(), ProgramStarter::System());
    if (frame->Create(nullptr, kFrameTitle, 0x10CF0000, 0, 0, 0, 900, 600) == nullptr) {
        delete frame;
        if (mutex != nullptr)
            CloseHandle(mutex);
        return 0;
    }
    frame->CenterWindow();
    bool hidden = StartsHidden(commandLine);
    if (hidden && !vt::TrayAvailable()) {
        // Hidden with no tray to hold its icon, the hub could not be reached at all.
        OutputDebugStringW(
            L"dozedurodar: the desktop has no tray for the icon; the window shows instead of "
            L"starting hidden\n");
        hidden = false;
    }
    // The first argument says whether to show, so on a hidden start the tray icon is the only way
    // in.
    frame->ShowWindow(!hidden, true);
    frame->SetIcon(kTrayIconResource);
    SetWindowTextW(frame->GetHWND(), kFrameTitle);

    NOTIFYICONDATAW record{};
    // The same record filled for NIM_ADD is kept so that the NIM_DELETE after the loop names the
    // same icon.
    ShowTrayBalloon(frame->GetHWND(), nullptr, &record, NIM_ADD);
    ModifyTrayIcon(frame->GetHWND(), &record);
    // Blocks until the loop ends. The mutex stays held the whole time, so later starts see
    // ERROR_ALREADY_EXISTS.
    DuiLib::CPaintManagerUI::MessageLoop();
    Shell_NotifyIconW(NIM_DELETE, &record);
    // The window may already be gone when the loop ends, so it is destroyed only if it still
    // exists.
    if (IsWindow(frame->GetHWND()))
        DestroyWindow(frame->GetHWND());
    if (mutex != nullptr)
        CloseHandle(mutex);
    return 0;
}

}  // namespace Vantor::Hub
