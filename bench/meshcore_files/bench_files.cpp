// Upload and download of a 64 MiB file through the file-transfer engine and
// the loopback file server, and a raw loopback TCP copy of the same bytes as
// the baseline. The engine sends one block of at most 1000 bytes per completed
// write, so its upload rate is bounded by the round trip of each block through
// sockloom's worker thread; downloads arrive in the server's chunk size.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "bench/common/rounds.h"
#include "meshcore/service/FileTrans/file_trans.h"
#include "meshcore/service/net_mgr.h"
#include "meshcore/sockloom/log.h"
#include "testing/filepeer/file_peer.h"
#include "testing/hostwindow/host_window.h"

namespace {

namespace fs = std::filesystem;
using namespace Vantor::Network;

constexpr size_t kFileSize = 64u << 20;

struct World {
    fs::path dir;
    std::string content;
    filepeer::FilePeer peer;
    std::unique_ptr<vt::testing::HostWindow> window;
    std::shared_ptr<FileTrans> engine;

    World() {
        dir = fs::temp_directory_path() / ("bench_files_" + std::to_string(::getpid()));
        fs::create_directories(dir / "dl");
        content.resize(kFileSize);
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>((i * 2654435761u) >> 13);
        void* out = nullptr;
        CreateNetMgr(IID_INetMgr, &out);
        static_cast<INetMgr*>(out)->StartNet();
        engine = CurrentFileTrans();
        window = std::make_unique<vt::testing::HostWindow>();
        WatchEnds();
        engine->SetNotifyWnd(window->hwnd());
        engine->SetDownloadDir((dir / "dl").wstring());
        peer.SetChunkSize(64 * 1024);
    }
    ~World() {
        engine.reset();
        ReleaseNetKeepProtobuf();
        window.reset();
        fs::remove_all(dir);
    }
    // The end of a transfer is caught as the window handles it: a wait that scans
    // the window's records would rescan some 65,000 progress messages each time
    // one arrives, and the benchmark would measure that rather than the transfer.
    void WatchEnds() {
        for (UINT msg = FT_ERR_FIRST; msg <= FT_ERR_ENTRY_TIMEOUT; ++msg)
            window->SetAfter(msg, [this](const vt::testing::HostRecord&) { End(false); });
        for (UINT msg : {FT_MSG_UPLOAD_DONE, FT_MSG_DOWNLOAD_DONE})
            window->SetAfter(msg, [this](const vt::testing::HostRecord&) { End(true); });
    }
    void End(bool good) {
        std::lock_guard<std::mutex> lock(mutex);
        ended = good ? 1 : -1;
        changed.notify_all();
    }
    bool Await(UINT) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::minutes(5), [this] { return ended != 0; });
        const bool good = ended > 0;
        ended = 0;
        lock.unlock();
        window->Clear();
        return good;
    }
    std::mutex mutex;
    std::condition_variable changed;
    int ended = 0;
};

World& TheWorld() {
    static World world;
    return world;
}

void Record(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_EngineUpload(benchmark::State& state) {
    World& w = TheWorld();
    const fs::path path = w.dir / "up.bin";
    unsigned round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.peer.ForgetFiles();
        w.content[0] = static_cast<char>(++round);  // new content: no known-file shortcut
        std::ofstream(path, std::ios::binary) << w.content;
        state.ResumeTiming();
        w.engine->AddUploadTask("127.0.0.1", w.peer.entry_port_text(), path.wstring(), 0, 1);
        if (!w.Await(FT_MSG_UPLOAD_DONE))
            state.SkipWithError("upload failed");
    }
    Record(state);
}

void BM_EngineDownload(benchmark::State& state) {
    World& w = TheWorld();
    w.peer.PutFile("bench-key", w.content);
    const std::string url = "127.0.0.1:" + w.peer.file_port_text() + "|bench-key";
    for (auto _ : state) {
        w.engine->AddDownloadTask(url, L"down.bin", 0, 0, 0);
        if (!w.Await(FT_MSG_DOWNLOAD_DONE))
            state.SkipWithError("download failed");
        state.PauseTiming();
        fs::remove(w.dir / "dl" / "down.bin");
        state.ResumeTiming();
    }
    Record(state);
}

// The same bytes over a plain loopback connection, 64 KiB per write.
void BM_RawTcpCopy(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener, 1);
        socklen_t len = sizeof addr;
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        std::thread reader([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            std::string sink(64 * 1024, '\0');
            size_t have = 0;
            while (have < kFileSize) {
                const ssize_t n = ::recv(fd, sink.data(), sink.size(), 0);
                if (n <= 0)
                    break;
                have += static_cast<size_t>(n);
            }
            ::close(fd);
        });
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        for (size_t at = 0; at < kFileSize;) {
            const ssize_t n =
                ::send(fd, w.content.data() + at, std::min<size_t>(65536, kFileSize - at), 0);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
        ::close(fd);
        reader.join();
        ::close(listener);
    }
    Record(state);
}

// The digest both directions compute over the whole file (the upload head,
// the download check): the share of each transfer that is not network.
void BM_FileMD5(benchmark::State& state) {
    World& w = TheWorld();
    const fs::path path = w.dir / "digest.bin";
    std::ofstream(path, std::ios::binary) << w.content;
    for (auto _ : state)
        benchmark::DoNotOptimize(FileTrans::FileMD5(path.wstring()));
    Record(state);
}

BENCHMARK(BM_FileMD5)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RawTcpCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EngineDownload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The framework's own logger has no appenders here; its warnings are not results.
    sockloom::root_logger().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    if (vt::bench::Init("meshcore_files", &argc, argv)) {
        for (auto [what, ours, goal] :
             {std::tuple{"64 MiB upload, speed: engine / raw TCP copy", "^BM_EngineUpload/", 0.1},
              std::tuple{"64 MiB download, speed: engine / raw TCP copy", "^BM_EngineDownload/",
                         0.3}}) {
            vt::bench::Comparison c;
            c.what = what, c.ours = ours, c.baseline = "^BM_RawTcpCopy/";
            c.metric = "bytes_per_second", c.metric_is_cost = false, c.goal = goal;
            vt::bench::Compare(c);
        }
        // Both directions digest the whole file once (the upload head, the
        // download check): this ratio bounds what either transfer can reach.
        vt::bench::Comparison digest;
        digest.what = "64 MiB whole-file MD5, speed: digest / raw TCP copy (bound)";
        digest.ours = "^BM_FileMD5/", digest.baseline = "^BM_RawTcpCopy/";
        digest.metric = "bytes_per_second", digest.metric_is_cost = false;
        vt::bench::Compare(digest);
    }
    return vt::bench::Finish();
}
