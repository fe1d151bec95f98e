// Work_Socket: one TCP connection of sockloom. It belongs to one worker task;
// its reads, write completions, packet dispatch and sent notices run on that
// task's event-loop thread. It frames and checks received packets, hands each
// to its command handlers, queues packets to send and writes them one at a
// time, and keeps the last-packet time that the task's idle check reads.
//
// Thread safety: `send_pkg`, `close`, `make_pkg` and the accessors may be
// called from any thread. Every operation on the TCP socket object itself runs
// on the task's loop thread (work from other threads is posted there), except
// connecting and `open` before the first read, which the connector serialises.
// Ownership: always held by shared_ptr (connector, the task's socket sets,
// senders); handlers and the connector's live reference are weak. The socket
// keeps its task's event loop alive, not the task.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "meshcore/sockloom/cmd_handler.h"
#include "meshcore/sockloom/packet.h"
#include "platform/core/thread_annotations.h"

namespace sockloom {

class Work_Task;
struct Socket_Set;

// A socket's send lock. Each time a thread lets go of it, the step a test set with
// Work_Socket::set_send_unlock_step runs on that thread: those are the moments where
// another thread's send can come between, and a test forces such an interleaving by
// sending from the step.
class VT_CAPABILITY("mutex") Send_Mutex {
public:
    std::mutex& native() { return mu_; }

private:
    std::mutex mu_;
};

class VT_SCOPED_CAPABILITY Send_Lock {
public:
    explicit Send_Lock(Send_Mutex& mu) VT_ACQUIRE(mu) : lock_(mu.native()) {}
    ~Send_Lock() VT_RELEASE();
    Send_Lock(const Send_Lock&) = delete;
    Send_Lock& operator=(const Send_Lock&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
};

class Work_Socket : public std::enable_shared_from_this<Work_Socket> {
public:
    enum Kind { KIND_PLAIN = 0, KIND_INCOMING = 1, KIND_OUTGOING = 2 };
    static constexpr size_t READ_BUFFER_SIZE = 8192;
    static constexpr int64_t KEEP_ALIVE_AFTER_WRITE_MICROS = 6 * 1000000LL;
    static constexpr size_t MAX_WRITE_BATCH_PACKETS = 64;
    static constexpr size_t MAX_WRITE_BATCH_BYTES = 256 * 1024;
    // Writes a write completion may issue and complete at once on the loop
    // thread (a handler that sends from on_pkg_sent) before the loop gets a
    // turn for its other sockets.
    static constexpr int MAX_INLINE_WRITES = 64;
    // Writes of such a run smaller than this go out with MSG_MORE.
    static constexpr size_t MORE_BELOW_BYTES = 64 * 1024;
    // Sends from other threads closer together than this are a burst (see send_pkg).
    static constexpr int64_t BURST_GAP_NS = 50000;

    // Takes the service manager's next task in turn.
    explicit Work_Socket(bool keep_alive);
    Work_Socket(bool keep_alive, std::shared_ptr<Work_Task> task);
    ~Work_Socket();
    Work_Socket(const Work_Socket&) = delete;
    Work_Socket& operator=(const Work_Socket&) = delete;

    // Process-wide limits from the settings (called by start_network).
    static void load_limits();
    static uint32_t max_pkg_size();
    static uint32_t max_send_queue_size();
    // For tests: while held, queued packets wait instead of starting their
    // write, so that a test can let a close overtake them. Synchronous sends
    // are not held.
    static void hold_queued_writes(bool hold);
    // For tests: `step` runs after every release of a send lock (see Send_Mutex); null: none.
    static void set_send_unlock_step(void (*step)());

    // A packet of 21 + body_length bytes, header in host order, crypto_type 16.
    // Every header byte is set; the body is zeroed unless `fill` says that the
    // caller writes all of it (no byte of it may go out unwritten).
    static std::shared_ptr<Pkg> make_pkg(uint32_t body_length, uint32_t cmd, uint32_t ver,
                                         Pkg::Fill fill = Pkg::Fill::zeroed);

    // 0 when queued, -1 when refused (closed socket, socket without a task,
    // queue bound, bad crypto_type). `header_converted` marks a header already in network order
    // apart from session, pkg_rnd and alder_val. In synchronous mode the queue
    // is written before returning unless a write is already under way.
    int send_pkg(const std::shared_ptr<Pkg>& pkg, bool synchronous = false,
                 bool header_converted = false);
    // A control packet (keep-alive 1, open notice 3) on outgoing sockets; other
    // kinds return 0 without sending.
    int send_ctrl_pkg(uint32_t cmd);

    void open();
    // Closes once; later calls do nothing.
    void close();
    // Error path: leaves the task's socket sets, then closes.
    void detach_close();
    void update_last_pkg_time();

    int kind() const { return kind_; }
    void set_kind(int kind) { kind_ = kind; }
    bool keep_alive() const { return keep_alive_; }
    bool is_closed() const { return closed_.load(); }
    std::string peer_addr() const;
    uint16_t peer_port() const { return peer_port_.load(); }
    uint16_t session() const;
    int64_t last_pkg_time_micros() const { return last_pkg_time_.load(); }
    int64_t last_write_time_micros() const { return last_write_time_.load(); }
    std::shared_ptr<Work_Task> task() const { return task_.lock(); }
    size_t send_queue_size() const;

    void set_creator_mgr(std::shared_ptr<Cmd_Handler_Creator_Mgr> mgr) {
        creators_ = std::move(mgr);
    }
    Command_Obj_Ctrl& handlers() { return handlers_; }
    // Marks the socket for the task's command-4 broadcast.
    void set_broadcast_mark(bool mark) { broadcast_mark_ = mark; }
    bool broadcast_mark() const { return broadcast_mark_; }

    boost::asio::ip::tcp::socket& tcp_socket() { return socket_; }
    boost::asio::io_context& io_context() { return *io_; }
    std::shared_ptr<boost::asio::io_context> io_context_shared() const { return io_; }

    // Notification lists; handlers append themselves in on_open.
    std::vector<std::shared_ptr<Cmd_Handler_Base>> socket_open_handlers;
    std::vector<std::shared_ptr<Cmd_Handler_Base>> socket_close_handlers;
    std::vector<std::shared_ptr<Cmd_Handler_Base>> pkg_sent_handlers;
    std::vector<std::shared_ptr<Cmd_Handler_Base>> pkg_sent_post_handlers;

private:
    friend class Work_Task;

    void close_impl(bool from_destructor);
    bool on_loop_thread() const;
    void start_read();
    void handle_read(const boost::system::error_code& error, size_t bytes);
    // False when the socket was closed while processing.
    bool read_pkg(const uint8_t* data, size_t length);
    using Batch = std::vector<std::shared_ptr<Pkg>>;
    void start_write();
    void handle_write(const boost::system::error_code& error, const Batch& batch);
    // Loop thread, as the writer: writes what is queued, completing up to
    // `inline_turns` whole writes at once, then hands the rest to an
    // asynchronous write.
    void write_next(int inline_turns);
    // Takes the next batch off the queue's front (under the send lock).
    size_t collect_batch(Batch& batch, std::vector<iovec>& parts) const VT_REQUIRES(send_mutex_);
    // As the writer: the next batch and its size, written at once (without
    // waiting) when `write`; `written` is what went out, -1 for nothing.
    // False, the writer role given up, when there is nothing to write.
    // `more`: the write is one of a run written at once (MSG_MORE when it is small).
    bool take_batch(Batch& batch, size_t& bytes, bool write, ssize_t& written, bool more);
    // Loop thread: stamps the write and tells the handlers (the batch is written).
    void finish_batch(const Batch& batch);
    // The batch from `offset` on, written asynchronously; its completion is handle_write.
    void async_write_from(const std::shared_ptr<Batch>& batch, size_t offset);
    // Another thread's send found the socket idle: it writes at once itself.
    void write_from_caller();
    int write_queue_sync();
    std::string peer() const;
    std::string header_fields(const PacketHeader& h) const;

    std::weak_ptr<Work_Task> task_;
    std::shared_ptr<boost::asio::io_context> io_;
    boost::asio::ip::tcp::socket socket_;
    std::atomic<int> kind_{KIND_PLAIN};
    const bool keep_alive_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> broadcast_mark_{false};

    // Guarded by the task's set mutex.
    Socket_Set* set_ = nullptr;

    std::shared_ptr<Cmd_Handler_Creator_Mgr> creators_;
    Command_Obj_Ctrl handlers_;

    mutable vt::Mutex peer_mutex_;
    std::string peer_addr_ VT_GUARDED_BY(peer_mutex_);
    std::atomic<uint16_t> peer_port_{0};

    std::atomic<int64_t> last_pkg_time_{0};
    std::atomic<int64_t> last_write_time_{0};

    // Read state (loop thread).
    Packet_Reader reader_;
    uint8_t read_buf_[READ_BUFFER_SIZE];
    // The read under way goes straight into the body the reader collects.
    bool reading_into_body_ = false;
    uint16_t last_recv_rnd_ = 0;
    uint32_t recv_pkg_count_ = 0;

    // Send state.
    mutable Send_Mutex send_mutex_;
    std::deque<std::shared_ptr<Pkg>> send_queue_ VT_GUARDED_BY(send_mutex_);
    // The queue's length, written with it under the send lock and read without
    // it (a sender that only looks at the level takes no lock).
    std::atomic<size_t> queued_{0};
    bool writing_ VT_GUARDED_BY(send_mutex_) = false;
    // Held by the writer over each write on the descriptor, so that a close
    // cannot close it (and its number be reused) meanwhile. Senders do not
    // take it: they queue while a write is under way. Taken after the send
    // lock where both are held.
    mutable vt::Mutex fd_mutex_;
    // The connected descriptor that writes may use directly (any thread);
    // -1 before open and from the moment the socket closes.
    int direct_fd_ VT_GUARDED_BY(fd_mutex_) = -1;
    // A write with MSG_MORE left bytes that the kernel may hold back.
    bool held_back_ VT_GUARDED_BY(fd_mutex_) = false;
    // When another thread last started a send (steady clock, ns).
    std::atomic<int64_t> last_send_ns_{0};
    uint16_t session_ = 0;
    uint16_t send_counter_ = 0;
};

}  // namespace sockloom
