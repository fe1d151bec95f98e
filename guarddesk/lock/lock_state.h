// The desktop's lock state: the half of the lock that the app view carries
// (its lock buttons "lockbtn" and "unlockbtn", the countdown timer 29 and the
// end time) together with the [lock] section of sysdata.ini and autorun.
//
// The app view owns one `LockState`, wires it at "windowinit" (`Attach`) and
// forwards to it: `CAppViewUI::StartLockCountdown`, `Unlock`, `SetLocked` and
// `RestoreLockState` call the members of the same names, and the view's timer
// 29 calls `OnCountdownTimer`. The main window hands it the permanent flag
// ("lockforever") and runs its start-up check through `ResumeLockAtStart`.
//
// States: unlocked; timed lock (a countdown runs); permanent lock (only the
// master password lifts it, for the rest of the session). The model, not the
// visibility of a button, says whether the desk is locked: `NeedsPassword`
// is what quitting and logging out must test. The rules that keep a lock from
// opening by accident:
//  - a timed lock ends only when the wall clock has passed the end time AND
//    the lock's own duration has elapsed on the monotonic tick count, so
//    setting the clock forward does not open it early;
//  - a missing or damaged sysdata.ini never ends a lock that runs; at start a
//    lock whose "islock" is "true" but whose "endtime" is damaged resumes;
//  - at start, a live second record of the lock (lock_store.h) with a
//    sysdata.ini that does not show it (deleted, re-created from the
//    installation, its duration or password edited) writes the lock back into
//    the file, which then resumes as above; when the file cannot be written,
//    the lock runs to the record's end time from memory;
//  - while the permanent flag is on and not lifted, the end of a timed lock
//    neither shows "lockbtn" nor removes autorun;
//  - what opens a running lock is what the lock itself keeps: the password's
//    verifier and the master passwords are taken when the lock is set or
//    resumed (from the lock window, the second record, or the files read at
//    start), and nothing written to sysdata.ini or config.ini later opens or
//    shortens it;
//  - while locked the desk keeps its watch (lock_watch.h), so that bootkeeper
//    starts it again when it is ended; timer 29 runs for as long as the desk
//    is locked, permanent or timed, and checks the watch each second.
//
// Thread safety: the UI thread only. Ownership: the controls and the paint
// manager are lent by the view and must outlive the state (or `Attach` again
// with nulls before they go).
#pragma once

#include <cstdint>

#include "guarddesk/lock/lock_store.h"
#include "guarddesk/lock/lock_watch.h"
#include "platform/duilib/UIlib.h"

class LockState {
public:
    static constexpr UINT kCountdownTimerId = 29;
    static constexpr UINT kCountdownPeriodMillis = 1000;

    enum class Mode { kUnlocked, kTimed, kPermanent };

    explicit LockState(LockFiles files = LockFiles::Default());

    // The view's paint manager, the control that carries timer 29 (the view)
    // and the two buttons; any may be null (the steps that need it are skipped).
    void Attach(DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* timerOwner,
                DuiLib::CControlUI* lockButton, DuiLib::CControlUI* unlockButton);
    // "lockforever" = "1": hides "lockbtn" and shows "unlockbtn". Takes the
    // master passwords ("superpw" and the master password setting) as they
    // stand now: the permanent lock opens only for those.
    void SetPermanent(bool permanent);

    // The lock window hands over what it stored for a new lock (the duration
    // text and the password's verifier) before it asks the frame to start the
    // countdown, which then uses these rather than reading them back.
    void PrepareLock(std::wstring item, std::wstring verifier);
    // Whether `password` opens the running timed lock (false when none runs).
    bool PasswordOpens(const std::wstring& password) const;
    // Whether `password` is one of the master passwords taken by SetPermanent.
    bool MasterPasswordOpens(const std::wstring& password) const;

    // Starts a timed lock of "item" minutes from now and records its end time.
    void StartLockCountdown();
    // false: autorun may go (config "autorun" = "0") and nothing else; true:
    // ends the lock (a permanent one for the rest of the session).
    bool Unlock(bool unlocked);
    // Records "islock" and swaps the buttons (when sysdata.ini exists), then autorun.
    void SetLocked(bool locked);
    // At the view's "windowinit": picks up a lock that is still running.
    void RestoreLockState();
    // The main window's start-up check: a running lock starts over for its
    // full duration; otherwise the desk is recorded unlocked (unless permanent).
    void ResumeLockAtStart();
    // Timer 29.
    void OnCountdownTimer();

    Mode CurrentMode() const;
    // True while quitting or logging out must first pass the unlock window.
    bool NeedsPassword() const { return CurrentMode() != Mode::kUnlocked; }
    bool IsPermanent() const { return permanent_; }
    // Whether this desk holds the lock's watch (the lock's named mutex).
    bool Watched() const { return watch_.Held(); }
    // Seconds since 1970 at which the running timed lock ends (0 when none).
    int64_t EndTime() const { return endTime_; }
    const LockFiles& Files() const { return files_; }

private:
    // Arms the countdown for an end time, with `seconds` of monotonic duration.
    void BeginCountdown(int64_t endTime, int64_t seconds);
    void ShowLockedButtons(bool locked);
    bool PermanentHolds() const { return permanent_ && !permanentLifted_; }
    // Whether sysdata.ini holds a lock that has not run out at `now`.
    bool SysdataLockPending(int64_t now) const;
    // Whether sysdata.ini, or the second record kept in memory, holds one.
    bool LockPending(int64_t now) const;
    // A live second record is kept in `recordEnd_` and written back into a
    // sysdata.ini that does not match it; an expired one goes. The lock's values
    // are taken from the live record, else from the file.
    void TakeOverFromRecord(int64_t now);
    // Starts or stops the watch and timer 29 as the mode now says.
    void UpdateWatch();

    LockFiles files_;
    DuiLib::CPaintManagerUI* manager_ = nullptr;
    DuiLib::CControlUI* timerOwner_ = nullptr;
    DuiLib::CControlUI* lockButton_ = nullptr;
    DuiLib::CControlUI* unlockButton_ = nullptr;
    bool permanent_ = false;
    bool permanentLifted_ = false;
    bool timed_ = false;
    int64_t endTime_ = 0;
    uint64_t startTick_ = 0;
    uint64_t durationMillis_ = 0;
    // The end time of the live second record found at start (0: none): while
    // it runs the lock holds, whatever sysdata.ini says.
    int64_t recordEnd_ = 0;
    // The running lock's own duration text and verifier.
    std::wstring item_;
    std::wstring verifier_;
    bool prepared_ = false;
    // The master passwords of the permanent lock, as SetPermanent found them.
    std::wstring masterText_;
    std::wstring masterVerifier_;
    LockWatch watch_;
};
