// sockloom's time: `Time_Provider`, the cached clock every time point of the
// framework comes from (one-second resolution, advanced by the cycle timer);
// `Cycle_Timer`, the process-wide ticking thread that runs registered
// callbacks every N ticks; `Iterator_Timer`, a per-task 10-slot timing wheel.
//
// The tick period is the setting "sockloom.Cycle_Timer.TICK_MILLISECONDS"
// (default 1000). 0 means no thread: ticks happen only through `tick()`, which
// is how tests move the cached clock.
//
// Thread safety: every member may be called from any thread. Cycle-timer and
// wheel callbacks run on the timer's thread (or the thread calling tick/step)
// without any timer lock held, so they may register further callbacks.
#pragma once

#include <atomic>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace sockloom {

using ptime = boost::posix_time::ptime;

class Time_Provider {
public:
    static Time_Provider& instance();

    // Local date and time; two reads within one tick are equal. Costs one
    // atomic load.
    ptime now() const;
    // The same instant as microseconds since 1970-01-01 (local time), the form
    // the framework stores its time points in.
    int64_t now_micros() const;
    static ptime to_ptime(int64_t micros);
    // One second on.
    void advance();
    // Reads the system clock again (whole seconds, local time).
    void resync();
    // Re-synchronises and registers `advance` with the cycle timer for every
    // tick. Called on every network start, since stopping the cycle timer drops
    // its registrations.
    void attach();

private:
    Time_Provider();
    std::atomic<int64_t> micros_;  // local time, microseconds since 1970-01-01
};

class Cycle_Timer {
public:
    static Cycle_Timer& instance();

    // Runs `callback` every `period_ticks` ticks from now on; always true.
    bool add_timer(int period_ticks, std::function<void()> callback);
    // Starts the ticking thread unless one runs or the tick setting is 0.
    void start_thread();
    // Stops and joins the thread and drops every registration.
    void stop_thread();
    // One tick: counts every registration down and runs those that are due.
    void tick();

private:
    Cycle_Timer() = default;
    void run(uint32_t period_ms);

    struct Registration {
        int period;
        int remaining;
        std::shared_ptr<std::function<void()>> callback;
    };

    std::mutex mutex_;
    std::vector<Registration> registrations_;
    std::mutex thread_mutex_;  // serialises start/stop
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex wake_mutex_;
    std::condition_variable wake_;
};

class Iterator_Timer {
public:
    using Callback = std::function<void(int, uint64_t)>;
    struct Timer_Info {
        Callback callback;
        uint64_t value;
        int period;     // visits of its slot
        int remaining;  // visits left
        bool repeat;
    };
    static constexpr int SLOTS = 10;

    // Without its own thread the wheel moves only through step().
    explicit Iterator_Timer(bool own_thread = true) : own_thread_(own_thread) {}
    ~Iterator_Timer();
    Iterator_Timer(const Iterator_Timer&) = delete;
    Iterator_Timer& operator=(const Iterator_Timer&) = delete;

    // Allows the wheel to run. Its 10 ms thread starts only with the first
    // entry, so an unused wheel costs no wake-ups.
    void start_thread();
    void stop_thread();
    // Adds an entry that fires after `period` visits of its slot (each slot is
    // visited every 100 ms); returns its id, or 0 when the wheel is stopped.
    uint64_t add_timer(int period, uint64_t value, Callback callback, bool repeat);
    bool remove_timer(uint64_t id);
    // One wheel step: visits the current slot and moves on.
    void step();

private:
    using Entry = std::shared_ptr<Timer_Info>;

    const bool own_thread_;
    std::mutex state_mutex_;
    bool enabled_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::condition_variable wake_;
    std::mutex slot_mutex_[SLOTS];
    std::map<uint64_t, Entry> slots_[SLOTS];
    std::atomic<int> current_{0};
    std::mutex ids_mutex_;
    std::map<uint64_t, int> ids_;  // id -> slot
    uint64_t next_id_ = 1;
};

}  // namespace sockloom
