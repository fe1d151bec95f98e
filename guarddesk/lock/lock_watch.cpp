/*
 * Keeps the desk's half of the watch. `Hold` records whether the lock is wanted and takes or
 * releases the named mutex, and `Check` repeats the take and the bootkeeper start for as long as
 * it is wanted. `EnsureBootkeeper` starts bootkeeper from the autorun command line whenever its
 * mutex cannot be opened. `owned_` turns true only in `Take` and false only in `Hold(false)`.
 */
#include "guarddesk/lock/lock_watch.h"

#include "guarddesk/lock/autorun.h"
#include "platform/core/debug_output.h"
#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "public/base/logger.h"

LockWatch::LockWatch(std::wstring programDir) : programDir_(std::move(programDir)) {}

LockWatch::~LockWatch() {
    // Closed, not released: a desk that goes while locked must look ended to bootkeeper.
    if (mutex_ != nullptr)
        CloseHandle(mutex_);
}

void LockWatch::Hold(bool locked) {
    // Recorded even when the take below fails, so that `Check` keeps retrying while the lock is
    // wanted.
    wanted_ = locked;
    if (!locked) {
        if (owned_) {
            ReleaseMutex(mutex_);
            owned_ = false;
            OutputDebugStringW(L"guarddesk: the lock is lifted\n");
        }
        return;
    }
    if (!owned_) {
        Take();
        if (owned_)
            OutputDebugStringW(L"guarddesk: the lock holds\n");
    }
    EnsureBootkeeper();
}

void LockWatch::Check() {
    if (!wanted_)
        return;
    if (!owned_)
        Take();
    EnsureBootkeeper();
}

void LockWatch::Take() {
    // The handle is made once and kept across releases; with FALSE it opens the existing mutex
    // when bootkeeper or an earlier desk made it.
    if (mutex_ == nullptr)
        mutex_ = CreateMutexW(nullptr, FALSE, kLockHeldMutex);
    if (mutex_ == nullptr)
        return;
    // Abandoned by a desk before this one: ours now all the same.
    const DWORD taken = WaitForSingleObject(mutex_, 0);
    owned_ = taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
}

void LockWatch::EnsureBootkeeper() {
    // The open succeeds only while some process keeps the mutex, so a failed open means no
    // bootkeeper runs.
    if (HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, kBootkeeperMutex)) {
        CloseHandle(running);
        return;
    }
    // Passed as `line.data()` because CreateProcessW may write into the command-line buffer.
    std::wstring line = AutorunCommand(programDir_);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        // Once per desk: an installation without it would log every second.
        if (!startFailureLogged_)
            Vantor::LogError(L"bootkeeper could not be started(%d)", GetLastError());
        startFailureLogged_ = true;
        return;
    }
    // The desk does not wait on bootkeeper, so both handles go at once and the process keeps
    // running.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}
