// Round trips per second: the datagram component (queue, worker, checksum, sink) against a raw
// UDP client, both talking to the same loopback echo peer; then the ratios (goal: at least
// 0.8). Two hosts are measured: one that blocks for each reply on its own thread (two thread
// hand-offs more than the raw client per round trip) and one that queues the next request from
// its sink, as an asynchronous host does.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/rounds.h"
#include "modules/dgramlink/dgramlink.h"
#include "modules/dgramlink/diagnostics.h"

namespace {

constexpr size_t kPayload = 64;

// Sends every datagram back to its sender until told to stop.
class EchoPeer {
public:
    EchoPeer() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        address_ = a;
        thread_ = std::thread([this] {
            std::vector<uint8_t> buffer(4096);
            for (;;) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
                if (n < 0 || (n == 1 && buffer[0] == 0xFF))
                    return;
                sendto(fd_, buffer.data(), static_cast<size_t>(n), 0,
                       reinterpret_cast<sockaddr*>(&from), fromLen);
            }
        });
    }
    ~EchoPeer() {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        uint8_t quit = 0xFF;
        sendto(fd, &quit, 1, 0, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
        close(fd);
        thread_.join();
        close(fd_);
    }
    const sockaddr_in& address() const { return address_; }
    uint16_t port() const { return ntohs(address_.sin_port); }

private:
    int fd_;
    sockaddr_in address_{};
    std::thread thread_;
};

EchoPeer& Peer() {
    static EchoPeer peer;
    return peer;
}

void BM_RawUdpRoundTrip(benchmark::State& state) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<uint8_t> request(54 + kPayload, 0x5A), reply(4096);
    for (auto _ : state) {
        sendto(fd, request.data(), request.size(), 0,
               reinterpret_cast<const sockaddr*>(&Peer().address()), sizeof(sockaddr_in));
        benchmark::DoNotOptimize(recv(fd, reply.data(), reply.size(), 0));
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawUdpRoundTrip)->UseRealTime();

// The requester's wait for its sink: a plain lock and condition, as a host would use.
class Latch {
public:
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        cv_.notify_one();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

class SignalSink : public Vantor::IChatSink {
public:
    void OnError(int32_t, const char*) override { Finish(); }
    void OnReply(const uint8_t*, uint8_t*, int32_t) override { Finish(); }
    void Finish() { done.Open(); }
    Latch done;
};

void BM_DgramlinkRoundTrip(benchmark::State& state) {
    // The traffic dump is formatted as always; only the terminal write is left out.
    dgramlink::SetConsoleSink([](std::string_view) {});
    auto* chat = new Vantor::ComObject<Vantor::impl>();
    chat->Start(0, 0, "127.0.0.1", Peer().port());
    Vantor::ChatHeader header{};
    std::vector<uint8_t> payload(kPayload, 0x5A);
    SignalSink sink;
    for (auto _ : state) {
        sink.done.Reset();
        chat->Send(&sink, &header, payload.data(), static_cast<int32_t>(payload.size()));
        // Blocks like the raw client's recv does, rather than spinning against the worker.
        sink.done.Wait();
    }
    chat->Close();
    chat->Release();
    dgramlink::SetConsoleSink({});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DgramlinkRoundTrip)->UseRealTime();

// A host that drives the component from its sink, as an asynchronous host does: each reply
// queues the next request, so the worker goes straight from one round trip to the next.
class ChainingSink : public Vantor::IChatSink {
public:
    ChainingSink(Vantor::ICHAT* chat, const std::vector<uint8_t>& payload)
        : chat_(chat), payload_(payload) {}
    void Run(int count) {
        left_ = count;
        done.Reset();
        SendNext();
        done.Wait();
    }
    void OnError(int32_t, const char*) override { Next(); }
    void OnReply(const uint8_t*, uint8_t*, int32_t) override { Next(); }
    Latch done;

private:
    void SendNext() {
        chat_->Send(this, &header_, payload_.data(), static_cast<int32_t>(payload_.size()));
    }
    void Next() {
        if (--left_ > 0) {
            SendNext();
            return;
        }
        done.Open();
    }
    Vantor::ICHAT* chat_;
    const std::vector<uint8_t>& payload_;
    Vantor::ChatHeader header_{};
    int left_ = 0;
};

// Round trips per chain. The host's wait for a chain costs two thread hand-offs that the raw
// client does not make; a long chain keeps them out of the per-round-trip figure.
constexpr int kChain = 1000;
// Seconds per run of each side: a machine busy with other work slows a round trip for tens of
// milliseconds at a time, which a run of 0.1 s does not average out.
constexpr double kChainMinSeconds = 1.0;

void BM_RawUdpRoundTrips1000(benchmark::State& state) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<uint8_t> request(54 + kPayload, 0x5A), reply(4096);
    for (auto _ : state) {
        for (int i = 0; i < kChain; ++i) {
            sendto(fd, request.data(), request.size(), 0,
                   reinterpret_cast<const sockaddr*>(&Peer().address()), sizeof(sockaddr_in));
            benchmark::DoNotOptimize(recv(fd, reply.data(), reply.size(), 0));
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_RawUdpRoundTrips1000)->UseRealTime()->MinTime(kChainMinSeconds);

void BM_DgramlinkChainedRoundTrips1000(benchmark::State& state) {
    dgramlink::SetConsoleSink([](std::string_view) {});
    auto* chat = new Vantor::ComObject<Vantor::impl>();
    chat->Start(0, 0, "127.0.0.1", Peer().port());
    std::vector<uint8_t> payload(kPayload, 0x5A);
    ChainingSink sink(chat, payload);
    for (auto _ : state)
        sink.Run(kChain);
    chat->Close();
    chat->Release();
    dgramlink::SetConsoleSink({});
    state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_DgramlinkChainedRoundTrips1000)->UseRealTime()->MinTime(kChainMinSeconds);

}  // namespace

int main(int argc, char** argv) {
    if (vt::bench::Init("dgramlink", &argc, argv)) {
        const auto speed = [](std::string what, std::string ours, std::string raw, double goal) {
            vt::bench::Comparison c;
            c.what = std::move(what), c.ours = ours, c.baseline = raw;
            c.metric = "items_per_second", c.metric_is_cost = false, c.goal = goal;
            vt::bench::Compare(c);
        };
        speed("host blocking per request, round trips: dgramlink / raw UDP",
              "^BM_DgramlinkRoundTrip/", "^BM_RawUdpRoundTrip/",
              std::numeric_limits<double>::quiet_NaN());
        speed("host driving from its sink, round trips: dgramlink / raw UDP",
              "^BM_DgramlinkChainedRoundTrips1000/", "^BM_RawUdpRoundTrips1000/", 0.8);
    }
    return vt::bench::Finish();
}
