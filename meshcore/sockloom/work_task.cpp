/*
 * Runs one worker's event loop and the upkeep of its sockets. `start` runs the io_context on the
 * calling thread, and a repeating heartbeat timer moves newly added sockets from a staging set
 * into a ring of socket sets, hands queued task packets to their handlers and keeps connectors
 * connecting. Once per keep-alive interval it also sends keep-alives, closes idle sockets and
 * rotates the ring, then sends queued command-4 broadcasts. The set mutex guards the ring, the
 * staging set and each socket's `set_` pointer, and the heartbeat mutex keeps one heartbeat at a
 * time. `Sockloom_Sys_Info` reruns, from a timer thread, the heartbeat of a task whose thread
 * record stops advancing, and after the loop stops `sweep_after_loop` closes every socket still
 * alive.
 */
#include "meshcore/sockloom/work_task.h"

#include <arpa/inet.h>

#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstring>

#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/work_connector.h"
#include "meshcore/sockloom/work_socket.h"

namespace sockloom {

namespace {
// Microseconds per second: the settings in seconds are scaled to the microsecond clock with it.
constexpr int64_t kSecond = 1000000;

// Reads "sockloom.Work_Task.<name>" as an unsigned setting; when the lookup fails it logs a
// warning and the value is set back to the fallback, so a failed lookup always yields the
// fallback.
uint32_t task_setting(const char* name, uint32_t fallback) {
    std::string key = std::string("sockloom.Work_Task.") + name;
    uint32_t value = fallback;
    if (!Config_Mgr::instance().get_uint(key, value)) {
        SL_LOG_WARN("Work_Task::Work_Task|get " << key << " error");
        value = fallback;
    }
    return value;
}

int64_t cached_now() {
    return Time_Provider::instance().now_micros();
}

// Formats a microsecond time for the idle-timeout log line.
std::string iso(int64_t micros) {
    return boost::posix_time::to_iso_extended_string(Time_Provider::to_ptime(micros));
}
}  // namespace

// Concurrency hint 1: only the thread in `start` runs this context. The work guard keeps `run`
// from returning while nothing is pending, so the loop lives until `stop` is called or the guard
// is reset.
Work_Task::Work_Task(std::atomic<int>* started_counter)
    : io_(std::make_shared<boost::asio::io_context>(1)),
      guard_(boost::asio::make_work_guard(*io_)),
      heart_timer_(*io_),
      started_counter_(started_counter) {
    heart_time_ms_ = task_setting("HEART_TIME", 2000);
    // The ring needs a newest and a second-oldest set.
    ring_size_ = std::max<uint32_t>(2, task_setting("MAX_SOCKET_SET_VEC_SIZE", 5));
    // With the default 8 this is 8,000,000 microseconds, the unit of `cached_now`.
    keep_alive_interval_ = int64_t(task_setting("CHECK_KEEP_ALIVE_INTERVAL_SECOND", 8)) * kSecond;
    connector_interval_ = int64_t(task_setting("CHECK_CONNECTOR_RECONNECT_SECOND", 5)) * kSecond;
    max_idle_ = int64_t(task_setting("DEFAULT_MAX_ALLOW_PKG_TIME_SECOND", 60)) * kSecond;
    // Capacity equals the number of sets pushed, so `rotate` only reorders the sets and every slot
    // holds one.
    ring_.set_capacity(ring_size_);
    for (uint32_t i = 0; i < ring_size_; ++i)
        ring_.push_back(std::make_shared<Socket_Set>());
    int64_t now = cached_now();
    last_heart_beat_ = last_keep_alive_ = last_connector_check_ = now;
}

Work_Task::~Work_Task() = default;

std::shared_ptr<Work_Thread_Info> Work_Task::thread_info() const {
    vt::MutexLock lock(info_mutex_);
    return thread_info_;
}

// Blocks the calling thread until the loop stops. Before running, it publishes this thread's
// record for the watchdog and restarts the check clocks, so the first keep-alive and connector
// passes come one interval after the start rather than after construction.
void Work_Task::start(int index) {
    iterator_timer_.start_thread();
    auto info = std::make_shared<Work_Thread_Info>();
    info->thread_id = std::this_thread::get_id();
    info->task = weak_from_this();
    info->time_micros = cached_now();
    {
        vt::MutexLock lock(info_mutex_);
        thread_info_ = info;
    }
    Sockloom_Sys_Info::instance().add_thread_info(info);
    int64_t now = cached_now();
    last_keep_alive_ = last_connector_check_ = now;
    {
        // The timer is armed under the heartbeat mutex, which also guards the watchdog's re-arming
        // and the cancel at loop end.
        vt::MutexLock lock(heart_mutex_);
        arm_timer(true);
    }
    // An exception thrown by a handler ends the loop; it is logged, and the cleanup below still
    // runs.
    try {
        io_->run();
    } catch (const std::exception& e) {
        SL_LOG_ERROR("Work_Task::start|err=" << e.what());
    }
    {
        // Setting this under the heartbeat mutex makes a watchdog rerun or a late heartbeat return
        // without re-arming the timer.
        vt::MutexLock lock(heart_mutex_);
        loop_ended_ = true;
        heart_timer_.cancel();
    }
    guard_.reset();
    iterator_timer_.stop_thread();
    SL_LOG_WARN("Work_Task::start|exit|index=" << index);
    sweep_after_loop();
}

void Work_Task::sweep_after_loop() {
    // Every socket still alive is closed as any close would: its handlers hear
    // of it once (the chat client and the transfers wait for that notice).
    // The closes run on this thread, as the loop's own work, and without the
    // registry lock, since a handler may let the last reference to a socket go.
    std::vector<std::shared_ptr<Work_Socket>> alive;
    {
        // After `ended_` is set, `track_socket` refuses new sockets. A tracked socket whose last
        // owner is already gone fails to lock and is skipped.
        vt::MutexLock lock(tracked_mutex_);
        ended_ = true;
        for (Work_Socket* socket : tracked_)
            if (auto held = socket->weak_from_this().lock())
                alive.push_back(std::move(held));
    }
    // The sets are moved out and every socket's `set_` is cleared, so a later `remove_socket` or
    // `move_to_front` finds no membership and does nothing.
    Socket_Set released;
    boost::circular_buffer<std::shared_ptr<Socket_Set>> ring;
    {
        vt::MutexLock lock(sets_mutex_);
        released.sockets.swap(new_sockets_.sockets);
        ring.swap(ring_);
        for (auto& set : ring)
            for (auto& [raw, socket] : set->sockets)
                raw->set_ = nullptr;
        for (auto& [raw, socket] : released.sockets)
            raw->set_ = nullptr;
        socket_count_ = 0;
    }
    // Completions queued on the stopped loop hold their sockets: the closes
    // run as loop work, and with them every completion, once, so that all
    // let go.
    io_->restart();
    for (auto& socket : alive)
        boost::asio::post(io_->get_executor(), [socket] { socket->close(); });
    // These local references are dropped before `poll`, so the last references are those held by
    // the posted closes and by the completions.
    alive.clear();
    released.sockets.clear();
    ring.clear();
    io_->poll();
}

// Makes `run` return in `start`, which then sweeps the sockets.
void Work_Task::stop() {
    io_->stop();
}

bool Work_Task::track_socket(Work_Socket* socket) {
    vt::MutexLock lock(tracked_mutex_);
    if (ended_)
        return false;
    tracked_.insert(socket);
    return true;
}

bool Work_Task::ended() const {
    vt::MutexLock lock(tracked_mutex_);
    return ended_;
}

void Work_Task::untrack_socket(Work_Socket* socket) {
    vt::MutexLock lock(tracked_mutex_);
    tracked_.erase(socket);
}

// The wait captures only a weak reference, so a pending timer does not keep the task alive.
// `expires_after` aborts any wait still pending, so after a watchdog re-arm only the new wait
// beats; the aborted one returns at once.
void Work_Task::arm_timer(bool first) {
    std::weak_ptr<Work_Task> weak = weak_from_this();
    heart_timer_.expires_after(std::chrono::milliseconds(heart_time_ms_));
    heart_timer_.async_wait([weak, first](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted)
            return;
        auto self = weak.lock();
        if (!self) {
            if (first)
                SL_LOG_ERROR("Work_Task|run_first_timer|task is null");
            return;
        }
        if (first)
            self->run_first_timer();
        else
            self->run_timer();
    });
}

// Waiters on `started_counter_` are woken only after this first heartbeat has staged the sockets
// and checked the connectors.
void Work_Task::run_first_timer() {
    // start_network is released once the first heartbeat has run.
    run_timer();
    if (started_counter_) {
        started_counter_->fetch_add(1);
        started_counter_->notify_all();
    }
}

void Work_Task::run_timer() {
    // The heartbeat never sleeps on the loop when the cached clock has not
    // moved: every socket of the task would stall with it.
    // A heartbeat that was already due when the loop ended still runs in the sweep's last
    // poll, after the socket sets were taken away: it has nothing left to beat.
    vt::MutexLock lock(heart_mutex_);
    if (loop_ended_)
        return;
    beat_and_rearm();
}

// The caller holds the heartbeat mutex.
void Work_Task::beat_and_rearm() {
    handle_heart_beat();
    ++heart_beats_;
    arm_timer(false);
}

// Called from the watchdog's thread. `try_lock` keeps it from waiting behind a running heartbeat,
// and `adopt_lock` makes the guard release the lock it already holds. Re-arming restarts the
// heartbeat period from now.
bool Work_Task::rerun_heart_beat() {
    // A heartbeat under way (on the loop, or the watchdog's previous one)
    // is not joined by a second.
    if (!heart_mutex_.try_lock())
        return false;
    vt::MutexLock lock(heart_mutex_, std::adopt_lock);
    if (loop_ended_)
        return false;
    beat_and_rearm();
    return true;
}

// New sockets wait in the staging set until the next heartbeat moves them into the ring's front.
// They count in `socket_count_` from now on.
void Work_Task::add_socket(const std::shared_ptr<Work_Socket>& socket) {
    vt::MutexLock lock(sets_mutex_);
    new_sockets_.sockets[socket.get()] = socket;
    socket->set_ = &new_sockets_;
    ++socket_count_;
}

// `released` is declared before the lock, so it is destroyed after the lock is released. A
// socket's destructor may come back into the set mutex.
void Work_Task::remove_socket(Work_Socket* socket) {
    std::shared_ptr<Work_Socket> released;  // let go outside the lock
    vt::MutexLock lock(sets_mutex_);
    if (!socket->set_)
        return;
    auto it = socket->set_->sockets.find(socket);
    if (it != socket->set_->sockets.end()) {
        released = std::move(it->second);
        socket->set_->sockets.erase(it);
    }
    socket->set_ = nullptr;
    --socket_count_;
}

// Only forgets the pointer: the set's entry and the count stay as they are.
void Work_Task::clear_membership(Work_Socket* socket) {
    vt::MutexLock lock(sets_mutex_);
    socket->set_ = nullptr;
}

// Moves a ring member into the newest set. The oldest set is checked only after ring size minus
// one rotations: with 5 sets and an 8 s interval, that is about 32 s. Sockets that are still
// staged, or already in the front set, stay where they are.
void Work_Task::move_to_front(const std::shared_ptr<Work_Socket>& socket) {
    vt::MutexLock lock(sets_mutex_);
    Socket_Set* set = socket->set_;
    if (!set || set == &new_sockets_ || ring_.empty() || set == ring_.front().get())
        return;
    set->sockets.erase(socket.get());
    ring_.front()->sockets[socket.get()] = socket;
    socket->set_ = ring_.front().get();
}

// The caller holds the set mutex. Swapping leaves the staging set empty. Closed sockets are
// uncounted and skipped, and their references stay in `incoming`, so they are dropped outside the
// lock.
void Work_Task::add_new_sockets_locked(Socket_Set& incoming) {
    incoming.sockets.swap(new_sockets_.sockets);
    for (auto& [raw, socket] : incoming.sockets) {
        if (socket->is_closed()) {
            SL_LOG_WARN("Work_Task::add_new_sockets|Peer=" << socket->peer());
            --socket_count_;
            continue;
        }
        ring_.front()->sockets[raw] = socket;
        raw->set_ = ring_.front().get();
    }
}

void Work_Task::handle_heart_beat() {
    // Sockets leave the sets into these, so that the last reference to a socket
    // is never dropped under the set mutex (its destructor calls back here).
    Socket_Set incoming, dropped;
    std::vector<std::shared_ptr<Work_Socket>> keep_alive, to_close;
    int64_t now = cached_now();
    {
        vt::MutexLock lock(sets_mutex_);
        add_new_sockets_locked(incoming);
    }
    asynch_send();
    last_heart_beat_ = now;
    // A negative difference means the clock went back; checking at once keeps the connector check
    // from stalling until the clock catches up.
    int64_t since_check = now - last_connector_check_;
    if (since_check > connector_interval_ || since_check < 0) {
        check_connectors();
        last_connector_check_ = now;
    }
    // With the defaults (a 2 s heartbeat and an 8 s interval), the rest of the heartbeat runs on
    // about every fourth beat, and at once after a backward clock step.
    int64_t elapsed = now - last_keep_alive_;
    if (elapsed >= 0 && elapsed < keep_alive_interval_)
        return;
    last_keep_alive_ = now;
    // The watchdog's record advances only here, once per keep-alive pass.
    if (auto info = thread_info()) {
        info->socket_count = socket_count_.load();
        info->time_micros = now;
    }
    {
        vt::MutexLock lock(sets_mutex_);
        // Keep-alives go to the middle set only: index 2 of 5 sets. A socket gets one each time
        // its set passes the middle.
        for (auto& [raw, socket] : ring_[ring_.size() / 2]->sockets)
            if (socket->keep_alive())
                keep_alive.push_back(socket);
        // After the rotation below, the second-oldest set becomes the oldest. Sockets that were
        // not idle are moved into it, so they are checked again on the next pass.
        Socket_Set& oldest = *ring_.back();
        Socket_Set& second = *ring_[ring_.size() - 2];
        for (auto& [raw, socket] : oldest.sockets) {
            int64_t idle = now - socket->last_pkg_time_micros();
            if (idle > max_idle_) {
                if (!socket->is_closed()) {
                    SL_LOG_WARN("Work_Task::handle_heart_beat|Timeout Peer|"
                                << socket->peer()
                                << "|Max allow pkg time second=" << max_idle_ / kSecond
                                << "|Now expire second=" << idle / kSecond << "|Now=" << iso(now)
                                << "|Socket last_pkg_time=" << iso(socket->last_pkg_time_micros()));
                    to_close.push_back(socket);
                }
                // A pointer that was already cleared stays null.
                if (raw->set_ == &oldest)
                    raw->set_ = nullptr;
                --socket_count_;
            } else {
                second.sockets[raw] = socket;
                if (raw->set_ == &oldest)
                    raw->set_ = &second;
            }
        }
        // The emptied oldest set becomes the front. Its former entries end in `dropped` and are
        // released after the lock.
        dropped.sockets.swap(oldest.sockets);
        ring_.rotate(ring_.end() - 1);
    }
    // Keep-alives and closes run without the set mutex held.
    for (auto& socket : keep_alive)
        socket->send_ctrl_pkg(1);
    for (auto& socket : to_close)
        socket->close();
    broadcast_cmd4();
}

void Work_Task::add_task_pkg(std::shared_ptr<Pkg> pkg) {
    vt::MutexLock lock(queue_mutex_);
    pkg_queue_.push_back(std::move(pkg));
}

// Drains at most 4 packets per heartbeat. A packet whose command has no handler is left at the
// front and ends this drain. The handler runs outside the queue lock.
void Work_Task::asynch_send() {
    for (int i = 0; i < 4; ++i) {
        std::shared_ptr<Pkg> pkg;
        std::shared_ptr<Cmd_Handler_Base> handler;
        {
            vt::MutexLock lock(queue_mutex_);
            if (pkg_queue_.empty())
                return;
            pkg = pkg_queue_.front();
            handler = task_handlers_.find_handler(pkg->cmd);
            if (!handler) {
                SL_LOG_WARN("Work_Task::asynch_send|pkg is not handle|cmd=" << pkg->cmd);
                return;
            }
            pkg_queue_.pop_front();
        }
        handler->set_task(weak_from_this());
        bool taken = false;
        handler->match_cmd(taken, pkg);
    }
}

void Work_Task::add_connector(const std::string& key, const std::string& host,
                              const std::string& port, Connector_Factory factory) {
    vt::MutexLock lock(connector_mutex_);
    connectors_.push_back(Connector_Entry{key, host, port, std::move(factory), nullptr});
}

// A connector is created on first need. A factory that returns null is tried again on the next
// check. A connector that has a socket is left alone; otherwise it reconnects unless an attempt is
// already pending.
void Work_Task::check_connectors() {
    vt::MutexLock lock(connector_mutex_);
    for (auto& entry : connectors_) {
        if (!entry.connector && entry.factory) {
            entry.connector = entry.factory(shared_from_this());
            if (entry.connector) {
                entry.connector->set_task(weak_from_this());
                entry.connector->set_target(entry.host, entry.port);
            }
        }
        if (!entry.connector || entry.connector->get_socket())
            continue;
        if (!entry.connector->has_pending()) {
            entry.connector->reconnect();
            SL_LOG_WARN("Work_Task::check_connector_locked|async_connect key = " << entry.key);
        } else {
            SL_LOG_ERROR("Work_Task::check_connector_locked| not connect. ipport="
                         << entry.host << ":" << entry.port);
        }
    }
}

void Work_Task::add_broadcast(const std::string& host, const std::string& path) {
    vt::MutexLock lock(queue_mutex_);
    broadcasts_.emplace_back(host, path);
}

// The body holds the 2-byte host length and 2-byte path length in network order, then the host and
// path bytes. For example, host "ab" and path "/x" give 8 body bytes, 29 bytes in all. The header
// is converted here, hence `header_converted` in `broadcast_cmd4`, and the body is encrypted with
// ARC4.
std::shared_ptr<Pkg> Work_Task::make_cmd4_pkg(const std::string& host, const std::string& path) {
    auto pkg = Work_Socket::make_pkg(4 + host.size() + path.size(), 4, 1);
    header_to_network(pkg->data());
    uint8_t* body = pkg->body();
    uint16_t host_len = htons(static_cast<uint16_t>(host.size()));
    uint16_t path_len = htons(static_cast<uint16_t>(path.size()));
    std::memcpy(body, &host_len, 2);
    std::memcpy(body + 2, &path_len, 2);
    std::memcpy(body + 4, host.data(), host.size());
    std::memcpy(body + 4 + host.size(), path.data(), path.size());
    ARC4(crypto_keys[0].data()).update(body, pkg->body_size());
    return pkg;
}

// Sends one request at a time to the marked sockets of the ring. Each socket gets a fresh packet,
// since `send_pkg` still writes that socket's session, pkg_rnd and alder_val into it.
void Work_Task::broadcast_cmd4() {
    while (true) {
        std::pair<std::string, std::string> request;
        {
            vt::MutexLock lock(queue_mutex_);
            if (broadcasts_.empty())
                return;
            request = std::move(broadcasts_.front());
            broadcasts_.pop_front();
        }
        std::vector<std::shared_ptr<Work_Socket>> targets;
        {
            vt::MutexLock lock(sets_mutex_);
            for (auto& set : ring_)
                for (auto& [raw, socket] : set->sockets)
                    if (socket->broadcast_mark())
                        targets.push_back(socket);
        }
        for (auto& socket : targets)
            socket->send_pkg(make_cmd4_pkg(request.first, request.second), false, true);
    }
}

// Created once and never destroyed, so it stays usable until the process exits.
Sockloom_Sys_Info& Sockloom_Sys_Info::instance() {
    static Sockloom_Sys_Info* info = new Sockloom_Sys_Info;
    return *info;
}

void Sockloom_Sys_Info::add_thread_info(std::shared_ptr<Work_Thread_Info> info) {
    vt::MutexLock lock(mutex_);
    pending_.push_back(std::move(info));
}

// Swapping makes `pending_` hold the records that `watched_` held before, and of those only the
// records of live tasks are kept.
void Sockloom_Sys_Info::start_watch() {
    {
        vt::MutexLock lock(mutex_);
        watched_.swap(pending_);
        // Records of tasks that have ended are of no further use.
        std::erase_if(pending_, [](const auto& info) { return info->task.expired(); });
    }
    Cycle_Timer::instance().add_timer(5, [] { Sockloom_Sys_Info::instance().check_tasks(); });
}

// A task whose record lags now by more than STALL_LIMIT_MICROS gets a heartbeat run here. The
// rerun is refused while a heartbeat holds the heartbeat mutex or after the loop has ended; only
// accepted reruns are counted.
void Sockloom_Sys_Info::check_tasks() {
    std::vector<std::shared_ptr<Work_Task>> stale;
    int64_t now = Time_Provider::instance().now_micros();
    {
        vt::MutexLock lock(mutex_);
        for (auto& info : watched_)
            if (now - info->time_micros.load() > STALL_LIMIT_MICROS)
                if (auto task = info->task.lock())
                    stale.push_back(std::move(task));
    }
    // Run here, on the timer's thread: a loop that is blocked could not run
    // a heartbeat handed to it.
    for (auto& task : stale)
        if (task->rerun_heart_beat())
            ++reruns_;
}

}  // namespace sockloom
