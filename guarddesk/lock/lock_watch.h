// What brings a locked desk back when something ends it without its leave
// step (a program of the pupil's own sending SIGKILL, a crash).
//
// The desk and the start-up program bootkeeper ("<program folder>\bootkeeper.exe",
// the program the Run value and the session's autostart entry name) meet
// through two named mutexes of the user's session:
//  - the desk owns `kLockHeldMutex` exactly while it is locked. A desk that
//    ends while owning it leaves it abandoned, and bootkeeper, which waits on
//    it, starts the desk again; a desk that releases it (the lock was lifted)
//    lets bootkeeper end.
//  - bootkeeper owns `kBootkeeperMutex` while it runs, so a session has one;
//    the desk starts one whenever it is locked and none runs, also after the
//    pupil ended it.
//
// `Hold(true)` takes the lock's mutex and starts bootkeeper when none runs;
// `Hold(false)` releases it. `Check`, once a second while locked, takes the
// mutex again where a take failed (bootkeeper looks at it by taking it for an
// instant) and starts bootkeeper again when it has gone. Destroying a watch
// that holds the mutex leaves it abandoned, as the end of the process would.
//
// Thread safety: the UI thread only (a mutex belongs to the thread that took
// it). Ownership: the watch owns its mutex handle.
#pragma once

#include <string>

#include "platform/core/win_types.h"

inline constexpr wchar_t kLockHeldMutex[] = L"Local\\ZoroRivo.locked";
inline constexpr wchar_t kBootkeeperMutex[] = L"Local\\ZoroRivo.bootkeeper";

class LockWatch {
public:
    // `programDir` ends with a backslash (DuiLib's instance path).
    explicit LockWatch(std::wstring programDir);
    ~LockWatch();
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

    void Hold(bool locked);
    void Check();
    // Whether this desk owns the lock's mutex now.
    bool Held() const { return owned_; }

private:
    void Take();
    void EnsureBootkeeper();

    std::wstring programDir_;
    HANDLE mutex_ = nullptr;
    bool wanted_ = false;
    bool owned_ = false;
    bool startFailureLogged_ = false;
};
