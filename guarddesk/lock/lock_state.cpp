#include "guarddesk/lock/lock_state.h"

#include <algorithm>

#include "guarddesk/lock/autorun.h"
#include "platform/proc/clock.h"
#include "public/base/logger.h"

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
    LockRecord record;
    record.endTime = endTime;
    record.item = files_.ReadLockValue(L"item");
    record.lockValue = files_.ReadLockValue(L"lockvalue");
    if (!files_.WriteLockRecord(record))
        Vantor::LogError(L"The lock's second record could not be written");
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
    // The second record goes with the lock's end, not with a state recorded
    // while the countdown still runs.
    if (!locked && !timed_) {
        files_.ClearLockRecord();
        recordedEnd_ = 0;
    }
    // The end of a timed lock under a permanent one keeps the start-up entry.
    if (!locked && PermanentHolds())
        return;
    SetAutorun(locked, files_.programDir);
}

bool LockState::SysdataLockPending(int64_t now) const {
    if (!files_.SysdataExists())
        return false;
    if (files_.ReadLockValue(L"islock") != L"true")
        return false;
    std::optional<int64_t> endTime = ParseLockEndTime(files_.ReadLockValue(L"endtime"));
    // A damaged end time cannot prove that the lock is over.
    return !endTime || *endTime > now;
}

bool LockState::LockPending(int64_t now) const {
    return SysdataLockPending(now) || recordedEnd_ > now;
}

void LockState::TakeOverFromRecord(int64_t now) {
    std::optional<LockRecord> record = files_.ReadLockRecord();
    if (!record)
        return;
    if (record->endTime <= now) {
        files_.ClearLockRecord();
        return;
    }
    // Every legitimate change of the lock rewrites the record, so a file that
    // tells another story (no lock, another duration or password) was tampered with.
    if (SysdataLockPending(now) && files_.ReadLockValue(L"item") == record->item &&
        files_.ReadLockValue(L"lockvalue") == record->lockValue &&
        ParseLockEndTime(files_.ReadLockValue(L"endtime")) == record->endTime)
        return;
    const bool restored = files_.EnsureSysdataFolder() &&
                          files_.WriteLockValue(L"item", record->item) &&
                          files_.WriteLockValue(L"lockvalue", record->lockValue) &&
                          files_.WriteLockValue(L"endtime", std::to_wstring(record->endTime)) &&
                          files_.WriteLockValue(L"islock", L"true");
    if (restored) {
        Vantor::LogInfo(L"sysdata.ini did not hold the running lock; it was restored from its record");
        return;
    }
    Vantor::LogError(L"sysdata.ini cannot be written: the running lock is kept until its end");
    recordedEnd_ = record->endTime;
}

void LockState::RestoreLockState() {
    const int64_t now = Now();
    TakeOverFromRecord(now);
    if (!LockPending(now))
        return;
    if (!SysdataLockPending(now)) {
        BeginCountdown(recordedEnd_, recordedEnd_ - now);
        return;
    }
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
    const int64_t now = Now();
    TakeOverFromRecord(now);
    if (SysdataLockPending(now)) {
        StartLockCountdown();
        SetLocked(true);
    } else if (recordedEnd_ > now) {
        // sysdata.ini cannot hold the lock: it runs to the record's end.
        BeginCountdown(recordedEnd_, recordedEnd_ - now);
        SetLocked(true);
    } else if (!permanent_) {
        SetLocked(false);
    }
}
