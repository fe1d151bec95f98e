// Round trips per second: the datagram component (queue, worker, checksum, sink) against a raw
// UDP client, both talking to the same loopback echo peer; then the ratio (goal: at least 0.8).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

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

class SignalSink : public Vantor::IChatSink {
public:
    void OnError(int32_t, const char*) override { Finish(); }
    void OnReply(const uint8_t*, uint8_t*, int32_t) override { Finish(); }
    void Finish() {
        done.store(true, std::memory_order_release);
        done.notify_one();
    }
    std::atomic<bool> done{false};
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
        sink.done.store(false, std::memory_order_relaxed);
        chat->Send(&sink, &header, payload.data(), static_cast<int32_t>(payload.size()));
        // Blocks like the raw client's recv does, rather than spinning against the worker.
        sink.done.wait(false, std::memory_order_acquire);
    }
    chat->Close();
    chat->Release();
    dgramlink::SetConsoleSink({});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DgramlinkRoundTrip)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                rate_[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Rate(const std::string& prefix) const {
        for (const auto& [name, value] : rate_)
            if (name.rfind(prefix, 0) == 0)
                return value;
        return 0.0;
    }

private:
    std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.Rate("BM_DgramlinkRoundTrip");
    double raw = reporter.Rate("BM_RawUdpRoundTrip");
    if (ours > 0 && raw > 0)
        std::printf("Round-trip ratio (dgramlink / raw UDP): %.3f (goal >= 0.8)\n", ours / raw);
    benchmark::Shutdown();
    return 0;
}
