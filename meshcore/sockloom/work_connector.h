// Work_Connector: an outgoing connection to one host and port. It holds the
// handler creators for its sockets (starting with command 4's), makes a new
// Work_Socket (kind 2) for every attempt, connects it asynchronously (with a
// time-out and a result callback) or synchronously (also bounded), opens it on
// success and keeps a weak reference to the live socket. It never retries by
// itself. Setting: "sockloom.Work_Connector.CONNECT_TIMEOUT_MILLISECOND" (3000).
//
// Thread safety: every member may be called from any thread; one mutex
// serialises attempts and completions. The callback runs on the task thread
// with that mutex held, so it must not start an attempt on the same connector.
// Name resolution is synchronous, under the mutex.
// Ownership: create with std::make_shared (completions hold it weakly).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "meshcore/sockloom/cmd_handler.h"

namespace sockloom {

class Work_Socket;
class Work_Task;

class Work_Connector : public std::enable_shared_from_this<Work_Connector> {
public:
    // (0, 0) connected, (-1, error) failed, (-2, 0) timed out.
    using Callback = std::function<void(int result, int error)>;

    explicit Work_Connector(bool keep_alive);
    ~Work_Connector();
    Work_Connector(const Work_Connector&) = delete;
    Work_Connector& operator=(const Work_Connector&) = delete;

    void add_creator(std::shared_ptr<Cmd_Handler_Creator_Base> creator);
    void async_connect(const std::string& host, const std::string& port, Callback callback);
    // 0 on success (socket open and live), otherwise the connect error (or
    // ETIMEDOUT after the time-out).
    int sync_connect(const std::string& host, const std::string& port);
    std::shared_ptr<Work_Socket> get_socket();
    // A new asynchronous attempt to the stored host and port, callback kept.
    void reconnect();

    bool has_pending();
    void set_task(std::weak_ptr<Work_Task> task);
    // The address `reconnect` uses before any attempt stored one.
    void set_target(const std::string& host, const std::string& port);
    std::shared_ptr<Cmd_Handler_Creator_Mgr> creator_mgr() const { return creators_; }

private:
    void create_socket_locked();
    boost::asio::ip::tcp::endpoint resolve_endpoint_locked(const std::string& host,
                                                           const std::string& port);
    void start_async_locked(const std::string& host, const std::string& port, bool with_timer);
    void handle_connect(const std::shared_ptr<Work_Socket>& socket,
                        const boost::system::error_code& error);
    void connect_timeout(const boost::system::error_code& error, uint64_t attempt);
    void drop_timer_locked();

    std::mutex mutex_;
    std::string host_;
    std::string port_;
    const bool keep_alive_;
    std::shared_ptr<Work_Socket> pending_;
    std::weak_ptr<Work_Socket> live_;
    std::shared_ptr<Cmd_Handler_Creator_Mgr> creators_;
    std::weak_ptr<Work_Task> task_;
    Callback callback_;
    // The timer's loop is kept alive with it.
    std::shared_ptr<boost::asio::io_context> timer_io_;
    std::unique_ptr<boost::asio::steady_timer> timer_;
    uint64_t attempt_ = 0;
};

}  // namespace sockloom
