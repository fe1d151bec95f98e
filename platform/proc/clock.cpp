#include "platform/proc/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <map>
#include <new>
#include <thread>

namespace vt {
namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;
// Seconds from 1601-01-01 (FILETIME's epoch) to 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11'644'473'600;

// The timers of one clock, ordered by due time (then by id, so that timers due
// at the same moment fire in the order they were scheduled). Both clocks drive
// it: the real one from its timer thread, the virtual one from Advance.
// All members are guarded by the owner's mutex, passed in as `lock`.
class TimerTable {
public:
    struct Entry {
        TimerId id;
        uint64_t due;
        uint64_t period;
        std::shared_ptr<std::function<void()>> fn;
    };

    TimerId Add(uint64_t due, uint64_t period, std::function<void()> fn) {
        TimerId id = next_id_++;
        Timer t{due, period, std::make_shared<std::function<void()>>(std::move(fn))};
        queue_.emplace(std::make_pair(due, id), id);
        timers_.emplace(id, std::move(t));
        return id;
    }

    bool Cancel(TimerId id, std::unique_lock<std::mutex>& lock, std::condition_variable& changed) {
        auto it = timers_.find(id);
        if (it == timers_.end()) {
            // A one-shot timer is forgotten when it starts; its callback may still run.
            WaitUnlessRunning(id, lock, changed);
            return false;
        }
        queue_.erase(std::make_pair(it->second.due, id));
        timers_.erase(it);
        // A callback that is running must be finished before the caller frees what
        // it uses, unless the caller is the callback itself.
        WaitUnlessRunning(id, lock, changed);
        return true;
    }

    void WaitUnlessRunning(TimerId id, std::unique_lock<std::mutex>& lock,
                           std::condition_variable& changed) {
        if (running_id_ == id && running_thread_ != std::this_thread::get_id()) {
            changed.wait(lock, [&] { return running_id_ != id; });
        }
    }

    // The earliest timer when it is due at or before `limit`.
    bool NextDue(uint64_t limit, uint64_t* due) const {
        if (queue_.empty() || queue_.begin()->first.first > limit) {
            return false;
        }
        *due = queue_.begin()->first.first;
        return true;
    }

    bool Earliest(uint64_t* due) const { return NextDue(UINT64_MAX, due); }

    // Takes the earliest timer for running; a periodic one stays scheduled for
    // its next period, a one-shot one is forgotten.
    Entry Take(std::thread::id runner) {
        auto q = queue_.begin();
        TimerId id = q->second;
        queue_.erase(q);
        auto it = timers_.find(id);
        Entry e{id, it->second.due, it->second.period, it->second.fn};
        if (e.period != 0) {
            it->second.due = e.due + e.period;
            queue_.emplace(std::make_pair(it->second.due, id), id);
        } else {
            timers_.erase(it);
        }
        running_id_ = id;
        running_thread_ = runner;
        return e;
    }

    void Finished(std::condition_variable& changed) {
        running_id_ = 0;
        changed.notify_all();
    }

    size_t size() const { return timers_.size(); }

private:
    struct Timer {
        uint64_t due;
        uint64_t period;
        std::shared_ptr<std::function<void()>> fn;
    };
    TimerId next_id_ = 1;
    std::map<std::pair<uint64_t, TimerId>, TimerId> queue_;
    std::map<TimerId, Timer> timers_;
    TimerId running_id_ = 0;
    std::thread::id running_thread_;
};

class RealClock final : public Clock {
public:
    uint64_t NowMillis() const override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000 +
               static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
    }

    int64_t UnixMicros() const override {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<int64_t>(ts.tv_sec) * kMicrosPerSecond + ts.tv_nsec / 1000;
    }

    bool IsVirtual() const override { return false; }

    TimerId Schedule(uint64_t due, uint64_t period, std::function<void()> fn) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!thread_started_) {
            // The timer thread lives as long as the process; the clock is never
            // destroyed, so it needs no join at exit.
            std::thread(&RealClock::Run, this).detach();
            thread_started_ = true;
        }
        TimerId id = timers_.Add(due, period, std::move(fn));
        changed_.notify_all();
        return id;
    }

    bool Cancel(TimerId id) override {
        std::unique_lock<std::mutex> lock(mutex_);
        return timers_.Cancel(id, lock, changed_);
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            uint64_t due = 0;
            if (!timers_.Earliest(&due)) {
                changed_.wait(lock);
                continue;
            }
            uint64_t now = NowMillis();
            if (due > now) {
                changed_.wait_for(lock, std::chrono::milliseconds(due - now));
                continue;
            }
            TimerTable::Entry e = timers_.Take(std::this_thread::get_id());
            lock.unlock();
            (*e.fn)();
            lock.lock();
            timers_.Finished(changed_);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    TimerTable timers_;
    bool thread_started_ = false;
};

// An object built in place in static storage and never destroyed: threads may
// read the clock during exit, and a component library that carries its own
// copy of this code may be unloaded, which must leave no unreachable heap
// block behind (one per load).
template <class T>
class NeverDestroyed {
public:
    NeverDestroyed() { new (bytes_) T; }
    T& get() { return *std::launder(reinterpret_cast<T*>(bytes_)); }

private:
    alignas(T) unsigned char bytes_[sizeof(T)];
};

struct Installed {
    std::mutex mutex;
    std::shared_ptr<Clock> clock;
    std::atomic<Clock*> raw{nullptr};
};

// The real clock, shared without a control block (nothing owns it).
std::shared_ptr<Clock> TheRealClock() {
    static NeverDestroyed<RealClock> real;
    return std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &real.get());
}

Installed& Slot() {
    static NeverDestroyed<Installed> slot;
    static const bool ready = [] {
        Installed& s = slot.get();
        s.clock = TheRealClock();
        s.raw = s.clock.get();
        return true;
    }();
    (void)ready;
    return slot.get();
}

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

Clock& CurrentClock() {
    return *Slot().raw.load(std::memory_order_acquire);
}

std::shared_ptr<Clock> CurrentClockShared() {
    Installed& s = Slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.clock;
}

std::shared_ptr<Clock> InstallClock(std::shared_ptr<Clock> clock) {
    Installed& s = Slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Clock> previous = s.clock;
    s.clock = clock ? std::move(clock) : TheRealClock();
    s.raw.store(s.clock.get(), std::memory_order_release);
    return previous;
}

struct VirtualClock::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    uint64_t now = 1'000'000;
    int64_t wall_at_zero = 0;  // wall micros minus now*1000
    TimerTable timers;
};

VirtualClock::VirtualClock(int64_t start_unix_micros) : state_(std::make_shared<State>()) {
    state_->wall_at_zero = start_unix_micros - static_cast<int64_t>(state_->now) * 1000;
}

VirtualClock::~VirtualClock() = default;

uint64_t VirtualClock::NowMillis() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->now;
}

int64_t VirtualClock::UnixMicros() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->wall_at_zero + static_cast<int64_t>(state_->now) * 1000;
}

TimerId VirtualClock::Schedule(uint64_t due, uint64_t period, std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    TimerId id = state_->timers.Add(due, period, std::move(fn));
    state_->changed.notify_all();
    return id;
}

bool VirtualClock::Cancel(TimerId id) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    bool found = state_->timers.Cancel(id, lock, state_->changed);
    state_->changed.notify_all();
    return found;
}

void VirtualClock::Advance(uint64_t millis) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    const uint64_t target = state_->now + millis;
    uint64_t due = 0;
    while (state_->timers.NextDue(target, &due)) {
        // Timers already overdue (scheduled in the past) fire at the current time.
        if (due > state_->now) {
            state_->now = due;
        }
        TimerTable::Entry e = state_->timers.Take(std::this_thread::get_id());
        lock.unlock();
        (*e.fn)();
        lock.lock();
        state_->timers.Finished(state_->changed);
    }
    state_->now = target;
    state_->changed.notify_all();
}

void VirtualClock::SetUnixMicros(int64_t unix_micros) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->wall_at_zero = unix_micros - static_cast<int64_t>(state_->now) * 1000;
}

size_t VirtualClock::PendingTimers() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->timers.size();
}

void VirtualClock::WaitForPendingTimers(size_t count) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->timers.size() >= count; });
}

ScopedVirtualClock::ScopedVirtualClock(int64_t start_unix_micros)
    : clock_(std::make_shared<VirtualClock>(start_unix_micros)), previous_(InstallClock(clock_)) {}

ScopedVirtualClock::~ScopedVirtualClock() {
    InstallClock(previous_);
}

uint64_t DeadlineAfter(DWORD timeout_millis) {
    if (timeout_millis == INFINITE) {
        return kNoDeadline;
    }
    return CurrentClock().NowMillis() + timeout_millis;
}

namespace detail {

bool WaitUntilImpl(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   uint64_t deadline, const std::function<bool()>& pred) {
    std::shared_ptr<Clock> clock = CurrentClockShared();
    for (;;) {
        if (pred()) {
            return true;
        }
        const uint64_t now = clock->NowMillis();
        if (now >= deadline) {
            return false;
        }
        if (deadline == kNoDeadline) {
            cv.wait(lock);
            continue;
        }
        if (!clock->IsVirtual()) {
            cv.wait_for(lock, std::chrono::milliseconds(deadline - now));
            continue;
        }
        // Under a virtual clock only Advance ends the wait: a timer at the deadline
        // wakes this waiter through its own condition variable.
        bool fired = false;
        std::mutex* m = lock.mutex();
        TimerId id = clock->Schedule(deadline, 0, [m, &cv, &fired] {
            std::lock_guard<std::mutex> g(*m);
            fired = true;
            cv.notify_all();
        });
        cv.wait(lock, [&] { return fired || pred(); });
        // The timer's callback takes our mutex; cancelling waits for a running
        // callback, so it must happen with the mutex released.
        lock.unlock();
        clock->Cancel(id);
        lock.lock();
    }
}

}  // namespace detail

SYSTEMTIME SystemTimeFromUnixMicros(int64_t unix_micros, bool local) {
    const int64_t seconds = FloorDiv(unix_micros, kMicrosPerSecond);
    const int64_t micros = unix_micros - seconds * kMicrosPerSecond;
    time_t t = static_cast<time_t>(seconds);
    tm parts{};
    if (local) {
        localtime_r(&t, &parts);
    } else {
        gmtime_r(&t, &parts);
    }
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(parts.tm_year + 1900);
    st.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    st.wDay = static_cast<WORD>(parts.tm_mday);
    st.wHour = static_cast<WORD>(parts.tm_hour);
    st.wMinute = static_cast<WORD>(parts.tm_min);
    st.wSecond = static_cast<WORD>(parts.tm_sec);
    st.wMilliseconds = static_cast<WORD>(micros / 1000);
    return st;
}

int64_t UnixMicrosFromFileTime(const FILETIME& ft) {
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10) - kFileTimeEpochSeconds * kMicrosPerSecond;
}

FILETIME FileTimeFromUnixMicros(int64_t unix_micros) {
    const uint64_t ticks =
        static_cast<uint64_t>(unix_micros + kFileTimeEpochSeconds * kMicrosPerSecond) * 10;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace vt

DWORD GetTickCount() {
    return static_cast<DWORD>(vt::CurrentClock().NowMillis());
}

ULONGLONG GetTickCount64() {
    return vt::CurrentClock().NowMillis();
}

void GetLocalTime(LPSYSTEMTIME st) {
    *st = vt::SystemTimeFromUnixMicros(vt::CurrentClock().UnixMicros(), true);
}

void GetSystemTime(LPSYSTEMTIME st) {
    *st = vt::SystemTimeFromUnixMicros(vt::CurrentClock().UnixMicros(), false);
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
    *ft = vt::FileTimeFromUnixMicros(vt::CurrentClock().UnixMicros());
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
    if (st == nullptr || ft == nullptr || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > 31 || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
        st->wMilliseconds > 999 || st->wYear < 1601) {
        return FALSE;
    }
    tm parts{};
    parts.tm_year = st->wYear - 1900;
    parts.tm_mon = st->wMonth - 1;
    parts.tm_mday = st->wDay;
    parts.tm_hour = st->wHour;
    parts.tm_min = st->wMinute;
    parts.tm_sec = st->wSecond;
    const time_t t = timegm(&parts);
    // timegm normalises 31 April into 1 May; Windows refuses such a date.
    if (parts.tm_mday != st->wDay) {
        return FALSE;
    }
    *ft = vt::FileTimeFromUnixMicros(static_cast<int64_t>(t) * vt::kMicrosPerSecond +
                                     st->wMilliseconds * 1000);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    if (ft == nullptr || st == nullptr || (ft->dwHighDateTime & 0x80000000u) != 0) {
        return FALSE;
    }
    *st = vt::SystemTimeFromUnixMicros(vt::UnixMicrosFromFileTime(*ft), false);
    return TRUE;
}

__time64_t _time64(__time64_t* out) {
    const __time64_t now = vt::FloorDiv(vt::CurrentClock().UnixMicros(), vt::kMicrosPerSecond);
    if (out != nullptr) {
        *out = now;
    }
    return now;
}

void Sleep(DWORD milliseconds) {
    vt::Clock& clock = vt::CurrentClock();
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (!clock.IsVirtual() && milliseconds != INFINITE) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    vt::WaitUntil(lock, cv, vt::DeadlineAfter(milliseconds), [] { return false; });
}
