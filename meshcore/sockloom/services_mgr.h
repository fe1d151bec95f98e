// Services_Mgr: the process-wide entry of sockloom. `start_network` reads the
// settings, starts the cycle timer and the cached clock, creates the worker
// tasks with one thread each, waits for every task's first heartbeat and
// starts the watchdog; `stop_network` stops each task's loop directly, joins
// the threads and stops the cycle timer. Setting:
// "sockloom.Services_Mgr.DEFAULT_THREAD_COUNT" (1).
//
// Ownership: this and the framework's other process-wide objects (Config_Mgr,
// Time_Provider, Cycle_Timer, Sockloom_Sys_Info) are made on first use and
// never destroyed, so that threads still running at process exit never meet a
// destroyed one. A host stops the network before it exits.
//
// Thread safety: `start_network` and `stop_network` are called from one
// thread at a time (the network manager serialises them); `next_task` and
// `running` from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sockloom {

class Work_Task;

class Services_Mgr {
public:
    static Services_Mgr& instance();

    // 0 once every task runs (also when already running).
    int start_network();
    void stop_network();
    // The task for a new socket, in turn; null while stopped.
    std::shared_ptr<Work_Task> next_task();
    bool running() const { return running_.load(); }
    std::vector<std::shared_ptr<Work_Task>> tasks() const;

private:
    Services_Mgr() = default;
    void create_tasks(int count);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Work_Task>> tasks_;
    std::vector<std::thread> threads_;
    int thread_count_ = 0;
    int next_index_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<int> started_{0};
};

}  // namespace sockloom
