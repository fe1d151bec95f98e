#include "guarddesk/lock/lock_state.h"

#include <algorithm>

#include "guarddesk/lock/autorun.h"
#include "platform/proc/clock.h"

namespace {

int64_t Now() {
    return _time64(nullptr);
}

}  // namespace

LockState::LockState(LockFiles files) : files_(std::move(files)) {}

void LockState::Attach(DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* timerOwner,
                       DuiLib::CControlUI* lockButton, DuiLib::CControlUI* unlockButton) {
    manager_ = manager;
    timerOwner_ = timerOwner;
    lockButton_ = lockButton;
    unlockButton_ = unlockButton;
}

void LockState::SetPermanent(bool permanent) {
    permanent_ = permanent;
    if (PermanentHolds())
        ShowLockedButtons(true);
}

LockState::Mode LockState::CurrentMode() const {
    if (PermanentHolds())
        return Mode::kPermanent;
    return timed_ ? Mode::kTimed : Mode::kUnlocked;
}

void LockState::ShowLockedButtons(bool locked) {
    if (lockButton_)
        lockButton_->SetVisible(!locked);
    if (unlockButton_)
        unlockButton_->SetVisible(locked);
}

void LockState::BeginCountdown(int64_t endTime, int64_t seconds) {
    timed_ = true;
    endTime_ = endTime;
    startTick_ = GetTickCount64();
    durationMillis_ = seconds > 0 ? static_cast<uint64_t>(seconds) * 1000 : 0;
    if (manager_ && timerOwner_) {
        // A countdown that runs already is re-armed from now.
        manager_->KillTimer(timerOwner_, kCountdownTimerId);
        manager_->SetTimer(timerOwner_, kCountdownTimerId, kCountdownPeriodMillis);
    }
    ShowLockedButtons(true);
}

void LockState::StartLockCountdown() {
    if (!files_.SysdataExists())
        return;
    // Minutes are at most INT_MAX, so the product fits 64 bits.
    const int64_t seconds =
        static_cast<int64_t>(WtoiLikeWindows(files_.ReadLockValue(L"item"))) * 60;
    const int64_t endTime = Now() + seconds;
    files_.WriteLockValue(L"endtime", std::to_wstring(endTime));
    BeginCountdown(endTime, seconds);
}

void LockState::OnCountdownTimer() {
    if (!timed_) {
        if (manager_ && timerOwner_)
            manager_->KillTimer(timerOwner_, kCountdownTimerId);
        return;
    }
    if (Now() <= endTime_)
        return;
    // The wall clock says the time is up; the tick count must agree, so that a
    // clock set forward does not cut the lock short.
    if (GetTickCount64() - startTick_ < durationMillis_)
        return;
    if (manager_ && timerOwner_)
        manager_->KillTimer(timerOwner_, kCountdownTimerId);
    timed_ = false;
    endTime_ = 0;
    if (!PermanentHolds())
        ShowLockedButtons(false);
    SetLocked(false);
}

bool LockState::Unlock(bool unlocked) {
    if (!unlocked) {
        SetAutorun(false, files_.programDir);
        return false;
    }
    // The unlock window lifts a permanent lock only with a master password, so
    // an unlock while the flag is on is that master unlock.
    if (permanent_)
        permanentLifted_ = true;
    timed_ = false;
    endTime_ = 0;
    ShowLockedButtons(false);
    if (manager_ && timerOwner_)
        manager_->KillTimer(timerOwner_, kCountdownTimerId);
    SetLocked(false);
    return true;
}

void LockState::SetLocked(bool locked) {
    if (files_.SysdataExists()) {
        if (locked || !PermanentHolds())
            ShowLockedButtons(locked);
        files_.WriteLockValue(L"islock", locked ? L"true" : L"false");
    }
    // The end of a timed lock under a permanent one keeps the start-up entry.
    if (!locked && PermanentHolds())
        return;
    SetAutorun(locked, files_.programDir);
}

bool LockState::LockPending(int64_t now) const {
    if (!files_.SysdataExists())
        return false;
    if (files_.ReadLockValue(L"islock") != L"true")
        return false;
    std::optional<int64_t> endTime = ParseLockEndTime(files_.ReadLockValue(L"endtime"));
    // A damaged end time cannot prove that the lock is over.
    return !endTime || *endTime > now;
}

void LockState::RestoreLockState() {
    const int64_t now = Now();
    if (!LockPending(now))
        return;
    std::optional<int64_t> endTime = ParseLockEndTime(files_.ReadLockValue(L"endtime"));
    if (endTime) {
        BeginCountdown(*endTime, *endTime - now);
        return;
    }
    const int64_t seconds =
        static_cast<int64_t>(WtoiLikeWindows(files_.ReadLockValue(L"item"))) * 60;
    BeginCountdown(now + seconds, seconds);
}

void LockState::ResumeLockAtStart() {
    if (LockPending(Now())) {
        StartLockCountdown();
        SetLocked(true);
    } else if (!permanent_) {
        SetLocked(false);
    }
}
