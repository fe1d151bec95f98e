// Waits and synchronisation objects: events, mutexes (named ones reach across
// processes), semaphores, critical sections and interlocked operations.
//
// Every waitable kernel object (event, mutex, semaphore, process, thread, and
// the kinds other platform folders define) derives from `vt::Waitable`, so
// `WaitForSingleObject` and `WaitForMultipleObjects` work on all of them.
// Time-outs run on the platform clock (clock.h): under a virtual clock a wait
// with a time-out ends when the clock is advanced past it.
//
// Names: "Global\name" and "Local\name" and a bare "name" are one namespace per
// user (a single desktop session); a named mutex is a lock file in the per-user
// runtime folder, held with an open-file-description lock, so the kernel
// releases it when its owner dies. Named events are shared by the threads of
// one process only (nothing in the system signals an event across processes).
//
// Thread safety: all functions may be called from any thread.
// Ownership: handles are closed with CloseHandle (platform/core/handle.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/win_types.h"
#include "platform/proc/clock.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initial_owner, LPCWSTR name);
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG initial_count, LONG maximum_count,
                        LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LONG* previous_count);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);

// A recursive lock owned by one thread at a time.
struct CRITICAL_SECTION {
    void* impl;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin_count);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

// Full-barrier atomic operations on 32-bit (and pointer-sized) values; they
// return the new value (Increment, Decrement) or the previous one (the rest).
LONG InterlockedIncrement(volatile LONG* target);
LONG InterlockedDecrement(volatile LONG* target);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value);
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
void* InterlockedExchangePointer(void* volatile* target, void* value);
void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange, void* comparand);

namespace vt {

// One thread's wait on one or more objects. Objects whose state changes call
// `Wake`; the waiter then looks again at every object it waits on.
class WaitBlock {
public:
    void Wake();

    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t wakes_ = 0;
};

// A kernel object that can be waited on. Implementations guard their state with
// a lock of their own, never held while calling `NotifyWaiters()`, which they
// call (after releasing it) whenever they may have become signalled.
class Waitable : public KernelObject {
public:
    // Checks, under the object's own lock, whether the object is signalled and,
    // when `consume` is true, takes it (resets an auto-reset event, owns a mutex,
    // decrements a semaphore). Returns WAIT_OBJECT_0, WAIT_ABANDONED (a mutex
    // whose owner died holding it, now owned by the caller) or WAIT_TIMEOUT.
    virtual DWORD TryAcquire(bool consume) = 0;
    // True for objects another process changes without notifying our waiters
    // (named mutexes): a wait then looks at them again every few milliseconds.
    virtual bool NeedsPolling() const { return false; }

    virtual void AddWaiter(const std::shared_ptr<WaitBlock>& block);
    virtual void RemoveWaiter(const WaitBlock* block);

protected:
    void NotifyWaiters();

private:
    std::mutex waiters_mutex_;
    std::vector<std::weak_ptr<WaitBlock>> waiters_;
};

// An event object that other platform folders may embed (socket events, the
// message queue's wake-up). Same semantics as CreateEventW's.
class EventObject : public Waitable {
public:
    EventObject(bool manual_reset, bool initially_set);
    void Set();
    void Reset();
    bool IsSet() const;
    DWORD TryAcquire(bool consume) override;

private:
    mutable std::mutex state_mutex_;
    const bool manual_reset_;
    bool set_;
};

// Waits for any (or all) of `objects` until `deadline` on the platform clock.
// Returns WAIT_OBJECT_0 + index, WAIT_ABANDONED_0 + index or WAIT_TIMEOUT.
DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool wait_all,
                     uint64_t deadline);

// The folder for per-user lock files and named objects ($XDG_RUNTIME_DIR/vantor,
// else /tmp/vantor-<uid>), created with mode 0700.
std::string RuntimeFolder();
// The file-system-safe form of an object name: the "Global\" or "Local\" prefix
// dropped, other characters percent-encoded where they are not [A-Za-z0-9._-].
std::string ObjectNameToFileName(std::wstring_view name);

}  // namespace vt
