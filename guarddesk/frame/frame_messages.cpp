// The main window's procedure: its own messages first, then the UI library.
#include <string>

#include "guarddesk/applist/app_event.h"
#include "public/apprecord/copy_data_record.h"
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/frame/main_window_messages.h"
#include "guarddesk/frame/process_watch.h"
#include "public/apprecord/app_trajectory.h"
#include "guarddesk/sync/app_list_sync.h"
#include "guarddesk/taskbar/side_taskbar.h"
#include "guarddesk/taskbar/taskbar_entries.h"
#include "public/base/hubroster_services.h"
#include "platform/core/registry.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"
#include "public/base/logger.h"

namespace {

// Opens the key with write access only; if it cannot be opened, nothing is deleted. Each value is
// deleted on its own, and a missing value is skipped.
void DeleteValues(HKEY root, const wchar_t* path, std::initializer_list<const wchar_t*> names) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    for (const wchar_t* name : names)
        RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// Ids arrive as message numbers and only their low 32 bits are kept, so 0x10000002A on a 64-bit
// build gives "42".
std::wstring DecimalText(uintptr_t value) {
    return std::to_wstring(static_cast<uint32_t>(value));
}

}  // namespace

// The window's own messages go through the switch. Those marked done return their result; the rest
// go to the paint manager and then to the base window.
LRESULT CMainFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_WINDOWPOSCHANGING) {
        // Every move or resize keeps the current stacking order, and this message never reaches
        // the UI library.
        if (auto* pos = reinterpret_cast<WINDOWPOS*>(lParam))
            pos->flags |= SWP_NOZORDER;
        return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
    }
    LRESULT result = 0;
    bool done = false;
    switch (uMsg) {
        case WM_CREATE:
            result = OnCreate();
            done = true;
            break;
        case WM_SIZE: {
            RECT rc{};
            GetWindowRect(m_hWnd, &rc);
            const int width = GetSystemMetrics(SM_CXSCREEN);
            // Only the width is compared: on a 1920x1080 screen, a window 1600 wide is moved to
            // 0,0 and sized 1920x1080 without a repaint. The message still goes on to the UI
            // library.
            if (rc.right - rc.left < width)
                MoveWindow(m_hWnd, 0, 0, width, GetSystemMetrics(SM_CYSCREEN), FALSE);
            break;
        }
        case WM_CLOSE:
            // A close from any process takes the quit road: the unlock first while locked,
            // and the leave step always; the window is never just destroyed.
            OnQuit();
            done = true;
            break;
        case WM_ENDSESSION:
            // Clears the policy values when the session ends; the message is not passed on.
            RemoveDesktopPolicies();
            done = true;
            break;
        case WM_COPYDATA:
            if (const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam))
                OnCopyData(wParam, copy->lpData, copy->cbData);
            break;
        case WM_SYSKEYDOWN:
            // Swallowed here, so Alt combinations reach neither the UI library nor DefWindowProc:
            // no system menu opens and Alt+F4 sends no close.
            done = true;
            break;
        case WM_MOUSEMOVE:
            OnMouseMove(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            break;
        case WM_LBUTTONDOWN: {
            pressX_ = static_cast<short>(LOWORD(lParam));
            pressY_ = static_cast<short>(HIWORD(lParam));
            bool overTaskbar = false;
            if (taskbar_ != nullptr && taskbar_->IsOpen() && taskbar_->Panel() != nullptr) {
                const RECT& panel = taskbar_->Panel()->GetPos();
                // "Over the taskbar" means right of the panel's left edge and within its height.
                // With a panel at (1700,100)-(1920,900), a press at (1800,300) is not passed to
                // the view.
                overTaskbar =
                    pressX_ > panel.left && pressY_ >= panel.top && pressY_ <= panel.bottom;
            }
            if (!overTaskbar)
                ViewPointer(L"DOWN", {pressX_, pressY_});
            break;
        }
        case WM_LBUTTONUP:
            ViewPointer(L"UP",
                        {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            break;
        case WM_RBUTTONDOWN:
            ViewRightButtonDown(
                {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            break;
        case WM_MOUSEWHEEL:
            ViewWheel(GET_WHEEL_DELTA_WPARAM(wParam));
            break;
        case guarddesk::WM_SD_USER_LOGGED_IN:
            OnUserLoggedIn();
            done = true;
            break;
        case guarddesk::WM_SD_PROCESS_EXITED:
            // lParam points to the id of the process that ended; a zero lParam is ignored.
            if (lParam != 0)
                OnProcessExited(*reinterpret_cast<const uint32_t*>(lParam));
            done = true;
            break;
        case guarddesk::WM_SD_SCHOOL_APPS_SYNCED:
            LoadAppViewSchoolPages();
            done = true;
            break;
        case guarddesk::WM_SD_APP_REMOVED:
            // lParam carries the app id as a number; the app is removed for the current user.
            EnsureAppEvent()->RemoveApp(DecimalText(static_cast<uintptr_t>(lParam)),
                                        GetCurrentUserId());
            done = true;
            break;
        case guarddesk::WM_SD_APPS_CHANGED:
            ReloadAppView();
            done = true;
            break;
        case guarddesk::WM_SD_ADD_APP:
            OnAddAppMessage(wParam, lParam);
            done = true;
            break;
        case guarddesk::WM_SD_REMOVE_APP:
            OnRemoveAppMessage(wParam, lParam);
            done = true;
            break;
        default:
            break;
    }
    // Runs for every message that reaches the switch, handled or not, and puts focus back on the
    // caption label.
    if (labelCaption_ != nullptr)
        paintManager_.SetFocus(labelCaption_);
    if (done)
        return result;
    if (paintManager_.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CMainFrame::RemoveDesktopPolicies() {
    DeleteValues(HKEY_CURRENT_USER,
                 L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                 {L"DisableLockWorkstation", L"DisableChangePassword", L"DisableTaskMgr"});
    DeleteValues(HKEY_CURRENT_USER,
                 L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer",
                 {L"NoLogoff"});
    // Deleting under HKEY_LOCAL_MACHINE needs write access there; without it, DeleteValues returns
    // early and this value stays.
    DeleteValues(HKEY_LOCAL_MACHINE,
                 L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                 {L"HideFastUserSwitching"});
}

void CMainFrame::OnMouseMove(int x, int y) {
    // A move in the top strip (y from 1 to 34) restores the shell's own resource archive if
    // another one is set. This check comes before the repeat test, so an unchanged point still
    // triggers it.
    if (y >= 1 && y <= 34 && DuiLib::CPaintManagerUI::GetResourceZip() != L"guarddesk.zip")
        DuiLib::CPaintManagerUI::SetResourceZip(L"guarddesk.zip", false);
    if (x == lastMouseX_ && y == lastMouseY_)
        return;
    lastMouseX_ = x;
    lastMouseY_ = y;
    // A drag needs the left button held right now and both coordinates changed from the press
    // point. After a press at (100,200), a move to (100,260) is not a drag. A move the view
    // accepts as a drag never reaches the taskbar.
    if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0 && x != pressX_ && y != pressY_ &&
        ViewDragTileTo(x, y))
        return;
    if (taskbar_ != nullptr)
        taskbar_->OnMouseMove(x, y);
}

void CMainFrame::OnCopyData(WPARAM wParam, const void* data, size_t size) {
    const ZoroRivoCopyData record = ParseCopyData(data, size);
    // A record cut before the fields its command needs would act on zeros.
    if (size < CopyDataSizeNeeded(record.command)) {
        Vantor::LogError(L"WM_COPYDATA record ignored: command %d needs %d bytes, got %d",
                         record.command, static_cast<int>(CopyDataSizeNeeded(record.command)),
                         static_cast<int>(size));
        return;
    }
    // Kept for every accepted record, whichever user it belongs to.
    lastAppId_ = record.appId;
    if (record.userId == GetCurrentUserId()) {
        // Download state follows only the current user's records. A finished record with a flag
        // other than 0 or 1 clears the busy mark but tells the view nothing.
        if (record.command == CD_APP_DOWNLOADING) {
            ViewShowDownloading(record.appId);
            downloadInProgress_ = true;
        } else if (record.command == CD_APP_DOWNLOADED) {
            downloadInProgress_ = false;
            if (record.flag == 1) {
                ViewDownloadEnded(record.appId, 1);
                lastDownloadPlaced_ = true;
            } else if (record.flag == 0) {
                ViewDownloadEnded(record.appId, 0);
                lastDownloadPlaced_ = false;
            }
        }
    }
    switch (record.command) {
        case CD_APP_ADD_BOTTOM:
            ViewRefreshAppTiles(record.appId);
            break;
        case CD_APP_STARTED: {
            // A process that already has a button gets neither a second button nor a second
            // record.
            if (taskbar_ != nullptr && taskbar_->HasProcess(record.processId))
                break;
            RunningAppRecord running;
            running.appId = std::to_wstring(record.appId);
            running.kind = record.kind;
            running.userId = record.userId;
            running.processId = record.processId;
            if (running.appId == L"1" && running.kind == L"local")
                running.extraText = record.text;
            // wParam 1 adds a placeholder button with the web icon and a fixed caption, tagged
            // with the process id. wParam 0 builds the button from the record. Any other value
            // adds no button, but the record is still kept.
            if (taskbar_ != nullptr && wParam == 1)
                taskbar_->AddTaskbarButton(
                    paths_.instancePath + L"..\\local\\app\\icon\\vantorweb.png", L"正在加载....",
                    static_cast<int>(record.processId));
            else if (taskbar_ != nullptr && wParam == 0)
                guarddesk::AddTaskbarButtonForApp(*taskbar_, running);
            runningApps_.push_back(running);
            break;
        }
        case CD_APP_TITLE:
            if (taskbar_ == nullptr)
                break;
            // Every item tagged with the process id gets the text as the tooltip of its first
            // child and as the title of its third child.
            for (int i = 0; i < taskbar_->ButtonCount(); ++i) {
                DuiLib::CContainerUI* item = taskbar_->Item(i);
                if (item == nullptr || item->GetTag() != record.processId)
                    continue;
                if (DuiLib::CControlUI* button = item->GetItemAt(0))
                    button->SetToolTip(record.text.c_str());
                if (DuiLib::CControlUI* title = item->GetItemAt(2))
                    title->SetText(record.text.c_str());
            }
            break;
        default:
            break;
    }
}

void CMainFrame::OnUserLoggedIn() {
    Vantor::IUserProfile* profile = ProfileOf(CurrentUser());
    // Without a profile, the message changes nothing; otherwise the header shows the user, the
    // login state becomes 1 and the view reloads.
    if (profile == nullptr)
        return;
    ShowLoggedInUser(profile->GetUserId(), profile);
    userManager_->SetLoginState(1);
    ReloadAppView();
}

void CMainFrame::OnProcessExited(uint32_t processId) {
    // Every record and every button of the ended process goes: a button left behind would
    // later close whatever process gets the same id.
    for (auto it = runningApps_.begin(); it != runningApps_.end();) {
        if (it->processId != processId) {
            ++it;
            continue;
        }
        // Runs of remote apps are recorded when they end.
        if (it->kind == L"remote")
            guarddesk::RecordAppRun(it->appId, it->userId);
        // Buttons of ie records are kept. For other records, the loop removes buttons while a
        // close name is found and stops if a removal leaves the count unchanged, so it cannot loop
        // forever.
        if (it->kind != L"ie" && taskbar_ != nullptr) {
            for (std::wstring close = taskbar_->CloseButtonNameOf(processId); !close.empty();
                 close = taskbar_->CloseButtonNameOf(processId)) {
                const int before = taskbar_->ButtonCount();
                taskbar_->RemoveTaskbarButtonByName(close);
                if (taskbar_->ButtonCount() == before)
                    break;
            }
        }
        // erase returns the next record, so every record with this id is removed, not just the
        // first.
        it = runningApps_.erase(it);
    }
    // While OnQuit waits for its apps, the last exit report triggers the leave step at once
    // instead of waiting for the quit timer.
    if (quittingWithRunningApps_ && runningApps_.empty())
        LeaveVezuZozezuv();
}

void CMainFrame::OnAddAppMessage(WPARAM wParam, LPARAM lParam) {
    // wParam holds the user id and lParam the app id. Only the current user's messages act, and
    // only when that user has a list sync; with nobody logged in both sides are "0", so a wParam
    // of 0 matches.
    const std::wstring userId = DecimalText(wParam);
    if (userId != GetCurrentUserId())
        return;
    auto it = listSyncs_.find(userId);
    if (it != listSyncs_.end() && it->second != nullptr)
        it->second->AddApp(DecimalText(static_cast<uintptr_t>(lParam)), userId);
}

void CMainFrame::OnRemoveAppMessage(WPARAM wParam, LPARAM lParam) {
    if (appView_ == nullptr)
        return;
    // The user of the last remove message is kept apart from the command-line
    // values, which still go to the messenger relay when the shell leaves.
    removeMessageUserId_ = DecimalText(wParam);
    // The mark is cleared before the user test, so it is false after any remove message.
    SetRemoveSourceIsTile(false);
    if (removeMessageUserId_ == GetCurrentUserId())
        static_cast<IDozedurodarFrameWnd*>(this)->RemoveApp(
            DecimalText(static_cast<uintptr_t>(lParam)));
}
