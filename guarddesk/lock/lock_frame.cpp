/*
 * Runs the modal lock dialog. ShowModal creates the window. WM_CREATE loads the skin layout into
 * manager_ and registers this object for notifications, and the one-time "windowinit" notification
 * runs Init to choose the page and fill the end time. Clicks and Enter go to OnLockOk, which
 * stores the duration and verifier and then hands the lock to the lock state and the frame, or to
 * OnUnlockOk, which checks a master or timed password and unlocks through the frame. CloseWith
 * records result_ and sets closing_, after which both OK handlers return at once.
 */
#include "guarddesk/lock/lock_frame.h"

#include "guarddesk/frame/frame_interface.h"
#include "guarddesk/lock/dialog_window.h"
#include "guarddesk/lock/lock_state.h"
#include "guarddesk/lock/message_box.h"
#include "platform/proc/clock.h"

using namespace DuiLib;

namespace {

constexpr wchar_t kSkinArchive[] = L"guarddesk.zip";
constexpr wchar_t kLayout[] = L"lock\\lock.xml";
constexpr DWORD kDialogStyle = 0x96C80000;
constexpr unsigned kInformationBox = 0x40;

// Erases every occurrence, restarting the search where it erased; for example "10分钟" without "分钟"
// gives "10".
std::wstring Without(std::wstring text, const std::wstring& part) {
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

// rfind from position 0 tests only the start, so "close_ok" matches and "btn_close_" does not.
bool StartsWith(const CDuiString& text, const wchar_t* prefix) {
    return text.str().rfind(prefix, 0) == 0;
}

// "%d-%02d-%02d %02d:%02d" of an end time in local time.
std::wstring FormatEndTime(int64_t seconds) {
    // Seconds are multiplied by 1,000,000 because the helper takes Unix microseconds.
    SYSTEMTIME local = vt::SystemTimeFromUnixMicros(seconds * 1'000'000, true);
    CDuiString text;
    text.Format(L"%d-%02d-%02d %02d:%02d", local.wYear, local.wMonth, local.wDay, local.wHour,
                local.wMinute);
    return text.str();
}

}  // namespace

CLockFrame::CLockFrame(IDozedurodarFrameWnd* frame, int mode, int permanent, LockState* lock,
                       LockFiles files)
    : mode_(mode), frame_(frame), lock_(lock), permanent_(permanent), files_(std::move(files)) {}

CLockFrame::~CLockFrame() {
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

int CLockFrame::ShowModal(HWND parent) {
    // Reset first, so every early return below yields 0.
    result_ = 0;
    // The paint manager announces "windowinit" once in its life, so a second
    // window over it would never be set up; it is refused instead.
    if (shown_)
        return 0;
    shown_ = true;
    // combo_ is cleared until Init finds the combo again; until then OnLockOk just closes with
    // result_.
    closing_ = false;
    combo_ = nullptr;
    if (!Create(parent, L"锁定", kDialogStyle, 0, 0, 0, 0, 0))
        return 0;
    CenterWindow();
    // Blocks in the modal loop until a Close ends it; result_ then holds what the handlers set.
    CWindowWnd::ShowModal();
    return result_;
}

LRESULT CLockFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    // Answered first, so the skin's caption area drags the window while buttons stay clickable.
    if (guarddesk::AnswerDialogNonClient(manager_, m_hWnd, uMsg, wParam, lParam, {L"ButtonUI"},
                                         &answer))
        return answer;
    switch (uMsg) {
        case WM_CREATE: {
            guarddesk::DropCaption(m_hWnd);
            // Set before the builder runs, so the layout and its images come from this archive.
            CPaintManagerUI::SetResourceZip(kSkinArchive);
            manager_.Init(m_hWnd);
            CDialogBuilder builder;
            CControlUI* root = builder.Create(kLayout, nullptr, nullptr, &manager_);
            if (!root) {
                // Without its layout the window could neither be used nor closed.
                Close(0);
                return 0;
            }
            manager_.AttachDialog(root);
            // From here on, clicks, item selections, Enter and windowinit reach Notify.
            manager_.AddNotifier(this);
            return 0;
        }
        case WM_SIZE:
            if (!IsIconic(m_hWnd)) {
                RECT client{};
                GetClientRect(m_hWnd, &client);
                // Each resize recuts the window to a region with 4-pixel rounded corners; while
                // minimised nothing is recut.
                vt::SetRoundRegion(m_hWnd, client, SIZE{4, 4});
            }
            break;
        default:
            break;
    }
    LRESULT result = 0;
    if (manager_.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CLockFrame::Notify(TNotifyUI& msg) {
    // A notification without a sender gets an empty name, which matches no button.
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        Init();
    } else if (msg.sType == DUI_MSGTYPE_CLICK) {
        // Any "close_" button ends the showing with 0, so the lock is not lifted.
        if (StartsWith(name, L"close_"))
            CloseWith(0);
        else if (name == L"unlockOKbtn")
            OnLockOk();
        else if (name == L"lockOKbtn")
            OnUnlockOk();
    } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT) {
        // After a duration is picked in lock mode, focus goes back to the password field.
        if (mode_ == kModeLock) {
            if (CControlUI* edit = manager_.FindControl(L"password"))
                edit->SetFocus();
        }
    } else if (msg.sType == DUI_MSGTYPE_RETURN) {
        // Enter follows the mode, not the page on screen.
        if (mode_ == kModeLock)
            OnLockOk();
        else
            OnUnlockOk();
    }
}

void CLockFrame::Init() {
    // Without "TabLock" no page or end time is set, but the combo and the master password below
    // are still read.
    if (auto* tabs = dynamic_cast<CTabLayoutUI*>(manager_.FindControl(L"TabLock"))) {
        if (mode_ == kModeLock) {
            tabs->SelectItem(0);
            if (CControlUI* edit = manager_.FindControl(L"password"))
                edit->SetFocus();
        } else {
            tabs->SelectItem(1);
            if (CControlUI* edit = manager_.FindControl(L"lockpassword"))
                edit->SetFocus();
            if (CControlUI* time = manager_.FindControl(L"time")) {
                // End time, in this order: dashes for a permanent lock, the lock state's own end,
                // else sysdata.ini's "endtime"; dashes when unknown or unparsable.
                if (permanent_) {
                    time->SetText(L"-------");
                } else if (lock_) {
                    time->SetText(lock_->EndTime() > 0 ? FormatEndTime(lock_->EndTime()).c_str()
                                                       : L"-------");
                } else if (files_.SysdataExists()) {
                    std::optional<int64_t> end = ParseLockEndTime(files_.ReadLockValue(L"endtime"));
                    time->SetText(end ? FormatEndTime(*end).c_str() : L"-------");
                }
            }
        }
    }
    combo_ = dynamic_cast<CComboUI*>(manager_.FindControl(L"lockcombo"));
    if (combo_) {
        combo_->SetItemSelectedImage(L"lock\\xialaxuanz.png");
        combo_->SelectItem(0, false);
    }
    // Cached only as the fallback for a permanent lock without a lock state; with one, the state's
    // own copy is used.
    if (permanent_ && !lock_ && files_.ConfigExists())
        master_ = files_.ReadConfigValue(L"superpw");
}

void CLockFrame::Say(const wchar_t* text) {
    {
        // The box is destroyed at the end of this scope, before the archive is set again.
        CMessageBoxUI box;
        ShowMessageBox(m_hWnd, box, text, kInformationBox);
    }
    CPaintManagerUI::SetResourceZip(kSkinArchive);
}

void CLockFrame::CloseWith(int result) {
    result_ = result;
    // Set before Close, so an OK handler that fires during teardown returns at once.
    closing_ = true;
    Close(static_cast<UINT>(result));
}

void CLockFrame::OnLockOk() {
    if (closing_)
        return;
    // Without a combo there is no duration, so the window closes with the current result.
    if (!combo_) {
        CloseWith(result_);
        return;
    }
    // Unit suffixes are stripped; for example "30分钟" becomes "30", which the lock state multiplies
    // by 60 as minutes.
    const std::wstring duration = Without(Without(combo_->GetText().str(), L"秒"), L"分钟");
    CControlUI* edit = manager_.FindControl(L"password");
    // Every space is removed, so "a b" locks like "ab", and a password of only spaces counts as
    // empty.
    const std::wstring password = edit ? Without(edit->GetText().str(), L" ") : std::wstring();
    if (password.empty()) {
        Say(L"密码不能为空！");
        return;
    }
    // A missing sysdata.ini is made, so that a lock the parent sets is a lock
    // that holds; if it cannot be stored, the window says so and stays.
    const std::wstring verifier = LockVerifier(password);
    // Short-circuits: an empty verifier, a missing folder or any failed write skips the rest.
    const bool stored = !verifier.empty() && files_.EnsureSysdataFolder() &&
                        files_.WriteLockValue(L"item", duration) &&
                        files_.WriteLockValue(L"lockvalue", verifier);
    if (!stored) {
        Say(L"锁定失败，无法保存锁定状态！");
        return;
    }
    // The lock starts from what was typed here, not from the file read back.
    if (lock_)
        lock_->PrepareLock(duration, verifier);
    if (frame_)
        frame_->StartLockCountdown();
    WriteLockedFlag();
    if (frame_)
        frame_->SetLocked(true);
    CloseWith(result_);
}

void CLockFrame::OnUnlockOk() {
    if (closing_)
        return;
    CControlUI* edit = manager_.FindControl(L"lockpassword");
    if (!edit)
        return;
    const std::wstring text = edit->GetText().str();
    // For a permanent lock, a wrong master password still closes the window, with result_ (0
    // unless set earlier).
    if (permanent_) {
        if (CheckMasterPassword(text)) {
            CloseWith(1);
        } else {
            Say(L"安全桌面无法退出！");
            CloseWith(result_);
        }
        return;
    }
    // The lock state knows its own lock; only the file's road needs the file.
    if (!lock_ && !files_.SysdataExists())
        return;
    // A correct timed password unlocks the frame and ends the showing with 1.
    if (TimedLockOpens(text)) {
        result_ = 1;
        if (frame_)
            frame_->Unlock(true);
        CloseWith(1);
        return;
    }
    // Emptied, so that the next try is typed into a clean field rather than
    // appended to the wrong password.
    edit->SetText(L"");
    // The window stays open for another try.
    Say(L"密码错误！");
}

bool CLockFrame::TimedLockOpens(const std::wstring& text) const {
    if (lock_)
        return lock_->PasswordOpens(text);
    // Without a lock state the sealed record is read fresh; with no record, no password opens.
    std::optional<LockRecord> record = files_.ReadLockRecord();
    return record && LockPasswordMatches(record->lockValue, text);
}

bool CLockFrame::CheckMasterPassword(const std::wstring& text) {
    // An empty entry never opens, even when no master password is set.
    if (text.empty())
        return false;
    const bool matches =
        lock_ ? lock_->MasterPasswordOpens(text)
              : (!master_.empty() && text == master_) ||
                    LockPasswordMatches(MasterPasswordVerifier(files_), text);
    if (!matches)
        return false;
    // A match unlocks the frame here, so callers only need to close the window.
    if (frame_)
        frame_->Unlock(true);
    return true;
}

void CLockFrame::WriteLockedFlag() {
    // Nothing creates sysdata.ini just for this flag.
    if (files_.SysdataExists())
        files_.WriteLockValue(L"islock", L"true");
}
