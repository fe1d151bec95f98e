/*
 * Provides three time services. Time_Provider keeps local wall time as an atomic microsecond
 * count; resync sets it from the platform clock and advance moves it one second. attach ties
 * advance to a period-1 Cycle_Timer registration, so the cached clock moves once per tick.
 * Cycle_Timer counts each registration down once per tick, with ticks coming from its own thread
 * (period read from config at start_thread) or from direct calls to tick(). Iterator_Timer is a
 * wheel of SLOTS slots, each under its own mutex: step visits one slot, ids_ maps each id to its
 * slot for removal, and an optional own thread steps about every 10 ms.
 */
#include "meshcore/sockloom/timers.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>

#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/time_source.h"
#include "platform/proc/clock.h"

namespace sockloom {

namespace {
// The count is local time, so a ptime built from this epoch shows local clock time rather than
// UTC.
const ptime kEpoch(boost::gregorian::date(1970, 1, 1));

// Truncates to whole seconds before adding the offset: 1 700 000 000 123 456 µs becomes 1 700 000
// 000 s, so the fraction of a second is dropped.
int64_t local_now_micros() {
    int64_t unix_seconds = detail::wall_clock_micros() / 1000000;
    return (unix_seconds + detail::local_offset_seconds(unix_seconds)) * 1000000;
}
}  // namespace

Time_Provider& Time_Provider::instance() {
    // Allocated and never deleted, so calls made during program exit still find it.
    static Time_Provider* provider = new Time_Provider;
    return *provider;
}

Time_Provider::Time_Provider() : micros_(local_now_micros()) {}

int64_t Time_Provider::now_micros() const {
    return micros_.load(std::memory_order_acquire);
}

ptime Time_Provider::now() const {
    return kEpoch + boost::posix_time::microseconds(micros_.load(std::memory_order_acquire));
}

void Time_Provider::advance() {
    micros_.fetch_add(1000000, std::memory_order_acq_rel);
}

ptime Time_Provider::to_ptime(int64_t micros) {
    return kEpoch + boost::posix_time::microseconds(micros);
}

void Time_Provider::resync() {
    micros_.store(local_now_micros(), std::memory_order_release);
}

// Each call adds another registration, so attaching twice would advance two seconds per tick.
void Time_Provider::attach() {
    resync();
    Cycle_Timer::instance().add_timer(1, [] { Time_Provider::instance().advance(); });
}

Cycle_Timer& Cycle_Timer::instance() {
    static Cycle_Timer* timer = new Cycle_Timer;
    return *timer;
}

// Always succeeds. remaining starts at the period, so the first call comes after period_ticks
// ticks. The callback sits in a shared_ptr so tick can run it after releasing mutex_.
bool Cycle_Timer::add_timer(int period_ticks, std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    registrations_.push_back(Registration{
        period_ticks, period_ticks, std::make_shared<std::function<void()>>(std::move(callback))});
    return true;
}

// Does nothing if the thread is already running; a configured period of 0 leaves ticking to direct
// tick() calls.
void Cycle_Timer::start_thread() {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    if (thread_.joinable())
        return;
    uint32_t period_ms =
        Config_Mgr::instance().uint_or("sockloom.Cycle_Timer.TICK_MILLISECONDS", 1000);
    if (period_ms == 0)
        return;
    stop_ = false;
    thread_ = std::thread([this, period_ms] { run(period_ms); });
}

void Cycle_Timer::stop_thread() {
    {
        std::lock_guard<std::mutex> lock(thread_mutex_);
        if (thread_.joinable()) {
            {
                // stop_ is set under wake_mutex_, so run cannot check the predicate, miss the
                // change and then sleep until its deadline.
                std::lock_guard<std::mutex> wake_lock(wake_mutex_);
                stop_ = true;
            }
            wake_.notify_all();
            thread_.join();
            // Reset so that later direct tick() calls run their callbacks again.
            stop_ = false;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Registrations are cleared even when no thread was running.
    registrations_.clear();
}

void Cycle_Timer::run(uint32_t period_ms) {
    while (true) {
        // Waits on the platform clock, so a virtual clock drives the ticks.
        uint64_t deadline = vt::CurrentClock().NowMillis() + period_ms;
        {
            std::unique_lock<std::mutex> lock(wake_mutex_);
            if (vt::WaitUntil(lock, wake_, deadline, [this] { return stop_.load(); }))
                return;
        }
        tick();
    }
}

void Cycle_Timer::tick() {
    std::vector<std::shared_ptr<std::function<void()>>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& r : registrations_) {
            // A period-5 registration counts 5 to 0 over five ticks, is reset to 5 and is due on
            // that fifth tick.
            if (--r.remaining <= 0) {
                r.remaining = r.period;
                due.push_back(r.callback);
            }
        }
    }
    // Callbacks run outside mutex_, so one may call add_timer without deadlocking; stop_ is
    // checked before each so a stop ends the rest of the batch.
    for (auto& callback : due) {
        if (stop_)
            break;
        (*callback)();
    }
}

Iterator_Timer::~Iterator_Timer() {
    stop_thread();
}

void Iterator_Timer::start_thread() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Only enables the wheel; an own thread, if any, starts with the first add_timer.
    enabled_ = true;
    stop_ = false;
}

void Iterator_Timer::stop_thread() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        enabled_ = false;
        stop_ = true;
        // The thread is moved out under state_mutex_ and joined after the lock is released,
        // because its loop locks state_mutex_ too.
        thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable())
        thread.join();
    for (int i = 0; i < SLOTS; ++i) {
        std::lock_guard<std::mutex> lock(slot_mutex_[i]);
        slots_[i].clear();
    }
    std::lock_guard<std::mutex> lock(ids_mutex_);
    ids_.clear();
}

uint64_t Iterator_Timer::add_timer(int period, uint64_t value, Callback callback, bool repeat) {
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (!enabled_)
            return 0;
        // The own thread waits up to 10 ms per round and releases state_mutex_ while step runs, so
        // add_timer and stop_thread can take it meanwhile.
        if (own_thread_ && !thread_.joinable()) {
            thread_ = std::thread([this] {
                std::unique_lock<std::mutex> lock(state_mutex_);
                while (!wake_.wait_for(lock, std::chrono::milliseconds(10),
                                       [this] { return stop_.load(); })) {
                    lock.unlock();
                    step();
                    lock.lock();
                }
            });
        }
    }
    // A period below 1 is raised to 1.
    auto entry = std::make_shared<Timer_Info>(Timer_Info{
        std::move(callback), value, period < 1 ? 1 : period, period < 1 ? 1 : period, repeat});
    // The slot just visited, so the first count-down comes a full round later.
    int slot = (current_.load() + SLOTS - 1) % SLOTS;
    uint64_t id;
    {
        std::lock_guard<std::mutex> lock(ids_mutex_);
        id = next_id_++;
        ids_[id] = slot;
    }
    std::lock_guard<std::mutex> lock(slot_mutex_[slot]);
    slots_[slot][id] = std::move(entry);
    return id;
}

// False for an unknown id, including a one-time entry that has already fired.
bool Iterator_Timer::remove_timer(uint64_t id) {
    int slot;
    {
        std::lock_guard<std::mutex> lock(ids_mutex_);
        auto it = ids_.find(id);
        if (it == ids_.end())
            return false;
        slot = it->second;
        ids_.erase(it);
    }
    std::lock_guard<std::mutex> lock(slot_mutex_[slot]);
    return slots_[slot].erase(id) > 0;
}

void Iterator_Timer::step() {
    int slot = current_.load();
    // current_ moves on before the slot is processed, so an entry added meanwhile goes into the
    // slot being visited and waits a full round.
    current_.store((slot + 1) % SLOTS);
    std::vector<std::pair<uint64_t, Entry>> fired;
    {
        std::lock_guard<std::mutex> lock(slot_mutex_[slot]);
        for (auto it = slots_[slot].begin(); it != slots_[slot].end();) {
            Entry& e = it->second;
            if (--e->remaining > 0) {
                ++it;
                continue;
            }
            fired.emplace_back(it->first, e);
            if (e->repeat) {
                e->remaining = e->period;
                ++it;
            } else {
                it = slots_[slot].erase(it);
            }
        }
    }
    {
        // One-time ids leave the index after the slot lock is released; the two locks are never
        // held together.
        std::lock_guard<std::mutex> lock(ids_mutex_);
        for (auto& [id, e] : fired)
            if (!e->repeat)
                ids_.erase(id);
    }
    for (auto& [id, e] : fired) {
        if (stop_)
            break;
        // Callbacks run with no lock held and always receive kind 1 and the entry's value.
        e->callback(1, e->value);
    }
}

}  // namespace sockloom
