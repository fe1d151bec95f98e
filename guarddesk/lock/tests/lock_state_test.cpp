// The lock's state machine: countdown, expiry, restart, the clock moved, a
// missing or damaged sysdata.ini, and the permanent lock.
#include "guarddesk/lock/lock_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "guarddesk/lock/autorun.h"
#include "guarddesk/lock/tests/lock_fixture.h"
#include "platform/core/handle.h"
#include "platform/core/text.h"
#include "platform/proc/sync.h"

namespace locktest {
namespace {

// Each helper drives LockState the way the lock window and program start-up do. Checks go through
// the host's buttons and the fixture's files, so a test reads as a user's steps.
class LockStateTest : public LockFixture {
protected:
    // What the lock window stores before it asks the frame to lock.
    void LockFor(const std::string& item) {
        // The item and the password digest go into sysdata.ini before the countdown starts, and
        // the countdown takes its minutes from that item. For example, "30" gives the
        // kStartSeconds + 1800 end that the first test checks. SetLocked(true) then records the
        // locked state.
        WriteSysdata("[lock]\r\nitem=" + item +
                     "\r\nlockvalue=" + "e14fcd72fc01736928c70c08a0328de5\r\n");
        state_->StartLockCountdown();
        state_->SetLocked(true);
    }
    // Locked means all three signs agree: a password is needed, the unlock button shows and the
    // lock button is hidden. SCOPED_TRACE tags any failure with the step named by the caller.
    void ExpectLocked(const char* why) {
        SCOPED_TRACE(why);
        EXPECT_TRUE(state_->NeedsPassword());
        EXPECT_TRUE(UnlockButtonShown());
        EXPECT_FALSE(LockButtonShown());
    }
    void ExpectUnlocked(const char* why) {
        SCOPED_TRACE(why);
        EXPECT_FALSE(state_->NeedsPassword());
        EXPECT_FALSE(UnlockButtonShown());
        EXPECT_TRUE(LockButtonShown());
    }
    // The program ends and starts again over the same files.
    void Restart() {
        // A fresh LockState over the same files, with the buttons back in their unlocked look, so
        // whatever the new state shows must come from what it reads back.
        state_ = NewState();
        host_.lockButton->SetVisible(true);
        host_.unlockButton->SetVisible(false);
    }
    // Same order as a real start: the permanent flag first, then RestoreLockState reads the stored
    // lock, then ResumeLockAtStart runs a pending one again.
    void StartUp(bool permanent = false) {
        state_->SetPermanent(permanent);
        state_->RestoreLockState();
        state_->ResumeLockAtStart();
    }
};

// Thirty minutes give an end of kStartSeconds + 30 × 60 = kStartSeconds + 1800, written to
// sysdata.ini with islock=true, and the lock adds a start-up entry.
TEST_F(LockStateTest, ATimedLockRunsItsMinutesAndEndsOnTheFirstTickAfterTheEnd) {
    WriteConfig("[general]\r\nautorun=0\r\n");
    LockFor("30");
    EXPECT_EQ(Sysdata(L"endtime"), std::to_wstring(kStartSeconds + 1800));
    EXPECT_EQ(Sysdata(L"islock"), L"true");
    EXPECT_FALSE(RunValue(HKEY_CURRENT_USER).empty());
    EXPECT_EQ(state_->CurrentMode(), LockState::Mode::kTimed);
    ExpectLocked("just locked");

    // After exactly 1800 s the clock equals the end and the lock still holds. The next one-second
    // tick passes the end, so the lock opens only once the time is past the end, not on reaching
    // it. The lock then rewrites islock as false and kills its countdown timer.
    Advance(1800 * 1000);
    ExpectLocked("at the end second itself the lock holds");
    Advance(1000);
    ExpectUnlocked("one tick later");
    EXPECT_EQ(Sysdata(L"islock"), L"false");
    EXPECT_TRUE(RunValue(HKEY_CURRENT_USER).empty()) << "autorun=0 lets the entry go";
    EXPECT_TRUE(host_.manager.TimerKilled(host_.sink, LockState::kCountdownTimerId));
}

TEST_F(LockStateTest, DurationsWithoutMinutesEndWithinAboutASecond) {
    // WtoiLikeWindows reads these items as 0, 0, 0 and -5 minutes, so each end is at or before the
    // start. Two ticks let the lock open on either one. There is no Restart between items, so each
    // LockFor locks again over the state the previous item left.
    for (const char* item : {"0", "", "abc", "-5"}) {
        SCOPED_TRACE(item);
        LockFor(item);
        ExpectLocked("locked");
        Advance(1000);
        Advance(1000);
        ExpectUnlocked("two ticks later");
    }
}

TEST_F(LockStateTest, EndTimesAfter2038AreWrittenWhole) {
    // A start time beyond the 32-bit signed range.
    SetWallClock(4102444800);  // 2100-01-01
    LockFor("60");
    // 4102444800 + 60 × 60 = 4102448400, written in full. A value cut to 32 bits would put the end
    // far in the past.
    EXPECT_EQ(Sysdata(L"endtime"), L"4102448400");
    // Sixty seconds reach the end second itself, which still holds, as the first test shows.
    Advance(60 * 1000);
    ExpectLocked("no wrap into the past");
}

// Each case locks for 1800 s and then shifts the wall clock. Shifted forward, the wall clock is
// already at or past the end, yet the lock holds for 1790 s of real time and opens by 1801 s.
// Shifted back by 3600 s, after 5390 s the wall clock reads start + 1790, still short of the end,
// and 11 s later it reads start + 1801 and the lock opens. So the lock opens only when both the
// real elapsed time and the wall clock have passed the end.
TEST_F(LockStateTest, MovingTheClockNeverShortensALock) {
    struct Case {
        const char* what;
        int64_t wallShift;     // seconds added to the wall clock after locking
        uint64_t lockedUntil;  // milliseconds of real time the lock must still hold
        uint64_t openAfter;    // further milliseconds after which it must be open
    } cases[] = {
        {"forward past the end", 7200, 1790 * 1000, 11 * 1000},
        {"forward a little", 600, 1790 * 1000, 11 * 1000},
        {"backward: the end comes later by the wall clock", -3600, 5390 * 1000, 11 * 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restart and the clock reset give each case a fresh state and the same starting time.
        Restart();
        SetWallClock(kStartSeconds);
        LockFor("30");
        SetWallClock(Now() + c.wallShift);
        Advance(c.lockedUntil);
        ExpectLocked("before its time");
        Advance(c.openAfter);
        ExpectUnlocked("after its time");
    }
}

// The program restarts 10 minutes into a 30-minute lock.
TEST_F(LockStateTest, ARestartResumesAPendingLockForItsFullDuration) {
    LockFor("30");
    Advance(10 * 60 * 1000);
    SetAutorun(false, files_.programDir);  // no config.ini: the entry stays anyway
    Restart();

    state_->RestoreLockState();
    ExpectLocked("restored from sysdata.ini");
    EXPECT_EQ(state_->EndTime(), kStartSeconds + 1800) << "restoring keeps the stored end";
    // ResumeLockAtStart sets the end to Now() + 1800, so the 10 minutes already served do not
    // count. It also writes the new end and islock=true back and keeps the start-up entry.
    state_->ResumeLockAtStart();
    EXPECT_EQ(state_->EndTime(), Now() + 1800) << "the start-up check runs it again in full";
    EXPECT_EQ(Sysdata(L"endtime"), std::to_wstring(Now() + 1800));
    EXPECT_EQ(Sysdata(L"islock"), L"true");
    EXPECT_FALSE(RunValue(HKEY_CURRENT_USER).empty());

    // As in the first test, the lock holds on the end second and opens one tick later.
    Advance(1800 * 1000);
    ExpectLocked("the full duration after the restart");
    Advance(1000);
    ExpectUnlocked("then it ends");
}

// In these cases an end time that is damaged or missing keeps a set lock locked. islock counts
// only when it is exactly "true". A file whose [lock] section cannot be read counts as unlocked
// and gets islock=false written. With no file, none is created and islock reads back empty. A
// permanent lock stays locked over an expired timed one.
TEST_F(LockStateTest, StartUpStatesFromSysdata) {
    struct Case {
        const char* what;
        const char* sysdata;  // null: no file
        bool permanent;
        bool locked;
        const wchar_t* islockAfter;
    } cases[] = {
        {"expired lock", "[lock]\r\nislock=true\r\nitem=30\r\nendtime=1768463000\r\n", false, false,
         L"false"},
        {"expired lock under a permanent one", "[lock]\r\nislock=true\r\nendtime=1768463000\r\n",
         true, true, L"true"},
        {"not locked", "[lock]\r\nislock=false\r\nitem=30\r\nendtime=1768469999\r\n", false, false,
         L"false"},
        {"only exact \"true\" counts", "[lock]\r\nislock=TRUE\r\nendtime=1768469999\r\n", false,
         false, L"false"},
        {"damaged end time", "[lock]\r\nislock=true\r\nitem=30\r\nendtime=17x\r\n", false, true,
         L"true"},
        {"empty end time", "[lock]\r\nislock=true\r\nitem=30\r\n", false, true, L"true"},
        {"damaged file", "\x01\xff garbage [lock\r\nislock=true\r\n", false, false, L"false"},
        {"no sysdata.ini", nullptr, false, false, L""},
    };
    // Each case removes the file and the sealed record, so only the case's own sysdata decides the
    // start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(sysdataPath_.c_str());
        files_.ClearLockRecord();  // each case is a first start
        if (c.sysdata)
            WriteSysdata(c.sysdata);
        Restart();
        StartUp(c.permanent);
        EXPECT_EQ(state_->NeedsPassword(), c.locked);
        EXPECT_EQ(UnlockButtonShown(), c.locked);
        EXPECT_EQ(Sysdata(L"islock"), c.islockAfter);
    }
}

// Deleting the file does not stop the running countdown. 10 + 20 minutes + 1 s = 1801 s, one tick
// past the 1800 s end.
TEST_F(LockStateTest, ARunningLockSurvivesItsFileBeingDeleted) {
    LockFor("30");
    std::remove(sysdataPath_.c_str());
    Advance(10 * 60 * 1000);
    ExpectLocked("the file is gone, the lock is not");
    // SetLocked(false) only records a state, so NeedsPassword stays true.
    state_->SetLocked(false);
    EXPECT_TRUE(state_->NeedsPassword()) << "recording a state does not lift the countdown";
    Advance(20 * 60 * 1000 + 1000);
    ExpectUnlocked("it still ends on time");
}

// Each case locks for 30 minutes, tampers after 10, then restarts. In every case the lock comes
// back with the original password from the sealed second record, not from what sysdata.ini now
// says.
TEST_F(LockStateTest, DeletingOrReplacingSysdataDoesNotOpenALockAcrossARestart) {
    WriteConfig("[general]\r\nautorun=0\r\n");
    const std::wstring digest = L"e14fcd72fc01736928c70c08a0328de5";  // LockFor's password
    struct Case {
        const char* what;
        const char* sysdata;  // the file after tampering; null: deleted
        bool folder;          // a folder in its place: the file cannot be written
        const wchar_t* lockvalue = nullptr;  // only the password digest changed in place
    } cases[] = {
        {"deleted", nullptr, false},
        {"re-created from the installation", "[lock]\r\nislock=false\r\ncurruser=0\r\n", false},
        {"made short with another password",
         "[lock]\r\nislock=true\r\nitem=0\r\nendtime=1768464001\r\nlockvalue=00\r\n", false},
        {"replaced by a folder", nullptr, true},
        {"still locked, another password", nullptr, false,
         L"670b14728ad9902aecba32e22fa4f6bd"},  // "000000"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all, because an earlier case may have left a folder in the file's place.
        std::filesystem::remove_all(sysdataPath_);
        LockFor("30");
        Advance(10 * 60 * 1000);
        // Only the digest is replaced. The rest of the file still says locked.
        if (c.lockvalue) {
            files_.WriteLockValue(L"lockvalue", c.lockvalue);
        } else {
            std::filesystem::remove_all(sysdataPath_);
            if (c.sysdata)
                WriteSysdata(c.sysdata);
            if (c.folder)
                std::filesystem::create_directories(sysdataPath_);
        }
        Restart();
        StartUp();
        // A fatal check: the steps below advance time and would be meaningless against an open
        // lock.
        ASSERT_TRUE(state_->NeedsPassword());
        ExpectLocked("after the restart");
        EXPECT_FALSE(RunValue(HKEY_CURRENT_USER).empty());
        // Only the recorded password opens the lock; the one the tamper wrote does not.
        EXPECT_TRUE(state_->PasswordOpens(L"123456")) << "the parent's password still opens it";
        EXPECT_FALSE(state_->PasswordOpens(L"000000"));
        EXPECT_EQ(state_->EndTime(), Now() + 1800) << "as after any restart";
        // A folder in the file's place cannot be written, so only the file cases check the values
        // written back.
        if (!c.folder) {
            EXPECT_EQ(Sysdata(L"islock"), L"true");
            EXPECT_EQ(Sysdata(L"lockvalue"), digest) << "the file is written back";
        }
        // The test advances exactly to the end second, which holds. One more tick opens the lock,
        // and with autorun=0 the record and the start-up entry go with it.
        Advance((state_->EndTime() - Now()) * 1000);
        ExpectLocked("up to its end");
        Advance(1000);
        ExpectUnlocked("then it ends");
        EXPECT_FALSE(files_.ReadLockRecord()) << "and its record with it";
        EXPECT_TRUE(RunValue(HKEY_CURRENT_USER).empty());
    }
}

// Unlock(true) deletes the sealed record. With the file also deleted, start-up has nothing to
// restore.
TEST_F(LockStateTest, AnUnlockRemovesTheSecondRecord) {
    LockFor("30");
    ASSERT_TRUE(files_.ReadLockRecord());
    EXPECT_TRUE(state_->Unlock(true));
    EXPECT_FALSE(files_.ReadLockRecord());
    std::remove(sysdataPath_.c_str());
    Restart();
    StartUp();
    ExpectUnlocked("nothing is left to restore");
}

// A one-minute timed lock set inside a permanent one. After 61 s the timed lock is over, but the
// mode stays permanent and the start-up entry stays even with autorun=0. Unlock(true) lifts the
// lock and removes the entry.
TEST_F(LockStateTest, AStaleTimedLockCannotOpenAPermanentOne) {
    WriteConfig("[general]\r\nlockforever=1\r\nautorun=0\r\n");
    state_->SetPermanent(true);
    ExpectLocked("permanent from the start");
    LockFor("1");
    Advance(61 * 1000);
    ExpectLocked("the timed lock ended, the permanent one did not");
    EXPECT_EQ(state_->CurrentMode(), LockState::Mode::kPermanent);
    EXPECT_FALSE(RunValue(HKEY_CURRENT_USER).empty()) << "the start-up entry stays";

    EXPECT_TRUE(state_->Unlock(true));  // the master password's unlock
    ExpectUnlocked("lifted for the session");
    EXPECT_TRUE(RunValue(HKEY_CURRENT_USER).empty());
}

TEST_F(LockStateTest, APermanentLockOpensForAMasterPasswordInTheSlowForm) {
    // masterpw holds the slow verifier of "Parent 7", so only that exact text opens. A prefix does
    // not, and neither does "marblefoxes", which opens only when no master password is set.
    WriteConfig("[general]\r\nlockforever=1\r\nmasterpw=" +
                vt::WideToUtf8String(LockVerifier(L"Parent 7")) + "\r\n");
    state_->SetPermanent(true);
    EXPECT_TRUE(state_->MasterPasswordOpens(L"Parent 7"));
    EXPECT_FALSE(state_->MasterPasswordOpens(L"Parent"));
    EXPECT_FALSE(state_->MasterPasswordOpens(L"marblefoxes"));
}

// Unlock(false) returns false and keeps the lock, but with autorun=0 it already drops the start-up
// entry. Unlock(true) then ends the lock and its countdown, so 31 minutes later, past the old end,
// nothing locks again.
TEST_F(LockStateTest, UnlockFalseOnlyMayDropTheStartUpEntry) {
    WriteConfig("[general]\r\nautorun=0\r\n");
    LockFor("30");
    EXPECT_FALSE(state_->Unlock(false));
    ExpectLocked("still locked");
    EXPECT_TRUE(RunValue(HKEY_CURRENT_USER).empty());
    EXPECT_TRUE(state_->Unlock(true));
    ExpectUnlocked("unlocked");
    EXPECT_EQ(Sysdata(L"islock"), L"false");
    Advance(31 * 60 * 1000);
    ExpectUnlocked("no stale countdown");
}

// Whether the lock's named mutex is owned, as bootkeeper (another process,
// here another thread) finds it.
bool LockHeldElsewhere() {
    // The check runs on a new thread because a Win32 mutex owned by the calling thread is granted
    // to it again; only another thread sees the ownership. If no mutex has the name, nothing holds
    // it and the result stays false.
    bool held = false;
    std::thread([&] {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kLockHeldMutex);
        if (mutex == nullptr)
            return;
        // A zero-length wait times out only while another thread owns the mutex. If the wait took
        // it instead, it is released at once, so the check leaves it free.
        held = WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT;
        if (!held)
            ReleaseMutex(mutex);
        CloseHandle(mutex);
    }).join();
    return held;
}

TEST_F(LockStateTest, WhileLockedTheDeskHoldsItsWatchAndKeepsBootkeeperRunning) {
    // A bootkeeper that only says it was started.
    const std::string starts = folder_ + "/starts";
    ASSERT_EQ(mkfifo(starts.c_str(), 0600), 0);
    // Opening the FIFO read-write does not block waiting for the other end.
    const int fd = open(starts.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Opened for reading and writing, which never waits for a reader: a start
    // the test no longer reads does not hang.
    WriteText(programDir_ + "bootkeeper",
              "#!/bin/sh\nexec 3<>'" + starts + "'\necho started >&3\n");
    std::filesystem::permissions(programDir_ + "bootkeeper", std::filesystem::perms::owner_all);
    // Waits up to 60 s and then expects exactly 8 bytes, the length of "started\n"; a timeout or a
    // short read counts as no start.
    auto started = [&] {
        pollfd ready{fd, POLLIN, 0};
        char line[8];
        return poll(&ready, 1, 60000) == 1 && read(fd, line, sizeof line) == 8;
    };

    EXPECT_FALSE(LockHeldElsewhere());
    LockFor("30");
    EXPECT_TRUE(LockHeldElsewhere());
    ASSERT_TRUE(started()) << "locking starts bootkeeper";
    // The pupil ends bootkeeper: the next tick starts it again.
    Advance(1000);
    ASSERT_TRUE(started());
    EXPECT_TRUE(state_->Unlock(true));
    EXPECT_FALSE(LockHeldElsewhere()) << "lifting the lock lets bootkeeper go";

    // SetPermanent(true) on its own takes the mutex and starts bootkeeper.
    state_->SetPermanent(true);
    EXPECT_TRUE(LockHeldElsewhere()) << "the permanent lock is watched too";
    ASSERT_TRUE(started());
    EXPECT_TRUE(state_->Unlock(true));  // the master password
    EXPECT_FALSE(LockHeldElsewhere());

    // bootkeeper looks by taking the mutex for an instant; a lock set in that
    // instant takes it at the next tick.
    std::promise<void> taken;
    std::promise<void> done;
    // This thread holds the mutex in bootkeeper's place until done is set. Waiting on taken makes
    // sure it owns the mutex before LockFor runs.
    std::thread look([&] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, kLockHeldMutex);
        WaitForSingleObject(mutex, 0);
        taken.set_value();
        done.get_future().wait();
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    taken.get_future().wait();
    // LockFor starts bootkeeper but cannot take the held mutex, so Watched() is false.
    LockFor("1");
    ASSERT_TRUE(started());
    EXPECT_FALSE(state_->Watched());
    done.set_value();
    look.join();
    // Once the thread has released it, the next tick takes the mutex.
    Advance(1000);
    EXPECT_TRUE(state_->Watched());
    EXPECT_TRUE(LockHeldElsewhere());
    // 1 s + 60 s = 61 s, past the one-minute end, so the lock runs out and lets the mutex go.
    Advance(60 * 1000);
    ExpectUnlocked("the lock ran out");
    EXPECT_FALSE(LockHeldElsewhere()) << "so does one that runs out";
    close(fd);
}

}  // namespace
}  // namespace locktest
