// The one clock of the platform. Every reading of time the system makes (tick
// count, local and system time, _time64), every sleep, every wait with a
// deadline and every timer goes through `vt::CurrentClock()`, so a test can
// install a `vt::VirtualClock` and move time by hand: advancing it fires the
// timers that fall due, in due order, on the advancing thread, and wakes the
// threads that sleep or wait until a deadline that has passed.
//
// Thread safety: every function here may be called from any thread. Install a
// clock (`ScopedVirtualClock`) before the threads that use it start, and keep it
// until they have ended.
// Ownership: the installed clock is shared; timers belong to the clock and are
// ended by `Clock::Cancel`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/win_types.h"

#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// FILETIME (100-nanosecond intervals since 1601-01-01 UTC) is in win_types.h.
using LPFILETIME = FILETIME*;

using __time64_t = int64_t;

DWORD GetTickCount();
ULONGLONG GetTickCount64();
void GetLocalTime(LPSYSTEMTIME st);
void GetSystemTime(LPSYSTEMTIME st);
void GetSystemTimeAsFileTime(LPFILETIME ft);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);
BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);
__time64_t _time64(__time64_t* out);
// Sleep(0) gives up the rest of the time slice; under a virtual clock every
// other sleep lasts until the clock has been advanced past its end.
void Sleep(DWORD milliseconds);

namespace vt {

using TimerId = uint64_t;

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds on a monotonic scale; only differences mean something.
    virtual uint64_t NowMillis() const = 0;
    // Wall time: microseconds since 1970-01-01 UTC.
    virtual int64_t UnixMicros() const = 0;
    virtual bool IsVirtual() const = 0;

    // Runs `fn` once when NowMillis() reaches `due_millis`, or, when
    // `period_millis` is not zero, then again every period until cancelled. A real
    // clock runs callbacks on its own timer thread, one at a time; a virtual clock
    // on the thread that advances it. Never returns 0.
    virtual TimerId Schedule(uint64_t due_millis, uint64_t period_millis,
                             std::function<void()> fn) = 0;
    // Stops a timer. When its callback is running on another thread, waits for it
    // to return (from inside its own callback it does not wait). Returns false
    // when the id is unknown or a one-shot timer has already fired.
    virtual bool Cancel(TimerId id) = 0;
};

// The installed clock (the real one unless a test installed another).
Clock& CurrentClock();
std::shared_ptr<Clock> CurrentClockShared();
// Installs `clock` (null restores the real clock) and returns the previous one.
std::shared_ptr<Clock> InstallClock(std::shared_ptr<Clock> clock);

// A clock that moves only when told to. Starts at tick 1'000'000 (so that tick
// arithmetic of the callers is not fooled by a zero) and at the wall time given.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(int64_t start_unix_micros = 1'700'000'000'000'000);
    ~VirtualClock() override;

    uint64_t NowMillis() const override;
    int64_t UnixMicros() const override;
    bool IsVirtual() const override { return true; }
    TimerId Schedule(uint64_t due_millis, uint64_t period_millis,
                     std::function<void()> fn) override;
    bool Cancel(TimerId id) override;

    // Moves time forward by `millis`, firing every timer that falls due, each at
    // its own due time, including timers that callbacks schedule meanwhile.
    void Advance(uint64_t millis);
    // Sets the wall time without moving the tick count or firing timers (a clock
    // correction, as the user or NTP would make).
    void SetUnixMicros(int64_t unix_micros);
    // Number of timers pending (sleepers and deadline waits hold one each).
    size_t PendingTimers() const;
    // Blocks until at least `count` timers are pending: how a test knows that the
    // thread it started is asleep before it advances time.
    void WaitForPendingTimers(size_t count) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Installs a fresh virtual clock for the lifetime of the object.
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(int64_t start_unix_micros = 1'700'000'000'000'000);
    ~ScopedVirtualClock();
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
    VirtualClock& operator*() const { return *clock_; }
    VirtualClock* operator->() const { return clock_.get(); }

private:
    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<Clock> previous_;
};

// The deadline `timeout_millis` from now on the current clock; INFINITE gives
// UINT64_MAX (never).
uint64_t DeadlineAfter(DWORD timeout_millis);
constexpr uint64_t kNoDeadline = UINT64_MAX;

namespace detail {
bool WaitUntilImpl(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   uint64_t deadline, const std::function<bool()>& pred);
}

// Waits on `cv` (with `lock` held) until `pred` holds or the current clock
// reaches `deadline` (milliseconds on NowMillis' scale). Returns pred's value at
// the end, evaluated with the lock held. Under a virtual clock the lock may be
// released and taken again between evaluations, like a spurious wake-up.
template <class Pred>
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadline,
               Pred pred) {
    if (pred())
        return true;
    return detail::WaitUntilImpl(lock, cv, deadline, std::function<bool()>(std::move(pred)));
}

// Conversions between the clock's wall time and the Windows time records.
SYSTEMTIME SystemTimeFromUnixMicros(int64_t unix_micros, bool local);
int64_t UnixMicrosFromFileTime(const FILETIME& ft);
FILETIME FileTimeFromUnixMicros(int64_t unix_micros);

}  // namespace vt
