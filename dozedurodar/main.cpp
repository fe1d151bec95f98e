// dozedurodar: the hub client. One copy runs per user: a second start wakes
// the first (its frame comes to the front) and ends. "/start" after the
// program path starts it in the tray only. It always ends with 0.
#include <cwchar>
#include <cwctype>
#include <string>

#include "dozedurodar/frame_wnd.h"
#include "platform/core/module.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace {

using namespace Vantor::Hub;

// Guards the start itself; the title search finds the running frame.
constexpr wchar_t kInstanceMutex[] = L"VantorBookling.instance";

BOOL FindRunningInstanceProc(HWND hwnd, LPARAM param) {
    wchar_t title[260] = {};
    GetWindowTextW(hwnd, title, 260);
    if (::wcscasecmp(title, kFrameTitle) == 0) {
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The running frame is shown as a click on its tray icon shows it: the one
// message that reaches a window of another process and means exactly that.
bool WakeRunningInstance() {
    HWND running = nullptr;
    EnumWindows(FindRunningInstanceProc, reinterpret_cast<LPARAM>(&running));
    if (running == nullptr)
        return false;
    PostMessageW(running, kTrayMessage, kTrayIconId, WM_LBUTTONDOWN);
    return true;
}

bool StartsHidden(const wchar_t* commandLine) {
    std::wstring lower = commandLine ? commandLine : L"";
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    const size_t at = lower.find(L"/start");
    return at != std::wstring::npos && at > 0;
}

}  // namespace

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutex);
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        WakeRunningInstance();
        CloseHandle(mutex);
        return 0;
    }
    if (WakeRunningInstance()) {
        if (mutex != nullptr)
            CloseHandle(mutex);
        return 0;
    }
    DuiLib::CPaintManagerUI::SetInstance(instance);
    DuiLib::CPaintManagerUI::SetResourcePath(
        (DuiLib::CPaintManagerUI::GetInstancePath() + L"skin\\dozedurodar").GetData());
    RegisterTrayMenu();

    CLoginStat& stat = GetLoginStat();
    auto* frame = new CDozedurodarFrameWnd(stat, ProgramStarter::System());
    if (frame->Create(nullptr, kFrameTitle, 0x10CF0000, 0, 0, 0, 900, 600) == nullptr) {
        delete frame;
        if (mutex != nullptr)
            CloseHandle(mutex);
        return 0;
    }
    frame->CenterWindow();
    if (StartsHidden(GetCommandLineW()))
        frame->ShowWindow(false, true);
    else
        frame->ShowWindow(true, true);
    frame->SetIcon(kTrayIconResource);
    SetWindowTextW(frame->GetHWND(), kFrameTitle);

    NOTIFYICONDATAW record{};
    ShowTrayBalloon(frame->GetHWND(), nullptr, &record, NIM_ADD);
    ModifyTrayIcon(frame->GetHWND(), &record);
    DuiLib::CPaintManagerUI::MessageLoop();
    Shell_NotifyIconW(NIM_DELETE, &record);
    if (IsWindow(frame->GetHWND()))
        DestroyWindow(frame->GetHWND());
    if (mutex != nullptr)
        CloseHandle(mutex);
    return 0;
}

int main() {
    return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), 0);
}
