// Upload and download of a 64 MiB file through the file-transfer engine and
// the loopback file server, measured in the same run against:
//   - a raw loopback TCP copy of the same bytes (what the wire allows);
//   - the whole-file MD5 that each transfer must compute (the download checks
//     it as the data arrives); an upload's bound is that MD5 and then the
//     server's own, one after the other (the head carries the digest before
//     the first block, and the server can only digest what has arrived);
//   - the loopback file server alone, driven by a plain socket client that
//     writes pre-built packets: it must be well above the engine, or the
//     engine's figures would measure the server.
// The engine uploads in blocks of at most 1000 bytes, many queued at a time
// and gathered into each write; downloads arrive in the server's chunk size
// (64 KiB here).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
#include "meshcore/sockloom/tests/peer.h"
#include "public/base/md5.h"
#include "testing/filepeer/file_peer.h"
#include "testing/filepeer/filepeer_download.pb.h"
#include "testing/filepeer/filepeer_upload.pb.h"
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
        peer.KeepPackets(false);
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

int ConnectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool RecvAll(int fd, uint8_t* out, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, out, size, 0);
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads one whole packet; its command, or 0 when the connection ended.
uint32_t ReadPacket(int fd, peer::Bytes& wire) {
    wire.resize(21);
    if (!RecvAll(fd, wire.data(), 21))
        return 0;
    const uint32_t size = (uint32_t(wire[0]) << 24) | (uint32_t(wire[1]) << 16) |
                          (uint32_t(wire[2]) << 8) | wire[3];
    if (size < 21)
        return 0;
    wire.resize(size);
    if (!RecvAll(fd, wire.data() + 21, size - 21))
        return 0;
    auto packet = peer::decode(wire);
    return packet ? packet->pkg_cmd : 0;
}

peer::Bytes FramePacket(uint32_t cmd, uint32_t sub, const std::string& message) {
    peer::Packet p;
    p.crypto_type = 0;
    p.pkg_cmd = cmd;
    p.ver = 1;
    p.body = {uint8_t(sub >> 24), uint8_t(sub >> 16), uint8_t(sub >> 8), uint8_t(sub)};
    p.body.insert(p.body.end(), message.begin(), message.end());
    return peer::encode(p);
}

// What a client that does nothing but the protocol sends to upload the file:
// the head, then every block and the finish request in one stream.
struct ClientUpload {
    peer::Bytes head;
    peer::Bytes rest;
};

const ClientUpload& PeerUploadStream() {
    static const ClientUpload stream = [] {
        const std::string& content = TheWorld().content;
        ClientUpload out;
        Vantor::Md5Context md5;
        Vantor::Md5Update(md5, reinterpret_cast<const unsigned char*>(content.data()),
                  static_cast<unsigned>(content.size()));
        FilePeerUpload::UploadFileHeadReq head;
        head.set_filesize(content.size());
        head.set_encrypttype(0);
        head.set_md5(Vantor::Md5HexDigest(md5));
        head.set_fromuserid(1), head.set_touserid(2), head.set_termtype(1), head.set_filetype(0);
        head.set_alder32verifycode(static_cast<int32_t>(peer::adler32(
            reinterpret_cast<const uint8_t*>(content.data()), std::min<size_t>(content.size(), 1u << 20))));
        head.set_appid("chatclient"), head.set_needcreatesubdir(1), head.set_needcache(1);
        out.head = FramePacket(100, 1, head.SerializeAsString());
        out.rest.reserve(content.size() / 1000 * 1060);
        for (size_t at = 0; at < content.size(); at += 1000) {
            FilePeerUpload::UploadFileBlockReq block;
            block.set_fileblock(content.substr(at, 1000));
            const auto wire = FramePacket(100, 2, block.SerializeAsString());
            out.rest.insert(out.rest.end(), wire.begin(), wire.end());
        }
        FilePeerUpload::UploadFileFinishReq finish;
        finish.set_localfilename("C:\\bench.bin");
        const auto wire = FramePacket(100, 3, finish.SerializeAsString());
        out.rest.insert(out.rest.end(), wire.begin(), wire.end());
        return out;
    }();
    return stream;
}

// The file server alone taking the upload from a client that only writes
// pre-built packets: the server's own rate.
void BM_ServerUpload(benchmark::State& state) {
    World& w = TheWorld();
    const ClientUpload& stream = PeerUploadStream();
    peer::Bytes wire;
    for (auto _ : state) {
        state.PauseTiming();
        w.peer.ForgetFiles();
        state.ResumeTiming();
        const int fd = ConnectLoopback(w.peer.file_port());
        bool good = fd >= 0 && SendAll(fd, stream.head.data(), stream.head.size()) &&
                    ReadPacket(fd, wire) == 101 &&
                    SendAll(fd, stream.rest.data(), stream.rest.size()) &&
                    ReadPacket(fd, wire) == 101;
        if (fd >= 0)
            ::close(fd);
        // The finish is answered with the key only when the file arrived whole.
        FilePeerUpload::UploadFileAck ack;
        auto packet = good ? peer::decode(wire) : std::nullopt;
        if (!packet || packet->body.size() < 4 ||
            !ack.ParseFromArray(packet->body.data() + 4, static_cast<int>(packet->body.size() - 4)) ||
            ack.filekey().empty())
            state.SkipWithError("server upload failed");
    }
    Record(state);
}

// The file server alone serving the download to a client that only counts
// the bytes.
void BM_ServerDownload(benchmark::State& state) {
    World& w = TheWorld();
    w.peer.PutFile("bench-key", w.content);
    FilePeerDownload::FileTaskDownLoadRequest request;
    request.set_key("bench-key"), request.set_sid(0), request.set_type(1), request.set_ftype(0);
    request.set_fuid(0), request.set_tuid(1), request.set_beginfileindex(0);
    request.set_appid("chatclient"), request.set_hascreatesubdir(1);
    const peer::Bytes ask = FramePacket(105, 0, request.SerializeAsString());
    std::vector<uint8_t> sink(1 << 20);
    for (auto _ : state) {
        const int fd = ConnectLoopback(w.peer.file_port());
        bool good = fd >= 0 && SendAll(fd, ask.data(), ask.size());
        // The response, then packets until the file's bytes have come.
        uint64_t have = 0;
        size_t packets = 0;
        const size_t want = (kFileSize + 65535) / 65536 + 1;
        uint8_t size_field[4];
        size_t field = 0;
        uint64_t left = 0;  // bytes of the current packet still to come
        while (good && packets < want) {
            const ssize_t n = ::recv(fd, sink.data(), sink.size(), 0);
            if (n <= 0) {
                good = false;
                break;
            }
            have += static_cast<uint64_t>(n);
            for (ssize_t i = 0; i < n;) {
                if (left > 0) {
                    const uint64_t take = std::min<uint64_t>(left, static_cast<uint64_t>(n - i));
                    left -= take;
                    i += static_cast<ssize_t>(take);
                    if (left == 0)
                        ++packets;
                    continue;
                }
                size_field[field++] = sink[static_cast<size_t>(i++)];
                if (field == 4) {
                    field = 0;
                    left = ((uint32_t(size_field[0]) << 24) | (uint32_t(size_field[1]) << 16) |
                            (uint32_t(size_field[2]) << 8) | size_field[3]) - 4;
                }
            }
        }
        benchmark::DoNotOptimize(have);
        if (fd >= 0)
            ::close(fd);
        if (!good)
            state.SkipWithError("server download failed");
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

// An upload's digest bound: the engine's whole-file MD5 (finished before the head, which
// carries it) and then the file server's MD5 of the same bytes in its 256 KiB runs (it can only
// digest what has arrived), one after the other. No upload can beat it, whatever the rest
// costs: its speed is 1 / (1 / MD5 + 1 / the server's digest).
void BM_UploadDigestBound(benchmark::State& state) {
    World& w = TheWorld();
    const fs::path path = w.dir / "digest.bin";
    std::ofstream(path, std::ios::binary) << w.content;
    constexpr size_t kRun = 256 * 1024;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FileTrans::FileMD5(path.wstring()));
        EVP_MD_CTX* server = EVP_MD_CTX_new();
        EVP_DigestInit_ex(server, EVP_md5(), nullptr);
        for (size_t at = 0; at < w.content.size(); at += kRun)
            EVP_DigestUpdate(server, w.content.data() + at, std::min(kRun, w.content.size() - at));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(server, digest, &length);
        EVP_MD_CTX_free(server);
        benchmark::DoNotOptimize(digest);
    }
    Record(state);
}

BENCHMARK(BM_FileMD5)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UploadDigestBound)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RawTcpCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EngineDownload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ServerUpload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ServerDownload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Line rate of gigabit Ethernet, in MB/s: what a school's LAN carries.
constexpr double kLineRate = 120;

}  // namespace

int main(int argc, char** argv) {
    // The framework's own logger has no appenders here; its warnings are not results.
    sockloom::root_logger().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    if (vt::bench::Init("meshcore_files", &argc, argv)) {
        const auto speed = [](const char* what, const char* ours, const char* baseline) {
            vt::bench::Comparison c;
            c.what = what, c.ours = ours, c.baseline = baseline;
            c.metric = "bytes_per_second", c.metric_is_cost = false;
            return c;
        };
        for (auto [dir, engine, server] :
             {std::tuple{"upload", "^BM_EngineUpload/", "^BM_ServerUpload/"},
              std::tuple{"download", "^BM_EngineDownload/", "^BM_ServerDownload/"}}) {
            const std::string d = dir;
            auto wire = speed(("64 MiB " + d + ", speed: engine / raw TCP copy").c_str(), engine,
                              "^BM_RawTcpCopy/");
            wire.absolute_goal = kLineRate;
            vt::bench::Compare(wire);
            // The digest is computed over the whole file: a download checks it as the
            // data arrives and should stay close to it. An upload's bound is both ends'
            // digests one after the other (BM_UploadDigestBound), so against MD5 alone it
            // cannot pass about 0.5, and a faster engine brings the server alone closer:
            // its goals are on the bound instead.
            const bool up = d == "upload";
            auto digest = speed(("64 MiB " + d + ", speed: engine / whole-file MD5").c_str(),
                                engine, "^BM_FileMD5/");
            if (!up)
                digest.goal = 0.8;
            vt::bench::Compare(digest);
            if (up) {
                auto bound = speed("64 MiB upload, speed: engine / digest bound (MD5, then the "
                                   "server's MD5)",
                                   engine, "^BM_UploadDigestBound/");
                bound.goal = 0.8;
                vt::bench::Compare(bound);
            }
            auto alone = speed(("64 MiB " + d + ", speed: file server alone / engine").c_str(),
                               server, engine);
            if (!up)
                alone.goal = 3;
            vt::bench::Compare(alone);
        }
        vt::bench::Compare(speed("64 MiB whole-file MD5, speed: digest / raw TCP copy",
                                 "^BM_FileMD5/", "^BM_RawTcpCopy/"));
    }
    return vt::bench::Finish();
}
