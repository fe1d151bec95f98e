#include "meshcore/sockloom/work_socket.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <future>
#include <sstream>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/services_mgr.h"
#include "meshcore/sockloom/timers.h"
#include "meshcore/sockloom/work_task.h"

namespace sockloom {

namespace {
std::atomic<uint32_t> g_max_pkg_size{DEFAULT_MAX_PKG_SIZE};
std::atomic<uint32_t> g_max_send_queue_size{2048};
std::atomic<bool> g_hold_queued_writes{false};
std::atomic<void (*)()> g_send_unlock_step{nullptr};

// Sockets made while no task runs never open; their TCP socket still needs a
// loop to belong to.
std::shared_ptr<boost::asio::io_context> orphan_io() {
    static auto io = std::make_shared<boost::asio::io_context>();
    return io;
}

std::shared_ptr<boost::asio::io_context> io_of(const std::shared_ptr<Work_Task>& task) {
    return task ? task->io_context_shared() : orphan_io();
}

int64_t cached_now() {
    return Time_Provider::instance().now_micros();
}
}  // namespace

void Work_Socket::load_limits() {
    auto& config = Config_Mgr::instance();
    g_max_pkg_size = config.uint_or("sockloom.Work_Socket.max_pkg_size", DEFAULT_MAX_PKG_SIZE);
    g_max_send_queue_size = config.uint_or("sockloom.Work_Socket.max_send_queue_size", 2048);
}
uint32_t Work_Socket::max_pkg_size() {
    return g_max_pkg_size.load();
}
uint32_t Work_Socket::max_send_queue_size() {
    return g_max_send_queue_size.load();
}
void Work_Socket::hold_queued_writes(bool hold) {
    g_hold_queued_writes = hold;
}
void Work_Socket::set_send_unlock_step(void (*step)()) {
    g_send_unlock_step = step;
}

Send_Lock::~Send_Lock() {
    lock_.unlock();
    if (auto step = g_send_unlock_step.load(std::memory_order_relaxed))
        step();
}

Work_Socket::Work_Socket(bool keep_alive)
    : Work_Socket(keep_alive, Services_Mgr::instance().next_task()) {}

Work_Socket::Work_Socket(bool keep_alive, std::shared_ptr<Work_Task> task)
    : task_(task),
      io_(io_of(task)),
      socket_(*io_),
      keep_alive_(keep_alive),
      reader_(max_pkg_size()) {
    // A task whose loop has ended takes no new socket: this one has none.
    if (task && !task->track_socket(this))
        task_.reset();
}

Work_Socket::~Work_Socket() {
    if (auto task = task_.lock())
        task->untrack_socket(this);
    SL_LOG_DEBUG("Work_Socket::~Work_Socket|Peer=" << peer());
    close_impl(true);
}

std::shared_ptr<Pkg> Work_Socket::make_pkg(uint32_t body_length, uint32_t cmd, uint32_t ver,
                                           Pkg::Fill fill) {
    auto pkg = Pkg::make(PKG_HEAD_SIZE + body_length, fill);
    // Session and sequence are stamped as the packet is sent, the checksum too
    // unless the type is plain; the header goes out whole either way.
    *pkg->header() = PacketHeader{};
    PacketHeader* h = pkg->header();
    h->pkg_size = pkg->size;
    h->crypto_type = CRYPTO_PLAIN;
    h->pkg_cmd = cmd;
    h->ver = ver;
    pkg->cmd = cmd;
    pkg->ver = ver;
    return pkg;
}

std::string Work_Socket::peer_addr() const {
    vt::MutexLock lock(peer_mutex_);
    return peer_addr_;
}

std::string Work_Socket::header_fields(const PacketHeader& h) const {
    std::ostringstream out;
    out << peer() << "|pkg_size=" << h.pkg_size << "|crypto=" << unsigned(h.crypto_type)
        << "|pkg_cmd=" << h.pkg_cmd << "|ver=" << h.ver << "|recv_seq=" << h.pkg_rnd
        << "|last_pkg_rnd=" << last_recv_rnd_ << "|recv_session=" << h.session
        << "|session_=" << session();
    return out.str();
}

std::string Work_Socket::peer() const {
    return peer_addr() + ":" + std::to_string(peer_port());
}

uint16_t Work_Socket::session() const {
    Send_Lock lock(send_mutex_);
    return session_;
}

size_t Work_Socket::send_queue_size() const {
    return queued_.load(std::memory_order_relaxed);
}

bool Work_Socket::on_loop_thread() const {
    return io_->get_executor().running_in_this_thread();
}

void Work_Socket::open() {
    // Closed before it opened (the task's loop ended meanwhile): nothing starts,
    // and no handler registers for a close that is over.
    if (closed_) {
        SL_LOG_ERROR("Work_Socket::open|closed before open");
        return;
    }
    int64_t now = cached_now();
    last_pkg_time_ = now;
    last_write_time_ = now;
    recv_pkg_count_ = 0;
    last_recv_rnd_ = 0;
    {
        Send_Lock lock(send_mutex_);
        send_counter_ = 0;
        session_ = static_cast<uint16_t>(socket_.native_handle() & 0xFFFF);
        vt::MutexLock fd_lock(fd_mutex_);
        if (!closed_)
            direct_fd_ = socket_.native_handle();
    }
    boost::system::error_code ec;
    auto endpoint = socket_.remote_endpoint(ec);
    std::string addr;
    if (!ec)
        addr = endpoint.address().to_string(ec);
    if (ec) {
        SL_LOG_ERROR("Work_Socket::open addr.to_string|err=" << ec.message());
        return;
    }
    {
        vt::MutexLock lock(peer_mutex_);
        peer_addr_ = addr;
    }
    peer_port_ = endpoint.port();
    auto task = task_.lock();
    if (!task) {
        SL_LOG_ERROR("Work_Socket::open task is null|Peer=" << peer());
        return;
    }
    // Made for the task just as its loop ended: nothing would ever read it.
    if (task->ended()) {
        SL_LOG_ERROR("Work_Socket::open task has ended|Peer=" << peer());
        close();
        return;
    }
    socket_.set_option(boost::asio::ip::tcp::no_delay(true), ec);
    if (ec)
        SL_LOG_ERROR("Work_Socket::open set_option|Peer=" << peer() << "|err=" << ec.message());
    // asio keeps the descriptor non-blocking itself for its asynchronous work.
    auto self = shared_from_this();
    if (creators_) {
        for (auto& creator : creators_->creators())
            if (auto handler = creator->create(self))
                handlers_.add_handler(std::move(handler));
    }
    task->add_socket(self);
    for (auto& handler : socket_open_handlers)
        handler->on_socket_open();
    send_ctrl_pkg(3);
    start_read();
}

void Work_Socket::start_read() {
    std::weak_ptr<Work_Socket> weak = weak_from_this();
    boost::asio::dispatch(io_->get_executor(), [weak] {
        auto self = weak.lock();
        if (!self || self->closed_)
            return;
        // A body with more to come than the buffer holds is read straight
        // into its packet: its bytes are not copied once more on the way.
        size_t space = 0;
        uint8_t* body = self->reader_.body_space(space);
        self->reading_into_body_ = body && space >= READ_BUFFER_SIZE;
        const auto buffer = self->reading_into_body_ ? boost::asio::buffer(body, space)
                                                     : boost::asio::buffer(self->read_buf_);
        self->socket_.async_read_some(buffer,
                                      [self](const boost::system::error_code& error, size_t bytes) {
                                          self->handle_read(error, bytes);
                                      });
    });
}

void Work_Socket::handle_read(const boost::system::error_code& error, size_t bytes) {
    if (error) {
        if (!closed_)
            SL_LOG_ERROR("Work_Socket::handle_read|Peer=" << peer()
                                                          << "|err msg=" << error.message());
        detach_close();
        return;
    }
    if (closed_) {
        SL_LOG_ERROR("Work_Socket::handle_read|closing|bytes_transferred=" << bytes);
        return;
    }
    if (kind_ == KIND_INCOMING)
        update_last_pkg_time();
    else if (cached_now() - last_write_time_ > KEEP_ALIVE_AFTER_WRITE_MICROS)
        send_ctrl_pkg(1);
    // Whatever is sent next follows an arrival, not the last send: it starts
    // no burst. Marked before the handlers run, as one of them may wake the
    // thread that sends next.
    last_send_ns_.store(0, std::memory_order_relaxed);
    if (reading_into_body_) {
        reader_.body_arrived(bytes);
        bytes = 0;
    }
    if (!read_pkg(read_buf_, bytes))
        return;
    start_read();
}

bool Work_Socket::read_pkg(const uint8_t* data, size_t length) {
    using Event = Packet_Reader::Event;
    while (true) {
        Event event = reader_.next(data, length);
        const PacketHeader& h = reader_.header();
        switch (event) {
            case Event::need_more:
                return true;
            case Event::bad_crypto_type:
                SL_LOG_ERROR("Work_Socket::decrypto|row_crypto_type=" << unsigned(h.crypto_type));
                detach_close();
                return false;
            case Event::bad_size:
                SL_LOG_ERROR(
                    "Work_Socket::handle_input_header|pkg size error|Peer=" << header_fields(h));
                detach_close();
                return false;
            case Event::header:
                if (root_logger().isEnabledFor(log4cplus::DEBUG_LOG_LEVEL))
                    SL_LOG_DEBUG("Work_Socket::handle_input_header|Peer=" << header_fields(h));
                last_recv_rnd_ = h.pkg_rnd;
                if (kind_ == KIND_OUTGOING && recv_pkg_count_ == 0) {
                    Send_Lock lock(send_mutex_);
                    session_ = h.session;
                }
                break;
            case Event::bad_checksum:
                SL_LOG_ERROR("Work_Socket::handle_read|Peer="
                             << peer() << "|from pkg alder_val=" << reader_.computed_alder()
                             << "|from head alder_val=" << h.alder_val);
                detach_close();
                return false;
            case Event::packet: {
                auto pkg = reader_.take_packet();
                if (pkg->body_size() > 0)
                    ++recv_pkg_count_;
                if (handlers_.handle_cmd_pkg(pkg) == -1) {
                    detach_close();
                    return false;
                }
                if (closed_)
                    return false;
                break;
            }
        }
    }
}
int Work_Socket::send_ctrl_pkg(uint32_t cmd) {
    if (kind_ != KIND_OUTGOING)
        return 0;
    auto pkg = make_pkg(0, cmd, 0);
    pkg->header()->crypto_type = 0;
    return send_pkg(pkg);
}

int Work_Socket::send_pkg(const std::shared_ptr<Pkg>& pkg, bool synchronous,
                          bool header_converted) {
    // Without a running task nothing would ever write the packet (and a
    // synchronous send would wait for ever).
    if (!pkg || pkg->size < PKG_HEAD_SIZE || task_.expired())
        return -1;
    // The checksum, the long step, runs before the lock; the number is taken
    // as the packet joins the queue, so the wire carries the numbers in order
    // however many threads send at once.
    if (seal_body(*pkg) != 0)
        return -1;
    bool start = false;
    {
        Send_Lock lock(send_mutex_);
        // A closed socket never writes again: queueing would report success for
        // packets that are silently lost.
        if (closed_)
            return -1;
        if (send_queue_.size() > max_send_queue_size()) {
            SL_LOG_ERROR("Work_Socket::send_pkg_pre|queue size="
                         << send_queue_.size() << "|max_send_queue_size=" << max_send_queue_size());
            return -1;
        }
        seal_header(*pkg, session_, ++send_counter_, header_converted);
        send_queue_.push_back(pkg);
        queued_.store(send_queue_.size(), std::memory_order_relaxed);
        if (!writing_) {
            writing_ = true;
            start = true;
        }
    }
    if (!start)
        return 0;
    if (synchronous) {
        if (on_loop_thread())
            return write_queue_sync();
        std::promise<int> done;
        auto result = done.get_future();
        std::weak_ptr<Work_Socket> weak = weak_from_this();
        boost::asio::post(io_->get_executor(), [weak, &done] {
            auto self = weak.lock();
            done.set_value(self ? self->write_queue_sync() : -1);
        });
        return result.get();
    }
    if (on_loop_thread()) {
        // Queued from the loop itself: the write starts now, not one more turn
        // of the loop later.
        start_write();
        return 0;
    }
    // A lone packet is written by the sending thread itself: handing it to the
    // loop thread first would cost a wake-up and a turn of the loop. A packet
    // that follows another within moments is part of a burst: the loop writes
    // it, gathered with what is queued meanwhile, in one call. A packet that
    // answers what arrived since the last send (a request after its reply)
    // is lone however soon it follows: see handle_read.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (now - last_send_ns_.exchange(now) >= BURST_GAP_NS) {
        write_from_caller();
        return 0;
    }
    std::weak_ptr<Work_Socket> weak = weak_from_this();
    boost::asio::post(io_->get_executor(), [weak] {
        if (auto self = weak.lock())
            self->start_write();
    });
    return 0;
}

int Work_Socket::write_queue_sync() {
    while (true) {
        std::shared_ptr<Pkg> front;
        {
            Send_Lock lock(send_mutex_);
            if (send_queue_.empty() || closed_) {
                writing_ = false;
                return closed_ ? -1 : 0;
            }
            front = send_queue_.front();
        }
        boost::system::error_code error;
        boost::asio::write(socket_, boost::asio::buffer(front->data(), front->size), error);
        if (error) {
            SL_LOG_ERROR("Work_Socket::handle_write_sync|Peer=" << peer()
                                                                << "|err msg=" << error.message());
            detach_close();
            return -1;
        }
        last_write_time_ = cached_now();
        update_last_pkg_time();
        {
            Send_Lock lock(send_mutex_);
            if (!send_queue_.empty())
                send_queue_.pop_front();
            queued_.store(send_queue_.size(), std::memory_order_relaxed);
        }
        for (auto& handler : pkg_sent_handlers)
            handler->on_pkg_sent(front->size);
        for (auto& handler : pkg_sent_post_handlers)
            handler->on_pkg_sent_post(front);
    }
}

size_t Work_Socket::collect_batch(Batch& batch, std::vector<iovec>& parts) const {
    // One write carries the packets queued so far (up to a bound) gathered,
    // so small packets do not cost a system call each.
    size_t bytes = 0;
    const size_t most = std::min(send_queue_.size(), MAX_WRITE_BATCH_PACKETS);
    batch.reserve(most);
    parts.reserve(most);
    for (auto& pkg : send_queue_) {
        if (batch.size() == MAX_WRITE_BATCH_PACKETS ||
            (bytes > 0 && bytes + pkg->size > MAX_WRITE_BATCH_BYTES))
            break;
        batch.push_back(pkg);
        parts.push_back(iovec{pkg->data(), pkg->size});
        bytes += pkg->size;
    }
    return bytes;
}

namespace {

// A non-blocking gathered write; the bytes written, or -1. With `more` the
// kernel holds back a segment that is not full, as more follows at once.
ssize_t write_now(int fd, std::vector<iovec>& parts, bool more) {
    msghdr msg{};
    msg.msg_iov = parts.data();
    msg.msg_iovlen = parts.size();
    ssize_t n;
    do {
        n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
    } while (n < 0 && errno == EINTR);
    return n;
}

// Sends what writes with MSG_MORE left held back (setting no-delay pushes
// pending segments).
void push_held(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

void Work_Socket::start_write() {
    // Not completed at once: the caller may be a handler in the middle of its
    // work, which a completion must not re-enter.
    write_next(0);
}

bool Work_Socket::take_batch(Batch& batch, size_t& bytes, bool write, ssize_t& written,
                             bool more) {
    std::vector<iovec> parts;
    written = -1;
    {
        Send_Lock lock(send_mutex_);
        if (closed_ || send_queue_.empty() || g_hold_queued_writes.load()) {
            // The writer gives up its role: nothing it wrote may stay held back.
            {
                vt::MutexLock fd_lock(fd_mutex_);
                if (held_back_ && direct_fd_ >= 0)
                    push_held(direct_fd_);
                held_back_ = false;
            }
            if (closed_ || send_queue_.empty())
                send_queue_.clear();
            queued_.store(send_queue_.size(), std::memory_order_relaxed);
            writing_ = false;
            return false;
        }
        bytes = collect_batch(batch, parts);
    }
    if (!write)
        return true;
    // The write runs without the send lock (senders go on queueing meanwhile),
    // under the descriptor's lock, which a close takes to retire it.
    vt::MutexLock fd_lock(fd_mutex_);
    if (direct_fd_ >= 0) {
        // A large write fills its segments by itself: held back, its tail
        // would only wait for the next one.
        const bool hold = more && bytes < MORE_BELOW_BYTES;
        written = write_now(direct_fd_, parts, hold);
        // A write without MSG_MORE sends everything held back before it; a
        // write that did not go out is followed by an asynchronous one.
        if (written > 0)
            held_back_ = hold;
    }
    return true;
}

void Work_Socket::write_next(int inline_turns) {
    for (;;) {
        auto batch = std::make_shared<Batch>();
        size_t bytes = 0;
        ssize_t written;
        // Writes completed at once follow each other closely (a handler that
        // sends from on_pkg_sent sends again right after each one): each is a
        // write of its own, but the kernel gathers them into full segments
        // instead of sending one per write. Whatever ends the run sends the
        // rest: a write without MSG_MORE, or the push when the queue is empty.
        if (!take_batch(*batch, bytes, inline_turns > 0, written, inline_turns > 0))
            return;
        if (written < 0 || static_cast<size_t>(written) != bytes) {
            async_write_from(batch, written > 0 ? static_cast<size_t>(written) : 0);
            return;
        }
        --inline_turns;
        finish_batch(*batch);
        if (closed_)
            return;
    }
}

void Work_Socket::write_from_caller() {
    // With no handler to tell of sent packets (the list is complete once the
    // socket is open), a whole write needs nothing of the loop thread but the
    // move to the newest socket set when the packet time changes (once a
    // second, the cached clock's step): the sender goes on at once.
    const bool quiet = pkg_sent_handlers.empty() && pkg_sent_post_handlers.empty();
    std::weak_ptr<Work_Socket> weak = weak_from_this();
    std::shared_ptr<Batch> batch;
    size_t bytes = 0;
    ssize_t written;
    for (;;) {
        batch = std::make_shared<Batch>();
        if (!take_batch(*batch, bytes, true, written, false))
            return;
        if (!quiet || written < 0 || static_cast<size_t>(written) != bytes)
            break;
        const int64_t now = cached_now();
        last_write_time_ = now;
        if (last_pkg_time_.exchange(now) != now) {
            boost::asio::post(io_->get_executor(), [weak] {
                auto self = weak.lock();
                auto task = self ? self->task_.lock() : nullptr;
                if (task)
                    task->move_to_front(self);
            });
        }
        Send_Lock lock(send_mutex_);
        for (size_t i = 0; i < batch->size() && !send_queue_.empty(); ++i)
            send_queue_.pop_front();
        queued_.store(send_queue_.size(), std::memory_order_relaxed);
        if (send_queue_.empty()) {
            writing_ = false;
            return;
        }
    }
    if (written >= 0 && static_cast<size_t>(written) == bytes) {
        boost::asio::post(io_->get_executor(), [weak, batch] {
            if (auto self = weak.lock())
                self->handle_write(boost::system::error_code(), *batch);
        });
        return;
    }
    // The rest (or all of it) waits for the socket on the loop thread, which
    // also meets any error of the connection.
    const size_t offset = written > 0 ? static_cast<size_t>(written) : 0;
    boost::asio::post(io_->get_executor(), [weak, batch, offset] {
        if (auto self = weak.lock())
            self->async_write_from(batch, offset);
    });
}

void Work_Socket::async_write_from(const std::shared_ptr<Batch>& batch, size_t offset) {
    std::vector<boost::asio::const_buffer> buffers;
    buffers.reserve(batch->size());
    for (auto& pkg : *batch) {
        if (offset >= pkg->size) {
            offset -= pkg->size;
            continue;
        }
        buffers.emplace_back(pkg->data() + offset, pkg->size - offset);
        offset = 0;
    }
    auto self = shared_from_this();
    boost::asio::async_write(socket_, buffers,
                             [self, batch](const boost::system::error_code& error, size_t) {
                                 self->handle_write(error, *batch);
                             });
}

void Work_Socket::handle_write(const boost::system::error_code& error, const Batch& batch) {
    if (error) {
        if (!closed_)
            SL_LOG_ERROR("Work_Socket::handle_write|Peer=" << peer()
                                                           << "|err msg=" << error.message());
        detach_close();
        return;
    }
    if (closed_) {
        SL_LOG_WARN("Work_Socket::handle_write--is closed|Peer=" << peer());
        return;
    }
    finish_batch(batch);
    if (!closed_)
        write_next(MAX_INLINE_WRITES);
}

void Work_Socket::finish_batch(const Batch& batch) {
    last_write_time_ = cached_now();
    update_last_pkg_time();
    {
        Send_Lock lock(send_mutex_);
        // Only the writer removes packets, so the batch is still the queue's
        // front (unless a close emptied the queue).
        for (size_t i = 0; i < batch.size() && !send_queue_.empty(); ++i)
            send_queue_.pop_front();
        queued_.store(send_queue_.size(), std::memory_order_relaxed);
    }
    // The socket stays the writer while the handlers run: what they send is
    // queued and written by write_next when they are done.
    for (auto& pkg : batch) {
        for (auto& handler : pkg_sent_handlers)
            handler->on_pkg_sent(pkg->size);
        for (auto& handler : pkg_sent_post_handlers)
            handler->on_pkg_sent_post(pkg);
    }
}

void Work_Socket::update_last_pkg_time() {
    auto task = task_.lock();
    if (!task) {
        SL_LOG_ERROR("Work_Socket::update_last_pkg_time|work_task_ is null");
        return;
    }
    int64_t now = cached_now();
    if (last_pkg_time_.exchange(now) == now)
        return;
    task->move_to_front(shared_from_this());
}

void Work_Socket::close() {
    close_impl(false);
}

void Work_Socket::detach_close() {
    if (closed_)
        return;
    if (auto task = task_.lock())
        task->remove_socket(this);
    close_impl(false);
}

void Work_Socket::close_impl(bool from_destructor) {
    if (closed_.exchange(true))
        return;
    if (!from_destructor)
        if (auto task = task_.lock())
            task->clear_membership(this);
    {
        Send_Lock lock(send_mutex_);
        send_queue_.clear();
        queued_.store(send_queue_.size(), std::memory_order_relaxed);
        vt::MutexLock fd_lock(fd_mutex_);
        direct_fd_ = -1;
    }
    auto shut = [](boost::asio::ip::tcp::socket& socket) {
        boost::system::error_code ignored;
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    };
    if (from_destructor || on_loop_thread()) {
        boost::system::error_code ignored;
        socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        for (auto& handler : socket_close_handlers)
            handler->on_socket_close();
        socket_.close(ignored);
        return;
    }
    for (auto& handler : socket_close_handlers)
        handler->on_socket_close();
    // The TCP socket object belongs to the loop thread.
    std::weak_ptr<Work_Socket> weak = weak_from_this();
    boost::asio::post(io_->get_executor(), [weak, shut] {
        if (auto self = weak.lock())
            shut(self->socket_);
    });
}

}  // namespace sockloom
