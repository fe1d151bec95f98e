#include "meshcore/sockloom/services_mgr.h"

#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/timers.h"
#include "meshcore/sockloom/work_socket.h"
#include "meshcore/sockloom/work_task.h"

namespace sockloom {

Services_Mgr& Services_Mgr::instance() {
    // Never destroyed: worker threads still running at exit may use it.
    static Services_Mgr* mgr = new Services_Mgr;
    return *mgr;
}

int Services_Mgr::start_network() {
    if (running_)
        return 0;
    Work_Socket::load_limits();
    Cycle_Timer::instance().start_thread();
    // Every start registers the clock again: stopping the cycle timer dropped
    // its registration, and a clock that no longer moves would stop the
    // keep-alive and idle checks.
    Time_Provider::instance().attach();
    unsigned cpu = std::thread::hardware_concurrency();
    uint32_t count = 1;
    if (!Config_Mgr::instance().get_uint("sockloom.Services_Mgr.DEFAULT_THREAD_COUNT", count)) {
        SL_LOG_ERROR("Services_Mgr::start_network|get thread count error");
        count = 1;
    }
    if (count < 1)
        count = 1;
    SL_LOG_DEBUG("Services_Mgr::start_network|cpu_nu=" << cpu << "|thread_count=" << count);
    create_tasks(static_cast<int>(count));
    Sockloom_Sys_Info::instance().start_watch();
    return 0;
}

void Services_Mgr::create_tasks(int count) {
    std::vector<std::shared_ptr<Work_Task>> tasks;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        auto task = std::make_shared<Work_Task>(&started_);
        tasks.push_back(task);
        threads.emplace_back([task, i] { task->start(i); });
    }
    for (int i = 0; i < count; ++i) {
        while (true) {
            int value = started_.load();
            if (value > 0 && started_.compare_exchange_weak(value, value - 1))
                break;
            if (value == 0)
                started_.wait(0);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_ = std::move(tasks);
    threads_ = std::move(threads);
    thread_count_ = count;
    next_index_ = 0;
    running_ = true;
}

std::shared_ptr<Work_Task> Services_Mgr::next_task() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty())
        return nullptr;
    auto task = tasks_[next_index_ % tasks_.size()];
    next_index_ = (next_index_ + 1) % thread_count_;
    return task;
}

std::vector<std::shared_ptr<Work_Task>> Services_Mgr::tasks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_;
}

void Services_Mgr::stop_network() {
    if (!running_.exchange(false))
        return;
    std::vector<std::shared_ptr<Work_Task>> tasks;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
        threads.swap(threads_);
        thread_count_ = 0;
        next_index_ = 0;
    }
    // Each loop is stopped directly; the process's signals are the host's own.
    for (auto& task : tasks)
        task->stop();
    for (auto& thread : threads)
        thread.join();
    tasks.clear();
    Cycle_Timer::instance().stop_thread();
}

}  // namespace sockloom
