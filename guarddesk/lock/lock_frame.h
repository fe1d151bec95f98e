// CLockFrame: the modal lock window, laid out by "lock\lock.xml" of the skin
// archive "guarddesk.zip". Page 0 of "TabLock" sets a timed lock (a duration
// from "lockcombo" and a password in "password", confirmed by "unlockOKbtn"
// or Enter); page 1 lifts it (the password in "lockpassword", confirmed by
// "lockOKbtn" or Enter). Buttons whose names begin with "close_" close the
// window. The two OK button names are crossed on purpose: the layouts name
// them so.
//
// `ShowModal(parent)` returns 1 only when this showing lifted the lock, else
// 0. A wrong password for a timed lock keeps the window open for another try;
// for a permanent lock it closes it. Locking when sysdata.ini is missing
// creates the file; when the lock cannot be stored the window says so and
// stays open rather than pretending to have locked.
//
// A typed password is compared with what the lock itself keeps (`LockState`:
// the verifier taken when the lock was set or resumed, the master passwords
// taken at start), never with sysdata.ini or config.ini as they are now, which
// a program of the pupil's could have rewritten. A new lock stores the
// password's salted, slow verifier (lock_store.h). Without a lock state the
// window falls back to the lock's sealed second record, and for a permanent
// lock to the master passwords as config.ini holds them when it opens.
//
// Usage (the caller owns the object; one object serves one showing, and a
// second ShowModal returns 0 without a window):
//     CLockFrame lock(frame, mode, permanent, lockState);
//     int result = lock.ShowModal(mainWindow);
//
// Thread safety: the UI thread only; the modal loop runs inside the caller.
// Ownership: the frame interface and the lock state are lent and must outlive
// the showing.
#pragma once

#include <string>

#include "guarddesk/lock/lock_store.h"
#include "platform/duilib/UIlib.h"

class IDozedurodarFrameWnd;
class LockState;

class CLockFrame : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    static constexpr int kModeUnlock = 0;
    static constexpr int kModeLock = 1;

    CLockFrame(IDozedurodarFrameWnd* frame, int mode, int permanent, LockState* lock = nullptr,
               LockFiles files = LockFiles::Default());
    ~CLockFrame() override;

    // Creates the window over `parent`, centres it and runs its modal loop.
    int ShowModal(HWND parent);

    LPCTSTR GetWindowClassName() const override { return _T("vt_LockFrame"); }
    // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS.
    UINT GetClassStyle() const override { return 0x80B; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override {}
    void Notify(DuiLib::TNotifyUI& msg) override;

    void Init();
    void OnLockOk();
    void OnUnlockOk();
    // True (and the frame's Unlock(true)) when `text` is a master password:
    // "superpw" when it is set, or the master password setting, as the lock
    // state took them at start.
    bool CheckMasterPassword(const std::wstring& text);
    void WriteLockedFlag();

    DuiLib::CPaintManagerUI& GetPaintManager() { return manager_; }

private:
    // A box over this window, then this window's own archive again.
    void Say(const wchar_t* text);
    // Whether `text` opens the running timed lock.
    bool TimedLockOpens(const std::wstring& text) const;
    void CloseWith(int result);

    DuiLib::CPaintManagerUI manager_;
    int mode_;
    DuiLib::CComboUI* combo_ = nullptr;
    IDozedurodarFrameWnd* frame_;
    LockState* lock_;
    std::wstring master_;
    int permanent_;
    int result_ = 0;
    bool closing_ = false;
    bool shown_ = false;
    LockFiles files_;
};
