// Work_Task: one worker thread running one event loop, on which all of its
// sockets do their work. A heartbeat timer on the loop takes in new sockets,
// sends keep-alives to quiet outgoing connections, closes connections that
// stayed silent too long and runs the task's registries.
// Sockloom_Sys_Info: the process-wide watchdog that re-runs the heartbeat of a
// task whose thread record went stale, on the cycle timer's thread, so that a
// blocked loop is still served. The heartbeat's lock keeps two heartbeats of
// one task from running at once; a re-run that finds one under way is skipped.
//
// Settings (milliseconds / seconds): "sockloom.Work_Task.HEART_TIME" 2000,
// ".MAX_SOCKET_SET_VEC_SIZE" 5, ".CHECK_KEEP_ALIVE_INTERVAL_SECOND" 8,
// ".CHECK_CONNECTOR_RECONNECT_SECOND" 5, ".DEFAULT_MAX_ALLOW_PKG_TIME_SECOND" 60.
//
// Thread safety: `start` is the thread procedure; `handle_heart_beat` and the
// registries' steps run on the loop thread, or on the watchdog's thread in a
// re-run (never both at once); `stop`, the socket-set operations,
// the registry fill operations and the accessors may be called from any thread.
// Ownership: held by the service manager through shared_ptr; sockets and
// handlers hold it weakly.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/circular_buffer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "meshcore/sockloom/cmd_handler.h"
#include "meshcore/sockloom/timers.h"
#include "platform/core/thread_annotations.h"

namespace sockloom {

class Work_Socket;
class Work_Connector;

struct Socket_Set {
    std::map<Work_Socket*, std::shared_ptr<Work_Socket>> sockets;
};

struct Work_Thread_Info {
    std::thread::id thread_id;
    std::atomic<int> socket_count{0};
    std::atomic<int64_t> time_micros{0};  // cached clock at the last keep-alive pass
    std::weak_ptr<Work_Task> task;
};

class Work_Task : public std::enable_shared_from_this<Work_Task> {
public:
    explicit Work_Task(std::atomic<int>* started_counter);
    ~Work_Task();
    Work_Task(const Work_Task&) = delete;
    Work_Task& operator=(const Work_Task&) = delete;

    // Thread procedure; returns when the loop stops.
    void start(int index);
    // Stops the loop (any thread).
    void stop();

    void add_socket(const std::shared_ptr<Work_Socket>& socket);
    void remove_socket(Work_Socket* socket);
    void move_to_front(const std::shared_ptr<Work_Socket>& socket);
    // Forgets which set holds the socket (it stays there until the ring drops it).
    void clear_membership(Work_Socket* socket);

    // Watchdog's re-run, on the calling thread: one heartbeat and a new
    // heartbeat timer. False (nothing run) while a heartbeat is under way or
    // once the loop has ended.
    bool rerun_heart_beat();
    void handle_heart_beat();

    boost::asio::io_context& io_context() { return *io_; }
    std::shared_ptr<boost::asio::io_context> io_context_shared() const { return io_; }
    int socket_count() const { return socket_count_.load(); }
    uint64_t heart_beat_count() const { return heart_beats_.load(); }
    std::shared_ptr<Work_Thread_Info> thread_info() const;

    // Registries (nothing in the product fills them).
    void add_task_pkg(std::shared_ptr<Pkg> pkg);
    Command_Obj_Ctrl& task_handlers() { return task_handlers_; }
    using Connector_Factory =
        std::function<std::shared_ptr<Work_Connector>(std::shared_ptr<Work_Task>)>;
    void add_connector(const std::string& key, const std::string& host, const std::string& port,
                       Connector_Factory factory);
    void add_broadcast(const std::string& host, const std::string& path);
    // The command-4 packet the broadcast sends: crypto_type 16, ver 1, header
    // and lengths in network order, body enciphered with key slot 0.
    static std::shared_ptr<Pkg> make_cmd4_pkg(const std::string& host, const std::string& path);

    // Sockets made for this task register here, so that the end of the loop can
    // close those still alive (their close handlers run) and release the
    // completions that hold them. False once the loop has ended: the socket
    // then has no task.
    bool track_socket(Work_Socket* socket);
    // True once the loop has ended (and its sockets were closed).
    bool ended() const;
    void untrack_socket(Work_Socket* socket);

private:
    void run_first_timer();
    void run_timer();
    void beat_and_rearm() VT_REQUIRES(heart_mutex_);
    void arm_timer(bool first) VT_REQUIRES(heart_mutex_);
    void add_new_sockets_locked(Socket_Set& incoming) VT_REQUIRES(sets_mutex_);
    void asynch_send();
    void check_connectors();
    void broadcast_cmd4();
    void sweep_after_loop();

    std::shared_ptr<boost::asio::io_context> io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    // Held over every heartbeat and every use of the heartbeat timer, which
    // the loop thread and the watchdog's thread share.
    vt::Mutex heart_mutex_;
    bool loop_ended_ VT_GUARDED_BY(heart_mutex_) = false;
    boost::asio::steady_timer heart_timer_ VT_GUARDED_BY(heart_mutex_);
    std::atomic<int>* started_counter_;
    Iterator_Timer iterator_timer_;

    uint32_t heart_time_ms_;
    uint32_t ring_size_;
    int64_t keep_alive_interval_;  // micros
    int64_t max_idle_;             // micros
    int64_t connector_interval_;   // micros

    vt::Mutex sets_mutex_;
    Socket_Set new_sockets_ VT_GUARDED_BY(sets_mutex_);
    boost::circular_buffer<std::shared_ptr<Socket_Set>> ring_ VT_GUARDED_BY(sets_mutex_);
    mutable vt::Mutex tracked_mutex_;  // never held while a socket is released
    std::set<Work_Socket*> tracked_ VT_GUARDED_BY(tracked_mutex_);
    bool ended_ VT_GUARDED_BY(tracked_mutex_) = false;
    std::atomic<int> socket_count_{0};

    int64_t last_heart_beat_ = 0;
    int64_t last_keep_alive_ = 0;
    int64_t last_connector_check_ = 0;
    std::atomic<uint64_t> heart_beats_{0};
    mutable vt::Mutex info_mutex_;
    std::shared_ptr<Work_Thread_Info> thread_info_ VT_GUARDED_BY(info_mutex_);

    vt::Mutex queue_mutex_;
    std::deque<std::shared_ptr<Pkg>> pkg_queue_ VT_GUARDED_BY(queue_mutex_);
    std::deque<std::pair<std::string, std::string>> broadcasts_ VT_GUARDED_BY(queue_mutex_);
    Command_Obj_Ctrl task_handlers_;

    struct Connector_Entry {
        std::string key, host, port;
        Connector_Factory factory;
        std::shared_ptr<Work_Connector> connector;
    };
    vt::Mutex connector_mutex_;
    std::vector<Connector_Entry> connectors_ VT_GUARDED_BY(connector_mutex_);
};

class Sockloom_Sys_Info {
public:
    static Sockloom_Sys_Info& instance();
    static constexpr int64_t STALL_LIMIT_MICROS = 10 * 1000000LL;

    void add_thread_info(std::shared_ptr<Work_Thread_Info> info);
    // Watches the records of the tasks just started and registers check_tasks
    // with the cycle timer every 5 ticks.
    void start_watch();
    void check_tasks();
    // Heartbeats run for stalled tasks so far.
    uint64_t rerun_count() const { return reruns_.load(); }

private:
    std::atomic<uint64_t> reruns_{0};
    vt::Mutex mutex_;
    std::vector<std::shared_ptr<Work_Thread_Info>> pending_ VT_GUARDED_BY(mutex_);
    std::vector<std::shared_ptr<Work_Thread_Info>> watched_ VT_GUARDED_BY(mutex_);
};

}  // namespace sockloom
