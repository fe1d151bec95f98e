/*
 * Implements timer queues on the platform Clock. Each queue owns its timers in a map keyed by raw
 * pointer. Arm schedules a clock entry that holds only weak references, so firing after the queue
 * or timer is gone does nothing. Under a virtual clock the entry runs the callback inline through
 * RunOne. Under the real clock it appends to pending_, and a worker thread, started on first use,
 * runs the queued callbacks one at a time. One mutex guards the timer fields and the queue state,
 * and it is released while a callback runs. running_, running_thread_ and idle_ let deletion wait
 * for a callback in progress or detect that it is being called from inside one.
 */
#include "platform/proc/timer_queue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/proc/clock.h"
#include "platform/proc/sync.h"

namespace vt {
namespace {

class TimerQueueObject;

// Each timer is also a kernel object, so its handle resolves back to it through HandleObject.
class QueueTimer final : public KernelObject {
public:
    QueueTimer(WAITORTIMERCALLBACK callback, void* parameter)
        : callback(callback), parameter(parameter) {}
    const WAITORTIMERCALLBACK callback;
    void* const parameter;
    // Guarded by the queue's mutex.
    TimerId clock_id = 0;
    // The clock the timer was last armed on. It is kept so that a cancel goes to that clock even
    // if the current clock has changed since.
    std::shared_ptr<Clock> clock;
    // Set once by Remove and never cleared. Change, Enqueue and RunOne check it, so a firing
    // already in flight is dropped after deletion.
    bool deleted = false;
    // The timer's own handle, which RemoveAll closes.
    HANDLE handle = nullptr;
};

// enable_shared_from_this supplies the weak reference that Arm captures in each clock entry.
class TimerQueueObject final : public KernelObject,
                               public std::enable_shared_from_this<TimerQueueObject> {
public:
    ~TimerQueueObject() override {
        // A queue closed without DeleteTimerQueueEx: its timers stop here.
        for (auto& [raw, timer] : timers_) {
            if (timer->clock) {
                timer->clock->Cancel(timer->clock_id);
            }
        }
        StopWorker();
    }

    void Add(const std::shared_ptr<QueueTimer>& timer, DWORD due, DWORD period) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The map holds the owning reference. The clock entry only holds a weak one.
        timers_[timer.get()] = timer;
        Arm(timer, due, period);
    }

    bool Change(const std::shared_ptr<QueueTimer>& timer, DWORD due, DWORD period) {
        TimerId old = 0;
        std::shared_ptr<Clock> clock;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (timer->deleted || timers_.count(timer.get()) == 0) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            // The old entry is cancelled outside the lock, because Cancel may wait for that
            // entry's callback, which takes this mutex in Enqueue or RunOne. clock_id is zeroed to
            // mark the timer as unarmed in the meantime.
            old = timer->clock_id;
            clock = timer->clock;
            timer->clock_id = 0;
        }
        clock->Cancel(old);
        std::lock_guard<std::mutex> lock(mutex_);
        // Remove may have run while the lock was released. A timer deleted in that window is not
        // rearmed, but the call still returns true.
        if (!timer->deleted) {
            Arm(timer, due, period);
        }
        return true;
    }

    // Deletes a timer; `wait` waits for a callback of it that is running.
    void Remove(const std::shared_ptr<QueueTimer>& timer, bool wait) {
        TimerId id = 0;
        std::shared_ptr<Clock> clock;
        bool inside = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Marked deleted before the lock is dropped, so a firing that is already queued or
            // about to run sees the flag and skips the callback.
            timer->deleted = true;
            timers_.erase(timer.get());
            std::erase(pending_, timer);
            id = timer->clock_id;
            clock = timer->clock;
            // True when the caller is this queue's callback thread in the middle of a callback.
            inside = running_thread_ == std::this_thread::get_id();
        }
        if (clock) {
            if (inside) {
                // From a callback on the clock's own thread Cancel does not wait.
                clock->Cancel(id);
            } else if (wait) {
                clock->Cancel(id);
            } else {
                // Without a wait, the cancel runs on a detached thread, so the caller never blocks
                // on a Cancel that waits for a running entry. clock and id are copied into it.
                std::thread([clock, id] { clock->Cancel(id); }).detach();
            }
        }
        if (wait && !inside) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waits until running_ no longer points at this timer. This is skipped from inside a
            // callback, where the wait could never end.
            idle_.wait(lock, [&] { return running_ != timer.get(); });
        }
    }

    void RemoveAll(bool wait) {
        // The timers are copied first because Remove takes the lock itself and may block. The
        // copies also keep each timer alive after it leaves the map.
        std::vector<std::shared_ptr<QueueTimer>> all;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [raw, timer] : timers_) {
                all.push_back(timer);
            }
        }
        for (auto& timer : all) {
            Remove(timer, wait);
            CloseHandle(timer->handle);
        }
    }

private:
    // Called with mutex_ held. The due time becomes absolute: with now at 13000 and due 100, the
    // entry is set for 13100 and then repeats every period ms, or never repeats if the period is
    // 0.
    void Arm(const std::shared_ptr<QueueTimer>& timer, DWORD due, DWORD period) {
        timer->clock = CurrentClockShared();
        std::weak_ptr<QueueTimer> weak_timer = timer;
        std::weak_ptr<TimerQueueObject> weak_queue = weak_from_this();
        // Whether the clock is virtual is fixed when the timer is armed. It decides inline running
        // versus handing off to the worker for every firing of this entry.
        const bool inline_run = timer->clock->IsVirtual();
        timer->clock_id = timer->clock->Schedule(timer->clock->NowMillis() + due, period,
                                                 [weak_queue, weak_timer, inline_run] {
                                                     auto queue = weak_queue.lock();
                                                     auto t = weak_timer.lock();
                                                     if (!queue || !t) {
                                                         return;
                                                     }
                                                     if (inline_run) {
                                                         queue->RunOne(t);
                                                     } else {
                                                         queue->Enqueue(t);
                                                     }
                                                 });
    }

    void RunOne(const std::shared_ptr<QueueTimer>& timer) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (timer->deleted) {
                return;
            }
            // Records which timer is running and on which thread, for Remove's wait and its inside
            // check.
            running_ = timer.get();
            running_thread_ = std::this_thread::get_id();
        }
        // The lock is not held during the callback, so the callback may change or delete timers of
        // this same queue.
        timer->callback(timer->parameter, TRUE);
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = nullptr;
        running_thread_ = std::thread::id();
        // Wakes every Remove that is waiting for this callback to finish.
        idle_.notify_all();
    }

    void Enqueue(const std::shared_ptr<QueueTimer>& timer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (timer->deleted) {
            return;
        }
        pending_.push_back(timer);
        // The worker thread is started on the first real-clock firing, so a queue that never fires
        // under the real clock never gets a thread.
        if (!worker_.joinable()) {
            worker_ = std::thread(&TimerQueueObject::Work, this);
        }
        work_.notify_one();
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Once stop_ is set, the loop exits even if timers are still pending, and those
            // callbacks never run.
            work_.wait(lock, [&] { return stop_ || !pending_.empty(); });
            if (stop_) {
                return;
            }
            auto timer = pending_.front();
            pending_.pop_front();
            lock.unlock();
            RunOne(timer);
            lock.lock();
        }
    }

    void StopWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        if (worker_.joinable()) {
            // Joining the current thread is not allowed, so when the queue is destroyed on its own
            // worker the thread is detached instead.
            if (worker_.get_id() == std::this_thread::get_id()) {
                worker_.detach();
            } else {
                worker_.join();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    // Owns every live timer of the queue. Removing a timer from here drops the queue's reference
    // to it.
    std::map<QueueTimer*, std::shared_ptr<QueueTimer>> timers_;
    std::deque<std::shared_ptr<QueueTimer>> pending_;
    // Only one callback per queue runs at a time, so a single pointer is enough.
    QueueTimer* running_ = nullptr;
    std::thread::id running_thread_;
    bool stop_ = false;
    std::thread worker_;
};

// The default queue lives as long as the process.
std::shared_ptr<TimerQueueObject> DefaultQueue() {
    // Allocated once and never freed, so the default queue is not destroyed during static
    // destruction.
    static auto* queue =
        new std::shared_ptr<TimerQueueObject>(std::make_shared<TimerQueueObject>());
    return *queue;
}

std::shared_ptr<TimerQueueObject> QueueFor(HANDLE queue) {
    return queue == nullptr ? DefaultQueue() : HandleObject<TimerQueueObject>(queue);
}

}  // namespace
}  // namespace vt

HANDLE CreateTimerQueue() {
    return vt::MakeHandle(std::make_shared<vt::TimerQueueObject>());
}

BOOL CreateTimerQueueTimer(HANDLE* timer, HANDLE queue, WAITORTIMERCALLBACK callback,
                           void* parameter, DWORD due_time, DWORD period, ULONG flags) {
    if (timer == nullptr || callback == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto q = vt::QueueFor(queue);
    if (!q) {
        return FALSE;
    }
    auto t = std::make_shared<vt::QueueTimer>(callback, parameter);
    // The handle is made before Add, so the timer already carries it when it enters the map, where
    // RemoveAll closes it.
    t->handle = vt::MakeHandle(t);
    // WT_EXECUTEONLYONCE forces a period of 0. No other flag is looked at.
    q->Add(t, due_time, (flags & WT_EXECUTEONLYONCE) != 0 ? 0 : period);
    *timer = t->handle;
    return TRUE;
}

BOOL ChangeTimerQueueTimer(HANDLE queue, HANDLE timer, ULONG due_time, ULONG period) {
    auto q = vt::QueueFor(queue);
    auto t = vt::HandleObject<vt::QueueTimer>(timer);
    // Change also checks that the timer belongs to this queue's map. A timer from another queue
    // fails with ERROR_INVALID_PARAMETER.
    return q && t && q->Change(t, due_time, period) ? TRUE : FALSE;
}

BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completion_event) {
    auto q = vt::QueueFor(queue);
    auto t = vt::HandleObject<vt::QueueTimer>(timer);
    if (!q || !t) {
        return FALSE;
    }
    // Both INVALID_HANDLE_VALUE and an event handle make Remove wait for a running callback. Only
    // null skips the wait.
    q->Remove(t, completion_event != nullptr);
    // The timer's handle is closed here, so the caller must not close it again.
    CloseHandle(timer);
    if (completion_event != nullptr && completion_event != INVALID_HANDLE_VALUE) {
        SetEvent(completion_event);
    }
    return TRUE;
}

BOOL DeleteTimerQueueEx(HANDLE queue, HANDLE completion_event) {
    // Resolved with HandleObject rather than QueueFor, so a null handle cannot delete the default
    // queue.
    auto q = vt::HandleObject<vt::TimerQueueObject>(queue);
    if (!q) {
        return FALSE;
    }
    // With an event, RemoveAll waits for running callbacks, so the event is set only after they
    // have returned.
    q->RemoveAll(completion_event != nullptr);
    CloseHandle(queue);
    if (completion_event != nullptr && completion_event != INVALID_HANDLE_VALUE) {
        SetEvent(completion_event);
    }
    return TRUE;
}

BOOL DeleteTimerQueue(HANDLE queue) {
    // A null completion event means no timer's running callback is waited for.
    return DeleteTimerQueueEx(queue, nullptr);
}
