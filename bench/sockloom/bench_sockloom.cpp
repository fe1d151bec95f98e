// sockloom's packet path measured against baselines in the same run.
//
// Micro: header encipher/decipher (one OpenSSL RC4 state per packet, as the
// framework does) against a bare RC4 loop; Adler-32 at 1 KiB and 64 KiB;
// packet build and seal; the receive framing over a recorded stream with 1, 10
// and 100 packets per 8 KiB read.
// Loopback, to a peer in a separate process (forked before anything starts):
// - throughput: N packets of 64 B, 1 KiB and 64 KiB bodies, timed until the
//   peer acknowledges the last one; sockloom (connector, send queue, worker
//   loop) against the same sealed framing written with plain blocking asio in
//   gathered writes of sockloom's batch size, against
//   the same bytes sealed in advance and written in one call (no framing work
//   at all; with small bodies the peer's reading, not the writer, sets its pace,
//   so it is no floor); and against asio with sockloom's threading (senders
//   queue, a loop thread writes), the line that carries the goal;
// - several connections: four sending threads on four connections over one
//   and two sockloom tasks, against blocking asio (a writing thread per
//   connection) and against asio with as many loop threads as tasks;
// - ping-pong: one packet out, the peer echoes it, until the handler has it
//   (p50, p99), against the same exchange over plain blocking asio (one
//   thread writes and reads) and over asio with sockloom's threading (a loop
//   thread reads and wakes the thread that writes); the three take turns in
//   short blocks within each round, on the same threads.
// Each pair is measured in alternating rounds (bench/common/rounds.h). Numbers
// depend on the machine; they are never a pass/fail gate.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/rounds.h"
#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/packet.h"
#include "meshcore/sockloom/services_mgr.h"
#include "meshcore/sockloom/work_connector.h"
#include "meshcore/sockloom/work_socket.h"

using namespace sockloom;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kAckRequestCmd = 9998;  // header-only: the sink answers
constexpr uint32_t kAckCmd = 9999;
constexpr uint32_t kDataCmd = 2003;

// ---------------------------------------------------------------- the peer

uint16_t g_sink_port = 0;
uint16_t g_echo_port = 0;
pid_t g_peer_pid = -1;

bool read_full(int fd, uint8_t* out, size_t n) {
    while (n > 0) {
        ssize_t got = ::recv(fd, out, n, 0);
        if (got <= 0)
            return false;
        out += got;
        n -= size_t(got);
    }
    return true;
}

void write_full(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data += sent;
        n -= size_t(sent);
    }
}

// The sink reads packets by their plain size field; every header-only packet
// but the first (the open notice) is answered with one plain ack packet. The
// echo side returns every packet that has a body. One packet a call; false
// when the connection ended or sent a bad size.
bool serve_one(int fd, std::vector<uint8_t>& buf, bool echo, const Pkg& ack) {
    if (!read_full(fd, buf.data(), 21))
        return false;
    uint32_t size =
        (uint32_t(buf[0]) << 24) | (uint32_t(buf[1]) << 16) | (uint32_t(buf[2]) << 8) | buf[3];
    if (size < 21 || size > buf.size())
        return false;
    if (!read_full(fd, buf.data() + 21, size - 21))
        return false;
    if (echo && size > 21)
        write_full(fd, buf.data(), size);
    else if (!echo && size == 21 && buf[4] == 16)
        write_full(fd, ack.data(), ack.size);
    return true;
}

std::shared_ptr<Pkg> sealed_ack() {
    auto ack = Work_Socket::make_pkg(0, kAckCmd, 1);
    seal_pkg(*ack, 0, 0);
    return ack;
}

void set_no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// A sink connection, on a thread of its own.
void serve_sink(int fd) {
    set_no_delay(fd);
    auto ack = sealed_ack();
    std::vector<uint8_t> buf(1 << 17);
    while (serve_one(fd, buf, false, *ack)) {
    }
    ::close(fd);
}

// Every echo connection, on this one thread: the sides of the ping-pong, each
// on a connection of its own, meet the same thread on the peer (with a thread
// per connection, one side's echoes could come from a processor slower to wake
// than the other's for a whole round).
void serve_echoes(int listener) {
    auto ack = sealed_ack();
    std::vector<uint8_t> buf(1 << 17);
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    while (true) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (size_t i = fds.size(); i-- > 1;)
            if (fds[i].revents != 0 && !serve_one(fds[i].fd, buf, true, *ack)) {
                ::close(fds[i].fd);
                fds.erase(fds.begin() + std::ptrdiff_t(i));
            }
        if (fds[0].revents & POLLIN) {
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            set_no_delay(fd);
            fds.push_back({fd, POLLIN, 0});
        }
    }
}

int listen_loopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(fd, 16);
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

void start_peer() {
    int sink = listen_loopback(g_sink_port);
    int echo = listen_loopback(g_echo_port);
    g_peer_pid = ::fork();
    if (g_peer_pid != 0) {
        ::close(sink);
        ::close(echo);
        return;
    }
    std::thread(serve_echoes, echo).detach();
    while (true) {
        int fd = ::accept(sink, nullptr, nullptr);
        if (fd < 0)
            _exit(0);
        std::thread(serve_sink, fd).detach();
    }
}

// --------------------------------------------------------------- results

void record_rate(benchmark::State& state, uint64_t packets, double seconds, uint64_t bytes) {
    double rate = packets / seconds;
    state.counters["packets_per_s"] = rate;
    state.counters["MB_per_s"] = bytes / seconds / 1e6;
}

std::shared_ptr<Pkg> data_packet(uint32_t body) {
    auto pkg = Work_Socket::make_pkg(body, kDataCmd, 1);
    std::memset(pkg->body(), 0x5A, body);
    pkg->header()->crypto_type = 0;
    return pkg;
}

std::shared_ptr<Pkg> ack_request() {
    return Work_Socket::make_pkg(0, kAckRequestCmd, 1);
}

// ----------------------------------------------------------- micro benches

void BM_HeaderEncipher(benchmark::State& state) {
    uint8_t header[21] = {};
    for (auto _ : state) {
        crypto(header);
        benchmark::DoNotOptimize(header);
    }
}
BENCHMARK(BM_HeaderEncipher);

void BM_HeaderDecipher(benchmark::State& state) {
    uint8_t header[21] = {};
    for (auto _ : state) {
        decrypto(header);
        benchmark::DoNotOptimize(header);
    }
}
BENCHMARK(BM_HeaderDecipher);

// Baseline: a bare RC4 key schedule and 16 bytes of keystream, no EVP.
void BM_HeaderBareRc4(benchmark::State& state) {
    uint8_t header[21] = {};
    const uint8_t* key = crypto_keys[0].data();
    for (auto _ : state) {
        uint8_t s[256];
        for (int i = 0; i < 256; ++i)
            s[i] = uint8_t(i);
        for (int i = 0, j = 0; i < 256; ++i) {
            j = (j + s[i] + key[i % 20]) & 0xFF;
            std::swap(s[i], s[j]);
        }
        for (int n = 0, i = 0, j = 0; n < 16; ++n) {
            i = (i + 1) & 0xFF;
            j = (j + s[i]) & 0xFF;
            std::swap(s[i], s[j]);
            header[5 + n] ^= s[(s[i] + s[j]) & 0xFF];
        }
        benchmark::DoNotOptimize(header);
    }
}
BENCHMARK(BM_HeaderBareRc4);

void BM_Adler32(benchmark::State& state) {
    std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(body_adler32(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Adler32)->Arg(1024)->Arg(64 * 1024);

void BM_BuildAndSeal(benchmark::State& state) {
    uint16_t rnd = 0;
    for (auto _ : state) {
        auto pkg = data_packet(uint32_t(state.range(0)));
        seal_pkg(*pkg, 1, ++rnd);
        benchmark::DoNotOptimize(pkg->data());
    }
}
BENCHMARK(BM_BuildAndSeal)->Arg(64)->Arg(1024);

// Receive framing over a recorded stream, fed in 8 KiB reads.
void BM_ReadFraming(benchmark::State& state) {
    int per_read = int(state.range(0));
    uint32_t body = 8192 / per_read - 21;
    std::vector<uint8_t> stream;
    for (int i = 0; i < per_read * 16; ++i) {
        auto pkg = data_packet(body);
        seal_pkg(*pkg, 1, uint16_t(i));
        stream.insert(stream.end(), pkg->data(), pkg->data() + pkg->size);
    }
    uint64_t packets = 0;
    for (auto _ : state) {
        Packet_Reader reader;
        for (size_t offset = 0; offset < stream.size(); offset += 8192) {
            const uint8_t* data = stream.data() + offset;
            size_t length = std::min<size_t>(8192, stream.size() - offset);
            Packet_Reader::Event event;
            while ((event = reader.next(data, length)) != Packet_Reader::Event::need_more)
                if (event == Packet_Reader::Event::packet) {
                    benchmark::DoNotOptimize(reader.take_packet());
                    ++packets;
                }
        }
    }
    state.SetItemsProcessed(int64_t(packets));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_ReadFraming)->Arg(1)->Arg(10)->Arg(100);

// ------------------------------------------------------ loopback benches

// Counts acks and echoes arriving on a sockloom connection. The waiting
// thread sleeps on the count itself (one futex wait, one wake by the handler),
// as the plain asio side sleeps once in its blocking read: a mutex and
// condition variable would add a wake of the mutex on the waiter's way out
// (it takes the mutex back marked contended), which is no cost of sockloom's.
struct Arrival_Count {
    std::atomic<uint32_t> value{0};
    std::atomic<uint32_t> waiters{0};

    void add() {
        value.fetch_add(1);
        if (waiters.load() != 0)
            ::syscall(SYS_futex, &value, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
    }
    uint32_t now() const { return value.load(); }
    void wait_for(uint32_t target) {
        for (;;) {
            const uint32_t seen = value.load();
            if (int32_t(seen - target) >= 0)
                return;
            waiters.fetch_add(1);
            // Returns at once if the count moved since `seen`.
            ::syscall(SYS_futex, &value, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
            waiters.fetch_sub(1);
        }
    }
};
struct Arrivals {
    Arrival_Count acks, echoes;
};
Arrivals g_arrivals;

template <bool Echo>
struct Counting_Handler : Cmd_Handler_Base {
    using Cmd_Handler_Base::Cmd_Handler_Base;
    int do_handle_command(std::shared_ptr<Pkg>) override {
        (Echo ? g_arrivals.echoes : g_arrivals.acks).add();
        return 0;
    }
};

void wait_arrivals(Arrival_Count Arrivals::*field, uint32_t count) {
    (g_arrivals.*field).wait_for(count);
}

// A send refused at the queue bound waits before trying again. It sleeps, as a
// plain asio sender sleeps in its blocking write while the socket is full:
// yielding in a loop would keep a processor busy that the loop thread and the
// peer need (on a loaded machine, the loop thread then waits for one).
void wait_for_room() {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

std::shared_ptr<Work_Connector> connect_sockloom(uint16_t port) {
    auto connector = std::make_shared<Work_Connector>(false);
    connector->add_creator(
        std::make_shared<Cmd_Handler_Creator<kAckCmd, Counting_Handler<false>>>());
    connector->add_creator(
        std::make_shared<Cmd_Handler_Creator<kDataCmd, Counting_Handler<true>>>());
    if (connector->sync_connect("127.0.0.1", std::to_string(port)) != 0)
        return nullptr;
    return connector;
}

uint64_t packets_for(uint32_t body) {
    return body >= 65536 ? 2000 : 20000;
}

void BM_Throughput_Sockloom(benchmark::State& state) {
    uint32_t body = uint32_t(state.range(0));
    uint64_t n = packets_for(body);
    auto connector = connect_sockloom(g_sink_port);
    if (!connector)
        return state.SkipWithError("connect failed");
    auto socket = connector->get_socket();
    uint32_t acks = g_arrivals.acks.now();
    uint64_t packets = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (uint64_t i = 0; i < n; ++i)
            while (socket->send_pkg(data_packet(body)) != 0)
                wait_for_room();
        while (socket->send_pkg(ack_request()) != 0)
            wait_for_room();
        wait_arrivals(&Arrivals::acks, ++acks);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        packets += n;
    }
    record_rate(state, packets, seconds, packets * (21 + body));
    socket->close();
}

boost::asio::ip::tcp::socket connect_asio(boost::asio::io_context& io, uint16_t port) {
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::address_v4::loopback(), port});
    socket.set_option(boost::asio::ip::tcp::no_delay(true));
    return socket;
}

// `count` sealed packets written with plain blocking asio, gathered into writes
// of at most as many packets and bytes as sockloom puts in one write, so both
// sides batch alike.
void write_batched(boost::asio::ip::tcp::socket& socket, uint32_t body, uint64_t count,
                   uint16_t& rnd) {
    std::vector<std::shared_ptr<Pkg>> batch;
    std::vector<boost::asio::const_buffer> buffers;
    size_t bytes = 0;
    auto flush = [&] {
        boost::asio::write(socket, buffers);
        batch.clear(), buffers.clear(), bytes = 0;
    };
    for (uint64_t i = 0; i < count; ++i) {
        auto pkg = data_packet(body);
        seal_pkg(*pkg, 1, ++rnd);
        if (batch.size() == Work_Socket::MAX_WRITE_BATCH_PACKETS ||
            (bytes > 0 && bytes + pkg->size > Work_Socket::MAX_WRITE_BATCH_BYTES))
            flush();
        buffers.emplace_back(pkg->data(), pkg->size);
        bytes += pkg->size;
        batch.push_back(std::move(pkg));
    }
    if (!batch.empty())
        flush();
}

// The same sealed framing over plain blocking asio, batched as sockloom batches.
void BM_Throughput_PlainAsio(benchmark::State& state) {
    uint32_t body = uint32_t(state.range(0));
    uint64_t n = packets_for(body);
    boost::asio::io_context io;
    auto socket = connect_asio(io, g_sink_port);
    uint8_t ack[21];
    uint64_t packets = 0;
    uint16_t rnd = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        write_batched(socket, body, n, rnd);
        auto request = ack_request();
        seal_pkg(*request, 1, ++rnd);
        boost::asio::write(socket, boost::asio::buffer(request->data(), request->size));
        boost::asio::read(socket, boost::asio::buffer(ack, 21));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        packets += n;
    }
    record_rate(state, packets, seconds, packets * (21 + body));
}

// Reads the sink's 21-byte ack from a descriptor that asio may have made
// non-blocking (its loop thread writes on the same socket meanwhile).
void read_ack(int fd) {
    uint8_t ack[21];
    size_t have = 0;
    while (have < sizeof ack) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, -1);
        ssize_t got = ::recv(fd, ack + have, sizeof ack - have, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return;
        have += got > 0 ? size_t(got) : 0;
    }
}

// Plain asio with sockloom's threading: a connection whose packets any thread
// queues (one lock hold each, refused at sockloom's queue bound) and whose
// loop thread writes what is queued in gathered writes of sockloom's batch
// size. Against it, sockloom pays only for its own work; against blocking
// asio, also for the hand-off to the loop thread, and with several
// connections on one task, for the one thread that writes them all where
// blocking asio writes from every sender's thread at once.
class Asio_Loop_Writer {
public:
    Asio_Loop_Writer(boost::asio::io_context& loop, uint16_t port)
        : socket_(connect_asio(loop, port)) {}
    ~Asio_Loop_Writer() {
        std::promise<void> done;
        boost::asio::post(socket_.get_executor(), [&] {
            socket_.close();
            done.set_value();
        });
        done.get_future().wait();
    }
    // Seals and queues one packet; false at the queue bound.
    bool send(const std::shared_ptr<Pkg>& pkg) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.size() > Work_Socket::max_send_queue_size())
            return false;
        seal_pkg(*pkg, 1, ++rnd_);
        queue_.push_back(pkg);
        if (!writing_) {
            writing_ = true;
            boost::asio::post(socket_.get_executor(), [this] { write_next(); });
        }
        return true;
    }
    int fd() { return socket_.native_handle(); }

private:
    // Loop thread, as the only writer.
    void write_next() {
        auto batch = std::make_shared<std::vector<std::shared_ptr<Pkg>>>();
        std::vector<boost::asio::const_buffer> buffers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) {
                writing_ = false;
                return;
            }
            size_t bytes = 0;
            for (auto& pkg : queue_) {
                if (batch->size() == Work_Socket::MAX_WRITE_BATCH_PACKETS ||
                    (bytes > 0 && bytes + pkg->size > Work_Socket::MAX_WRITE_BATCH_BYTES))
                    break;
                batch->push_back(pkg);
                buffers.emplace_back(pkg->data(), pkg->size);
                bytes += pkg->size;
            }
        }
        boost::asio::async_write(socket_, buffers,
                                 [this, batch](const boost::system::error_code& error, size_t) {
                                     if (error)
                                         return;
                                     {
                                         std::lock_guard<std::mutex> lock(mutex_);
                                         queue_.erase(queue_.begin(),
                                                      queue_.begin() + std::ptrdiff_t(batch->size()));
                                     }
                                     write_next();
                                 });
    }

    boost::asio::ip::tcp::socket socket_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Pkg>> queue_;
    bool writing_ = false;
    uint16_t rnd_ = 0;
};

// Loop threads for the asio sides that take sockloom's threading, as a task
// runs its loop.
class Asio_Loops {
public:
    explicit Asio_Loops(int count) : loops_(size_t(count)) {
        for (auto& loop : loops_) {
            guards_.emplace_back(loop.get_executor());
            threads_.emplace_back([&loop] { loop.run(); });
        }
    }
    ~Asio_Loops() {
        guards_.clear();
        for (auto& thread : threads_)
            thread.join();
    }
    boost::asio::io_context& at(size_t i) { return loops_[i % loops_.size()]; }

private:
    std::deque<boost::asio::io_context> loops_;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
    std::vector<std::thread> threads_;
};

// `count` packets from this thread through `writer`, then the ack request,
// returning once the sink's ack is read.
void send_through_loop(Asio_Loop_Writer& writer, uint32_t body, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i)
        while (!writer.send(data_packet(body)))
            wait_for_room();
    while (!writer.send(ack_request()))
        wait_for_room();
    read_ack(writer.fd());
}

void BM_Throughput_AsioLoop(benchmark::State& state) {
    uint32_t body = uint32_t(state.range(0));
    uint64_t n = packets_for(body);
    Asio_Loops loops(1);
    Asio_Loop_Writer writer(loops.at(0), g_sink_port);
    uint64_t packets = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        send_through_loop(writer, body, n);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        packets += n;
    }
    record_rate(state, packets, seconds, packets * (21 + body));
}

// The same bytes, framed and sealed once in advance, copied in large writes.
void BM_Throughput_RawCopy(benchmark::State& state) {
    uint32_t body = uint32_t(state.range(0));
    uint64_t n = packets_for(body);
    std::vector<uint8_t> stream;
    for (uint64_t i = 0; i < n; ++i) {
        auto pkg = data_packet(body);
        seal_pkg(*pkg, 1, uint16_t(i));
        stream.insert(stream.end(), pkg->data(), pkg->data() + pkg->size);
    }
    auto request = ack_request();
    seal_pkg(*request, 1, 0);
    stream.insert(stream.end(), request->data(), request->data() + request->size);
    boost::asio::io_context io;
    auto socket = connect_asio(io, g_sink_port);
    uint8_t ack[21];
    uint64_t packets = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        boost::asio::write(socket, boost::asio::buffer(stream));
        boost::asio::read(socket, boost::asio::buffer(ack, 21));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        packets += n;
    }
    record_rate(state, packets, seconds, packets * (21 + body));
}

// Several connections at once, spread over one or two worker tasks.
std::shared_ptr<boost::property_tree::ptree> g_settings;

void restart_with_tasks(int tasks) {
    Services_Mgr::instance().stop_network();
    g_settings->put("sockloom.Services_Mgr.DEFAULT_THREAD_COUNT", tasks);
    Config_Mgr::instance().set_tree(g_settings);
    Services_Mgr::instance().start_network();
}

constexpr uint32_t kMultiBody = 1024;
constexpr uint64_t kMultiPackets = 20000;  // per iteration, over all connections

// Runs `send(i)` on a thread of its own for each of `connections`; returns
// when all are done.
template <class Send>
void run_senders(int connections, Send send) {
    std::vector<std::thread> senders;
    for (int i = 0; i < connections; ++i)
        senders.emplace_back(send, i);
    for (auto& sender : senders)
        sender.join();
}

void BM_Multi_Sockloom(benchmark::State& state) {
    int connections = int(state.range(0)), tasks = int(state.range(1));
    restart_with_tasks(tasks);
    std::vector<std::shared_ptr<Work_Connector>> connectors;
    std::vector<std::shared_ptr<Work_Socket>> sockets;
    for (int i = 0; i < connections; ++i) {
        connectors.push_back(connect_sockloom(g_sink_port));
        if (!connectors.back())
            return state.SkipWithError("connect failed");
        sockets.push_back(connectors.back()->get_socket());
    }
    uint32_t acks = g_arrivals.acks.now();
    uint64_t packets = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        run_senders(connections, [&](int c) {
            for (uint64_t i = 0; i < kMultiPackets / connections; ++i)
                while (sockets[c]->send_pkg(data_packet(kMultiBody)) != 0)
                    wait_for_room();
            while (sockets[c]->send_pkg(ack_request()) != 0)
                wait_for_room();
        });
        acks += connections;
        wait_arrivals(&Arrivals::acks, acks);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        packets += kMultiPackets / connections * connections;
    }
    record_rate(state, packets, seconds, packets * (21 + kMultiBody));
    for (auto& socket : sockets)
        socket->close();
    restart_with_tasks(1);
}

void BM_Multi_PlainAsio(benchmark::State& state) {
    int connections = int(state.range(0));
    boost::asio::io_context io;
    std::vector<boost::asio::ip::tcp::socket> sockets;
    for (int i = 0; i < connections; ++i)
        sockets.push_back(connect_asio(io, g_sink_port));
    uint64_t packets = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        run_senders(connections, [&](int c) {
            uint16_t rnd = 0;
            write_batched(sockets[c], kMultiBody, kMultiPackets / connections, rnd);
            auto request = ack_request();
            seal_pkg(*request, 1, ++rnd);
            boost::asio::write(sockets[c], boost::asio::buffer(request->data(), request->size));
            uint8_t ack[21];
            boost::asio::read(sockets[c], boost::asio::buffer(ack, 21));
        });
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        packets += kMultiPackets / connections * connections;
    }
    record_rate(state, packets, seconds, packets * (21 + kMultiBody));
}

// Several connections over one or two asio loop threads, fed by a sending
// thread each, as BM_Multi_Sockloom.
void BM_Multi_AsioLoop(benchmark::State& state) {
    int connections = int(state.range(0)), threads = int(state.range(1));
    Asio_Loops loops(threads);
    std::vector<std::unique_ptr<Asio_Loop_Writer>> writers;
    for (int i = 0; i < connections; ++i)
        writers.push_back(std::make_unique<Asio_Loop_Writer>(loops.at(size_t(i)), g_sink_port));
    uint64_t packets = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        run_senders(connections, [&](int c) {
            send_through_loop(*writers[c], kMultiBody, kMultiPackets / connections);
        });
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        packets += kMultiPackets / connections * connections;
    }
    record_rate(state, packets, seconds, packets * (21 + kMultiBody));
}

// Ping-pong: sockloom, blocking asio and asio with a loop thread take turns in
// blocks of kBlock exchanges within one case, over threads they share: one
// waiting thread, one loop thread for both loop sides (sockloom's task) and one
// echoing thread on the peer. Run one after the other (a second or so each),
// the sides met different loads of the shared machine, and a burst that hit one
// side only moved its p99 by up to 10x; on threads of their own, one side's
// thread could sit on a processor that wakes more slowly than the other's (the
// round's p50 ratio then read 0.2 or 3). Taking turns every millisecond or so,
// each burst lands on all of them, and each wake-up meets the same threads.
constexpr int kBlock = 20;
constexpr int kBlocks = 100;  // per iteration: 2,000 timed exchanges a side

// One side: `exchange` sends one packet and returns once its echo is handled.
struct Ping_Side {
    std::function<void()> exchange;
    std::vector<double> us;

    // One block. Its first exchange is not timed: the side's threads sat idle
    // while the others had their turn, and waking them from that costs what
    // no exchange of a steady ping-pong pays.
    void run_block() {
        exchange();
        for (int i = 0; i < kBlock; ++i) {
            auto start = Clock::now();
            exchange();
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
};

// The ping the asio sides send: sealed as sockloom seals it.
std::shared_ptr<Pkg> sealed_ping(uint16_t& rnd) {
    auto pkg = data_packet(64);
    seal_pkg(*pkg, 1, ++rnd);
    return pkg;
}

// The same exchange over asio with sockloom's threading: a loop thread reads
// and frames the echo and wakes the waiting thread, which writes the next
// request itself. Against it, sockloom pays only for its own work; against
// blocking asio, also for the hand-off between the two threads (one more
// thread to wake per round trip).
class Asio_Loop_Pinger {
public:
    // Reads on `loop`, which a thread already runs: sockloom's task loop, so
    // that both sides hand off between the very same two threads.
    explicit Asio_Loop_Pinger(boost::asio::io_context& loop)
        : socket_(connect_asio(loop, g_echo_port)), buf_(Work_Socket::READ_BUFFER_SIZE) {
        boost::asio::post(loop, [this] { read_next(); });
    }
    ~Asio_Loop_Pinger() {
        // The read ends on the loop thread; its completion, queued by the
        // close, runs before the second handler.
        boost::asio::post(socket_.get_executor(), [this] { socket_.close(); });
        std::promise<void> done;
        boost::asio::post(socket_.get_executor(), [&done] { done.set_value(); });
        done.get_future().wait();
    }
    void exchange() {
        auto pkg = sealed_ping(rnd_);
        write_full(socket_.native_handle(), pkg->data(), pkg->size);
        echoes_.wait_for(++seen_);
    }

private:
    void read_next() {
        socket_.async_read_some(
            boost::asio::buffer(buf_), [this](const boost::system::error_code& error, size_t n) {
                if (error)
                    return;
                const uint8_t* data = buf_.data();
                size_t length = n;
                Packet_Reader::Event event;
                while ((event = reader_.next(data, length)) != Packet_Reader::Event::need_more)
                    if (event == Packet_Reader::Event::packet && reader_.take_packet())
                        echoes_.add();
                read_next();
            });
    }

    boost::asio::ip::tcp::socket socket_;
    std::vector<uint8_t> buf_;
    Packet_Reader reader_;
    Arrival_Count echoes_;
    uint16_t rnd_ = 0;
    uint32_t seen_ = 0;
};

void record_side(benchmark::State& state, const std::string& prefix, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    state.counters[prefix + "p50_us"] = us[us.size() / 2];
    state.counters[prefix + "p99_us"] = us[us.size() * 99 / 100];
}

// Counters: sockloom's p50_us and p99_us, blocking asio's asio_p50_us and
// asio_p99_us, and asio with a loop thread's loop_p50_us and loop_p99_us.
void BM_PingPong(benchmark::State& state) {
    auto connector = connect_sockloom(g_echo_port);
    if (!connector)
        return state.SkipWithError("connect failed");
    auto socket = connector->get_socket();
    uint32_t echoes = g_arrivals.echoes.now();
    Ping_Side ours{[&] {
                       socket->send_pkg(data_packet(64));
                       wait_arrivals(&Arrivals::echoes, ++echoes);
                   },
                   {}};

    boost::asio::io_context io;
    auto plain_socket = connect_asio(io, g_echo_port);
    std::vector<uint8_t> back(21 + 64);
    uint16_t rnd = 0;
    Ping_Side plain{[&] {
                        auto pkg = sealed_ping(rnd);
                        boost::asio::write(plain_socket,
                                           boost::asio::buffer(pkg->data(), pkg->size));
                        boost::asio::read(plain_socket, boost::asio::buffer(back));
                        Packet_Reader reader;
                        const uint8_t* data = back.data();
                        size_t length = back.size();
                        while (reader.next(data, length) != Packet_Reader::Event::need_more) {
                        }
                    },
                    {}};

    Asio_Loop_Pinger loop_pinger(socket->io_context());
    Ping_Side loop{[&] { loop_pinger.exchange(); }, {}};

    Ping_Side* sides[] = {&ours, &plain, &loop};
    int turn = 0;
    for (auto _ : state)
        for (int block = 0; block < kBlocks; ++block, ++turn)
            for (int i = 0; i < 3; ++i)  // each side first in turn
                sides[(turn + i) % 3]->run_block();
    record_side(state, "", ours.us);
    record_side(state, "asio_", plain.us);
    record_side(state, "loop_", loop.us);
    socket->close();
}

void register_loopback() {
    for (int body : {64, 1024, 65536}) {
        benchmark::RegisterBenchmark("BM_Throughput_Sockloom", BM_Throughput_Sockloom)
            ->Arg(body)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Throughput_PlainAsio", BM_Throughput_PlainAsio)
            ->Arg(body)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Throughput_AsioLoop", BM_Throughput_AsioLoop)
            ->Arg(body)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Throughput_RawCopy", BM_Throughput_RawCopy)
            ->Arg(body)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    for (auto [connections, tasks] : {std::pair{4, 1}, std::pair{4, 2}}) {
        benchmark::RegisterBenchmark("BM_Multi_Sockloom", BM_Multi_Sockloom)
            ->Args({connections, tasks})
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_Multi_PlainAsio", BM_Multi_PlainAsio)
        ->Arg(4)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    for (int threads : {1, 2})
        benchmark::RegisterBenchmark("BM_Multi_AsioLoop", BM_Multi_AsioLoop)
            ->Args({4, threads})
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PingPong", BM_PingPong)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
}

void compare_loopback() {
    const double none = std::numeric_limits<double>::quiet_NaN();
    const auto packets = [](std::string what, std::string ours, std::string theirs, double goal) {
        vt::bench::Comparison c;
        c.what = std::move(what), c.ours = ours, c.baseline = theirs;
        c.metric = "packets_per_s", c.metric_is_cost = false, c.goal = goal;
        vt::bench::Compare(c);
    };
    // A sockloom burst is written by the task's loop thread, not by the thread
    // that sends, and one loop thread writes every connection of its task:
    // the goals are set against asio given the same threading. Blocking asio
    // writes each packet from the thread that made it (still in its cache) and
    // every connection from a thread of its own; those lines keep their
    // figures without a goal.
    for (auto [body, label] :
         {std::pair{64, "64 B"}, std::pair{1024, "1 KiB"}, std::pair{65536, "64 KiB"}}) {
        const std::string arg = "/" + std::to_string(body) + "/";
        packets(std::string(label) + " bodies, packets/s: sockloom / plain asio",
                "^BM_Throughput_Sockloom" + arg, "^BM_Throughput_PlainAsio" + arg, none);
        packets(std::string(label) +
                    " bodies, packets/s: sockloom / asio with a loop thread (same hand-off)",
                "^BM_Throughput_Sockloom" + arg, "^BM_Throughput_AsioLoop" + arg, 0.9);
        packets(std::string(label) +
                    " bodies, packets/s: sockloom / the same bytes sealed in advance, one write",
                "^BM_Throughput_Sockloom" + arg, "^BM_Throughput_RawCopy" + arg, none);
    }
    for (int tasks : {1, 2}) {
        const std::string label = "4 connections on " + std::to_string(tasks) +
                                  (tasks == 1 ? " task" : " tasks") + ", packets/s: sockloom / ";
        const std::string ours = "^BM_Multi_Sockloom/4/" + std::to_string(tasks) + "/";
        packets(label + "plain asio (a writing thread per connection)", ours,
                "^BM_Multi_PlainAsio/4/", none);
        packets(label + "asio with as many loop threads (same threading)", ours,
                "^BM_Multi_AsioLoop/4/" + std::to_string(tasks) + "/", 0.9);
    }
    vt::bench::Comparison pingpong;
    pingpong.what = "ping-pong 64 B, p50 latency: sockloom / plain asio";
    pingpong.ours = "^BM_PingPong/", pingpong.baseline_metric = "asio_p50_us";
    // Blocking asio sleeps once a round trip; the threading contract (handlers on the loop
    // thread) wakes two threads, so against it the median has no goal. The tail is compared
    // with asio given the same hand-off.
    pingpong.ratio = vt::bench::Ratio::Cost, pingpong.metric = "p50_us", pingpong.goal = none;
    vt::bench::Compare(pingpong);
    vt::bench::Comparison handoff = pingpong;
    handoff.what =
        "ping-pong 64 B, p50 latency: sockloom / asio with a loop thread (same hand-off)";
    handoff.baseline_metric = "loop_p50_us";
    vt::bench::Compare(handoff);
    vt::bench::Comparison tail = handoff;
    tail.what = "ping-pong 64 B, p99 latency: sockloom / asio with a loop thread (same hand-off)";
    tail.metric = "p99_us", tail.baseline_metric = "loop_p99_us", tail.goal = 1.5;
    vt::bench::Compare(tail);
}

}  // namespace

int main(int argc, char** argv) {
    start_peer();
    root_logger().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    g_settings = std::make_shared<boost::property_tree::ptree>();
    // A short heartbeat only shortens the waits of start_network between runs.
    g_settings->put("sockloom.Work_Task.HEART_TIME", 100);
    Config_Mgr::instance().set_tree(g_settings);
    Services_Mgr::instance().start_network();
    register_loopback();
    if (vt::bench::Init("sockloom", &argc, argv))
        compare_loopback();
    const int status = vt::bench::Finish();
    Services_Mgr::instance().stop_network();
    ::kill(g_peer_pid, SIGKILL);
    ::waitpid(g_peer_pid, nullptr, 0);
    return status;
}
