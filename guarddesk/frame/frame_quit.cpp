// Quitting: the apps and companion programs of the separate desktop are ended,
// the shell waits briefly for the apps' exit reports and then leaves.
#include "guarddesk/frame/gdiplus_session.h"
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/sync/app_list_sync.h"
#include "platform/core/last_error.h"
#include "platform/core/sysinfo.h"
#include "platform/proc/clock.h"
#include "platform/proc/process.h"
#include "platform/user/desktop.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "public/Helper/Helper.h"
#include "public/base/exception.h"
#include "public/base/logger.h"
#include "public/base/system_paths.h"

namespace {

// Timer id and tick interval for the wait in DoEvent after OnQuit has ended the apps.
constexpr UINT kQuitTimer = 22;
constexpr UINT kQuitTimerMillis = 500;

// Posts WM_QUIT to each top-level window whose class begins with VT_BKLAPP_ or is vt_dictation.
// This ends the owning thread's message loop without a close, and the enumeration never stops
// early.
BOOL QuitAppWindowsProc(HWND window, LPARAM) {
    // Room for 260 characters plus the terminating null.
    wchar_t name[261] = {};
    GetClassNameW(window, name, 260);
    const std::wstring className = name;
    if (className.rfind(L"VT_BKLAPP_", 0) == 0 || className == L"vt_dictation")
        PostMessageW(window, WM_QUIT, 0, 0);
    return TRUE;
}

// The id of the first process whose file name is exactly `exeName`; -1 when none.
long FindProcessByExeName(const std::wstring& exeName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == nullptr || snapshot == INVALID_HANDLE_VALUE)
        return -1;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    long found = -1;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // The match is exact and case-sensitive, so "student.exe" does not match "Student.exe".
        if (exeName == entry.szExeFile) {
            found = static_cast<long>(entry.th32ProcessID);
            break;
        }
    }
    CloseHandle(snapshot);
    return found;
}

// Terminates the process; false when it could not be opened.
bool TerminateById(long pid) {
    // The -1 of a failed search returns false. true means the process was opened, even if
    // TerminateProcess then fails.
    if (pid < 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return false;
    TerminateProcess(process, 0);
    CloseHandle(process);
    return true;
}

}  // namespace

void CMainFrame::OnQuit() {
    // One quit at a time: a second close while the unlock window is open, or while the
    // shell waits for its apps' exit reports, changes nothing.
    if (askingToQuit_ || quittingWithRunningApps_ || left_)
        return;
    const bool locked = LockNeedsPassword();
    if (locked) {
        // Set while the modal unlock window is open, so a WM_CLOSE arriving in its message loop
        // returns at the check above. Only an answer of 1 lets the quit continue.
        askingToQuit_ = true;
        const bool unlocked = ShowLockWindow(0) == 1;
        askingToQuit_ = false;
        if (!unlocked)
            return;
    }
    // Order: app windows first, then companion programs, then the tracked processes.
    EnumWindows(QuitAppWindowsProc, 0);
    CloseCompanions();
    if (runningApps_.empty()) {
        LeaveVezuZozezuv();
        return;
    }
    quittingWithRunningApps_ = true;
    // Times are whole seconds checked every 500 ms. Quitting at 10.9 s leaves at about 13.0 s,
    // roughly 2.1 s later, while quitting at 10.0 s waits about 3 s, unless the last exit report
    // arrives first.
    quitTime_ = _time64(nullptr);
    // The records stay until their exit reports arrive, and OnProcessExited then removes them.
    for (const RunningAppRecord& record : runningApps_) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, record.processId);
        if (process == nullptr || !TerminateProcess(process, 0))
            Vantor::LogError(L"TerminateProcess failed!(%d)\t%s(%d)", GetLastError(), L"MainFrame",
                             locked ? 1583 : 1613);
        if (process != nullptr)
            CloseHandle(process);
    }
    paintManager_.SetTimer(this, kQuitTimer, kQuitTimerMillis);
}

void CMainFrame::CloseCompanions() {
    // The keyboard and taskbar windows get sent messages, which wait for those windows; the two
    // messenger windows get WM_QUIT posted.
    if (HWND keyboard = FindWindowW(nullptr, L"屏幕键盘"))
        SendMessageW(keyboard, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (HWND messenger = FindWindowW(nullptr, L"Parlo"))
        PostMessageW(messenger, WM_QUIT, 0, 0);
    if (HWND login = FindWindowW(nullptr, L"Parlo登录"))
        PostMessageW(login, WM_QUIT, 0, 0);
    if (HWND taskbar = FindWindowW(L"VantorTaskBar", nullptr))
        SendMessageW(taskbar, WM_CLOSE, 0, 0);
    TerminateById(FindProcessByExeName(L"bellpost.exe"));
    if (config_.schoolEdition) {
        TerminateById(FindProcessByExeName(L"Teacher.exe"));
        const long student = FindProcessByExeName(L"Student.exe");
        // The student program is opened first. The watcher is ended only if that open succeeds,
        // and the student program is ended after it.
        HANDLE studentProcess =
            student >= 0 ? OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(student))
                         : nullptr;
        if (studentProcess != nullptr) {
            TerminateById(FindProcessByExeName(L"pupilwatch.exe"));
            TerminateProcess(studentProcess, 0);
            CloseHandle(studentProcess);
        }
    }
    // Every list sync is deleted here, before the leave step, and the map is emptied.
    for (auto& [user, sync] : listSyncs_)
        delete sync;
    listSyncs_.clear();
}

void CMainFrame::DoEvent(DuiLib::TEventUI& event) {
    // Only ticks of the quit timer are handled; all other events stop here without reaching the
    // container.
    if (event.Type != DuiLib::UIEVENT_TIMER || event.wParam != kQuitTimer)
        return;
    if (_time64(nullptr) - quitTime_ > 2) {
        paintManager_.KillTimer(this, kQuitTimer);
        LeaveVezuZozezuv();
    }
}

void CMainFrame::LeaveVezuZozezuv() {
    // left_ makes the leave step run at most once, and OnQuit checks it too.
    if (left_)
        return;
    left_ = true;
    // The program path is quoted: a folder with blanks must not start another program.
    const std::wstring shiftgate = Vantor::GetModuleDirectory() + L"\\shiftgate.exe";
    HANDLE process = nullptr;
    if (Vantor::GetOsVersionCode() >= 64) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = L"runas";
        info.lpFile = shiftgate.c_str();
        info.lpParameters = L"stop";
        info.nShow = SW_SHOW;
        // A declined elevation or a failed start leaves no process handle, so there is nothing to
        // wait for.
        if (ShellExecuteExW(&info))
            process = info.hProcess;
    } else {
        std::wstring line = vt::QuoteArgument(shiftgate) + L" stop";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // A failed start throws out of this method after left_ is already set, so later calls
        // return at once.
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info))
            throw Vantor::SystemExceptionImpl(L"MainFrame", 3053, L"CreateProcess  failed!",
                                              static_cast<int>(GetLastError()));
        CloseHandle(info.hThread);
        process = info.hProcess;
    }
    if (process != nullptr) {
        // Waits without a time limit for the stop command to finish before the desktop is
        // switched.
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }
    if (HDESK desktop =
            OpenDesktopW(L"Default", DF_ALLOWOTHERACCOUNTHOOK, TRUE, DESKTOP_SWITCHDESKTOP)) {
        // Makes Default the input desktop and moves this thread to it; if the desktop cannot be
        // opened, the shell still leaves.
        SwitchDesktop(desktop);
        SetThreadDesktop(desktop);
        CloseDesktop(desktop);
    }
    StartMessageRelay();
    guarddesk::ShutdownGdiplus();
    // Ends this thread's message loop once the relay has started and the session token is cleared.
    PostQuitMessage(0);
}
