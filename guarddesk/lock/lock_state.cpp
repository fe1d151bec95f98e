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

LockState::LockState(LockFiles files) : files_(std::move(files)), watch_(files_.programDir) {}

void LockState::Attach(DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* timerOwner,
                       DuiLib::CControlUI* lockButton, DuiLib::CControlUI* unlockButton) {
    manager_ = manager;
    timerOwner_ = timerOwner;
    lockButton_ = lockButton;
    unlockButton_ = unlockButton;
}

void LockState::SetPermanent(bool permanent) {
    permanent_ = permanent;
    if (permanent) {
        masterText_ = files_.ConfigExists() ? files_.ReadConfigValue(L"superpw") : L"";
        masterVerifier_ = MasterPasswordVerifier(files_);
    }
    if (PermanentHolds()) {
        ShowLockedButtons(true);
        // The timer checks the watch while the permanent lock holds.
        if (manager_ && timerOwner_ && !timed_) {
            manager_->KillTimer(timerOwner_, kCountdownTimerId);
            manager_->SetTimer(timerOwner_, kCountdownTimerId, kCountdownPeriodMillis);
        }
    }
    UpdateWatch();
}

void LockState::PrepareLock(std::wstring item, std::wstring verifier) {
    item_ = std::move(item);
    verifier_ = std::move(verifier);
    prepared_ = true;
}

bool LockState::PasswordOpens(const std::wstring& password) const {
    return timed_ && LockPasswordMatches(verifier_, password);
}

bool LockState::MasterPasswordOpens(const std::wstring& password) const {
    if (password.empty())
        return false;
    return (!masterText_.empty() && password == masterText_) ||
           LockPasswordMatches(masterVerifier_, password);
}

void LockState::UpdateWatch() {
    watch_.Hold(NeedsPassword());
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
    UpdateWatch();
}

void LockState::StartLockCountdown() {
    if (!files_.SysdataExists())
        return;
    // Values nobody handed over are those the file holds.
    if (!prepared_) {
        item_ = files_.ReadLockValue(L"item");
        verifier_ = files_.ReadLockValue(L"lockvalue");
    }
    prepared_ = false;
    // Minutes are at most INT_MAX, so the product fits 64 bits.
    const int64_t seconds = static_cast<int64_t>(WtoiLikeWindows(item_)) * 60;
    const int64_t endTime = Now() + seconds;
    files_.WriteLockValue(L"endtime", std::to_wstring(endTime));
    LockRecord record;
    record.endTime = endTime;
    record.item = item_;
    record.lockValue = verifier_;
    if (!files_.WriteLockRecord(record))
        Vantor::LogError(L"The lock's second record could not be written");
    BeginCountdown(endTime, seconds);
}

void LockState::OnCountdownTimer() {
    if (!timed_) {
        if (PermanentHolds()) {
            watch_.Check();
        } else if (manager_ && timerOwner_) {
            manager_->KillTimer(timerOwner_, kCountdownTimerId);
        }
        return;
    }
    watch_.Check();
    if (Now() <= endTime_)
        return;
    // The wall clock says the time is up; the tick count must agree, so that a
    // clock set forward does not cut the lock short.
    if (GetTickCount64() - startTick_ < durationMillis_)
        return;
    timed_ = false;
    endTime_ = 0;
    verifier_.clear();
    if (!PermanentHolds()) {
        if (manager_ && timerOwner_)
            manager_->KillTimer(timerOwner_, kCountdownTimerId);
        ShowLockedButtons(false);
    }
    SetLocked(false);
    UpdateWatch();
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
    verifier_.clear();
    ShowLockedButtons(false);
    if (manager_ && timerOwner_)
        manager_->KillTimer(timerOwner_, kCountdownTimerId);
    SetLocked(false);
    UpdateWatch();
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
        recordEnd_ = 0;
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
    return recordEnd_ > now || SysdataLockPending(now);
}

void LockState::TakeOverFromRecord(int64_t now) {
    std::optional<LockRecord> record = files_.ReadLockRecord();
    if (record && record->endTime <= now) {
        files_.ClearLockRecord();
        record.reset();
    }
    if (!record) {
        // Without a live record the file is all there is to go by.
        if (SysdataLockPending(now))
            PrepareLock(files_.ReadLockValue(L"item"), files_.ReadLockValue(L"lockvalue"));
        return;
    }
    // From here on the record decides, whatever the file says next.
    recordEnd_ = record->endTime;
    PrepareLock(record->item, record->lockValue);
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
    if (restored)
        Vantor::LogInfo(L"sysdata.ini did not hold the running lock; it was restored from its record");
    else
        Vantor::LogError(L"sysdata.ini cannot be written: the running lock is kept until its end");
}

void LockState::RestoreLockState() {
    const int64_t now = Now();
    TakeOverFromRecord(now);
    if (recordEnd_ > now) {
        BeginCountdown(recordEnd_, recordEnd_ - now);
        return;
    }
    if (!SysdataLockPending(now))
        return;
    std::optional<int64_t> endTime = ParseLockEndTime(files_.ReadLockValue(L"endtime"));
    if (endTime) {
        BeginCountdown(*endTime, *endTime - now);
        return;
    }
    const int64_t seconds = static_cast<int64_t>(WtoiLikeWindows(item_)) * 60;
    BeginCountdown(now + seconds, seconds);
}

void LockState::ResumeLockAtStart() {
    const int64_t now = Now();
    TakeOverFromRecord(now);
    if (LockPending(now)) {
        if (files_.SysdataExists()) {
            StartLockCountdown();
        } else {
            // sysdata.ini cannot hold the lock: it runs to the record's end.
            BeginCountdown(recordEnd_, recordEnd_ - now);
        }
        SetLocked(true);
    } else if (!permanent_) {
        SetLocked(false);
    }
}
