/*
 * Connects a Work_Socket to a host and port, either on its task's loop with a steady timer racing
 * the connect, or on the caller's thread with a connect bounded by poll. Each attempt makes a
 * fresh socket held in pending_, and completions compare their socket against pending_, so an
 * attempt that was superseded or timed out is only logged or closed. attempt_ tags each timer, so
 * a late firing from an earlier attempt does nothing. On success the socket is opened and live_
 * keeps only a weak reference to it. The stored callback is moved out and cleared before it runs,
 * so a later completion finds it empty.
 */
#include "meshcore/sockloom/work_connector.h"

#include <poll.h>
#include <sys/socket.h>

#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/work_socket.h"
#include "meshcore/sockloom/work_task.h"

namespace sockloom {

namespace {
// Read again for every attempt, so a changed setting applies to the next connect.
uint32_t connect_timeout_ms() {
    return Config_Mgr::instance().uint_or("sockloom.Work_Connector.CONNECT_TIMEOUT_MILLISECOND",
                                          3000);
}

// A blocking connect bounded by `timeout_ms`, on the calling thread.
boost::system::error_code bounded_connect(boost::asio::ip::tcp::socket& socket,
                                          const boost::asio::ip::tcp::endpoint& endpoint,
                                          int timeout_ms) {
    boost::system::error_code ec;
    socket.open(endpoint.protocol(), ec);
    if (ec)
        return ec;
    // Non-blocking, so ::connect returns at once with the handshake in progress instead of waiting
    // on its own.
    socket.non_blocking(true, ec);
    if (ec)
        return ec;
    // asio's own connect waits without limit, so the descriptor is driven here.
    if (::connect(socket.native_handle(), endpoint.data(), endpoint.size()) != 0)
        ec = boost::system::error_code(errno, boost::system::system_category());
    // While the handshake runs, the socket becoming writable marks its end; a poll result of 0
    // means timeout_ms passed first.
    if (ec == boost::asio::error::in_progress || ec == boost::asio::error::would_block) {
        pollfd pfd{socket.native_handle(), POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&pfd, 1, timeout_ms);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0)
            return boost::system::error_code(ETIMEDOUT, boost::system::system_category());
        // After poll the outcome sits in SO_ERROR: 0 for connected, otherwise the refusal or other
        // error; if poll itself failed, its errno is reported instead.
        int so_error = 0;
        socklen_t len = sizeof(so_error);
        if (ready < 0)
            so_error = errno;
        else if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0)
            so_error = errno;
        ec = boost::system::error_code(so_error, boost::system::system_category());
    }
    // The socket goes back to blocking mode only after a successful connect.
    if (!ec)
        socket.non_blocking(false, ec);
    return ec;
}
}  // namespace

Work_Connector::Work_Connector(bool keep_alive)
    : keep_alive_(keep_alive), creators_(std::make_shared<Cmd_Handler_Creator_Mgr>()) {
    // Every connector starts with the creator for command 4; add_creator appends more to the same
    // manager, which each new socket shares.
    creators_->add_creator(std::make_shared<Cmd_Handler_Creator<4, Cmd_Acc_Handler>>());
}

Work_Connector::~Work_Connector() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The timer's handler holds the connector only weakly, so after this cancel a firing in flight
    // finds nothing to call.
    drop_timer_locked();
}

void Work_Connector::add_creator(std::shared_ptr<Cmd_Handler_Creator_Base> creator) {
    creators_->add_creator(std::move(creator));
}

void Work_Connector::set_task(std::weak_ptr<Work_Task> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
}

void Work_Connector::set_target(const std::string& host, const std::string& port) {
    std::lock_guard<std::mutex> lock(mutex_);
    host_ = host;
    port_ = port;
}

std::shared_ptr<Work_Socket> Work_Connector::get_socket() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empty once the socket is gone; the connector never owns the live socket.
    return live_.lock();
}

bool Work_Connector::has_pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_ != nullptr;
}

void Work_Connector::create_socket_locked() {
    auto task = task_.lock();
    auto socket = task ? std::make_shared<Work_Socket>(keep_alive_, task)
                       : std::make_shared<Work_Socket>(keep_alive_);
    socket->set_kind(Work_Socket::KIND_OUTGOING);
    socket->set_creator_mgr(creators_);
    // Replaces any earlier pending socket; that attempt's completion then sees the mismatch.
    pending_ = socket;
}

boost::asio::ip::tcp::endpoint Work_Connector::resolve_endpoint_locked(const std::string& host,
                                                                       const std::string& port) {
    // On resolution failure this any-address, port-0 endpoint is returned and the attempt still
    // goes ahead with it.
    boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::any(), 0);
    boost::system::error_code ec;
    boost::asio::ip::tcp::resolver resolver(pending_->io_context());
    auto results = resolver.resolve(host, port, ec);
    if (ec || results.empty()) {
        SL_LOG_ERROR("Work_Connector::resolve_endpoint|" << (ec ? ec.message() : "no address")
                                                         << "|host=" << host << "|port=" << port);
        return endpoint;
    }
    // Stored only after a successful resolution, so reconnect reuses the last target that
    // resolved.
    host_ = host;
    port_ = port;
    return results.begin()->endpoint();
}

void Work_Connector::drop_timer_locked() {
    if (timer_)
        timer_->cancel();
    timer_.reset();
    timer_io_.reset();
}

void Work_Connector::start_async_locked(const std::string& host, const std::string& port,
                                        bool with_timer) {
    create_socket_locked();
    auto endpoint = resolve_endpoint_locked(host, port);
    std::weak_ptr<Work_Connector> weak = weak_from_this();
    if (with_timer) {
        drop_timer_locked();
        timer_io_ = pending_->io_context_shared();
        timer_ = std::make_unique<boost::asio::steady_timer>(*timer_io_);
        timer_->expires_after(std::chrono::milliseconds(connect_timeout_ms()));
        // Attempt 3's timer firing after attempt 4 began carries 3 and is ignored by
        // connect_timeout.
        uint64_t attempt = ++attempt_;
        timer_->async_wait([weak, attempt](const boost::system::error_code& error) {
            if (auto self = weak.lock())
                self->connect_timeout(error, attempt);
        });
    }
    // The completion holds the socket strongly, keeping it alive after pending_ has moved on.
    auto socket = pending_;
    socket->tcp_socket().async_connect(endpoint,
                                       [weak, socket](const boost::system::error_code& error) {
                                           if (auto self = weak.lock())
                                               self->handle_connect(socket, error);
                                       });
}

void Work_Connector::async_connect(const std::string& host, const std::string& port,
                                   Callback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Any earlier callback that has not fired is replaced without being called.
    callback_ = std::move(callback);
    start_async_locked(host, port, true);
}

void Work_Connector::reconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied because resolve_endpoint_locked assigns host_ and port_ from its arguments.
    std::string host = host_, port = port_;
    start_async_locked(host, port, false);
}

void Work_Connector::handle_connect(const std::shared_ptr<Work_Socket>& socket,
                                    const boost::system::error_code& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the current attempt may stop the timer; a stale completion must not cancel a newer
    // attempt's timer.
    if (socket == pending_)
        drop_timer_locked();
    if (error) {
        // A stale failure, such as the abort after connect_timeout closed the socket, is only
        // logged.
        if (socket != pending_) {
            SL_LOG_WARN("Work_Connector::handle_connect|" << error.message()
                                                          << "|Work_Socket changed!!");
            return;
        }
        SL_LOG_ERROR("Work_Connector::handle_connect|" << error.message());
        pending_.reset();
        if (callback_) {
            auto callback = std::move(callback_);
            callback_ = nullptr;
            callback(-1, error.value());
        }
        return;
    }
    // A stale success is closed, since a newer attempt or a time-out superseded it.
    if (socket != pending_) {
        SL_LOG_WARN("Work_Connector::handle_connect|Work_Socket changed!!");
        boost::system::error_code ignored;
        socket->tcp_socket().close(ignored);
        return;
    }
    // open runs before live_ is set and before the callback, so the callback finds the socket
    // already open.
    socket->open();
    live_ = socket;
    pending_.reset();
    if (callback_) {
        auto callback = std::move(callback_);
        callback_ = nullptr;
        callback(0, 0);
    }
}

void Work_Connector::connect_timeout(const boost::system::error_code& error, uint64_t attempt) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A cancelled wait arrives with an error; an empty timer_ means the connect already completed.
    if (error || attempt != attempt_ || !timer_)
        return;
    if (callback_) {
        auto callback = std::move(callback_);
        callback_ = nullptr;
        // Reported before the close, so the caller sees -2 rather than the abort that
        // handle_connect then only logs.
        callback(-2, 0);
    }
    // The abandoned attempt is cancelled rather than left to the kernel's
    // own connect time-out; its completion then reports the change.
    if (pending_) {
        boost::system::error_code ignored;
        pending_->tcp_socket().close(ignored);
    }
    pending_.reset();
    drop_timer_locked();
}

int Work_Connector::sync_connect(const std::string& host, const std::string& port) {
    std::lock_guard<std::mutex> lock(mutex_);
    // No timer and no callback here; pending_ holds the socket only for the length of this call.
    create_socket_locked();
    auto endpoint = resolve_endpoint_locked(host, port);
    auto socket = pending_;
    auto ec =
        bounded_connect(socket->tcp_socket(), endpoint, static_cast<int>(connect_timeout_ms()));
    if (!ec) {
        socket->open();
        live_ = socket;
    } else {
        SL_LOG_ERROR("Work_Connector::sync_connect|" << ec.message() << "|host=" << host
                                                     << "|port=" << port);
    }
    pending_.reset();
    // 0 on success, otherwise the system error value, ETIMEDOUT after the time-out.
    return ec.value();
}

}  // namespace sockloom
