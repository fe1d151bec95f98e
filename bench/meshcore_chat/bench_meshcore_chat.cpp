#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "bench/common/rounds.h"
#include "meshcore/service/SnaporaIM/im_parser.h"
#include "meshcore/service/net_mgr.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/tests/peer.h"
#include "testing/chatpeer/chat_peer.h"
#include "testing/hostwindow/host_window.h"

namespace {

using namespace Vantor::Network;
using Clock = std::chrono::steady_clock;

// One chat client, connected and logged in, for the whole run.
struct Session {
    Session() {
        void* out = nullptr;
        CreateNetMgr(IID_INetMgr, &out);
        mgr = static_cast<INetMgr*>(out);
        mgr->StartNet();
        chat = mgr->GetIMParser();
        // The client opens its log beside its file folder; a benchmark logs
        // nowhere, so that file lives in a folder of its own, removed at the end.
        char folder_template[] = "/tmp/bench_chat_XXXXXX";
        folder = ::mkdtemp(folder_template) ? folder_template : "/tmp";
        chat->Init(host.hwnd(), L"127.0.0.1", peer.port_text(), L"127.0.0.1", L"9", 42, 1,
                   std::wstring(folder.begin(), folder.end()) + L"\\files", 0, 1);
        sockloom::root_logger().removeAllAppenders();
        host.WaitFor(IM_MSG_CONNECT);
        chat->Login(1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        host.WaitFor(IM_MSG_LOGIN);
    }
    ~Session() {
        if (folder != "/tmp")
            std::filesystem::remove_all(folder);
    }
    std::string folder;
    chatpeer::ChatPeer peer;
    vt::testing::HostWindow host;
    INetMgr* mgr = nullptr;
    IIMParser* chat = nullptr;
};

std::unique_ptr<Session> g_session;

Session& TheSession() {
    if (!g_session)
        g_session = std::make_unique<Session>();
    return *g_session;
}

void SendAndWait(Session& s, int count) {
    s.host.Clear();
    std::vector<int64_t> sns;
    for (int i = 0; i < count; ++i)
        sns.push_back(s.chat->SendIM(s.host.hwnd(), {5}, 1, 0, L"bench text", 0, 0, 0));
    const auto last = static_cast<WPARAM>(static_cast<uint32_t>(sns.back()));
    s.host.WaitFor(
        IM_MSG_SEND_OK, [&](auto& r) { return r.wparam == last; }, std::chrono::seconds(60));
}

void BM_SendToResult(benchmark::State& state) {
    auto& s = TheSession();
    for (auto _ : state)
        SendAndWait(s, 1);
    // Each answer waits on average half a pace interval before it is taken.
    state.counters["pace_ms"] = IMParser::kParseIntervalMs;
}
BENCHMARK(BM_SendToResult)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_Burst200(benchmark::State& state) {
    auto& s = TheSession();
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        SendAndWait(s, 200);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // The parse thread takes one packet per interval: 200 answers cannot be
    // processed faster than 200 intervals.
    const double paced = 200 * IMParser::kParseIntervalMs / 1000.0 * state.iterations();
    state.counters["pace_share"] = paced / seconds;
}
BENCHMARK(BM_Burst200)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Baseline: the same request and answer over a plain socket, no client.
void BM_RawRoundTrip(benchmark::State& state) {
    chatpeer::ChatPeer peer;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(peer.port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ChatPeerWire::SendMessageReq req;
    auto* head = req.mutable_head();
    head->set_dwuserid(42), head->set_ctermtype(ChatPeerWire::TermType_PC);
    head->set_dwsessionid(1), head->set_ddwrndnum(1), head->set_csubcommand(1);
    auto* rec = req.mutable_body()->mutable_record();
    rec->set_dwqunid(0), rec->set_cquntype(0), rec->set_cmsgtype(1), rec->set_ccontenttype(0);
    rec->set_messagecontent("x"), rec->set_contentversion(1);
    const std::string body = req.SerializeAsString();
    peer::Packet p;
    p.pkg_cmd = 2002;
    p.ver = 1;
    p.body.assign(body.begin(), body.end());
    const auto wire = peer::encode(p);
    uint8_t buf[4096];
    for (auto _ : state) {
        ::send(fd, wire.data(), wire.size(), 0);
        size_t have = 0, need = 21;
        while (have < need) {
            ssize_t n = ::recv(fd, buf + have, sizeof(buf) - have, 0);
            if (n <= 0)
                break;
            have += static_cast<size_t>(n);
            if (have >= 4)
                need = (uint32_t(buf[0]) << 24) | (uint32_t(buf[1]) << 16) |
                       (uint32_t(buf[2]) << 8) | buf[3];
        }
    }
    ::close(fd);
}
BENCHMARK(BM_RawRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The framework's own logger has no appenders here; its warnings are not results.
    sockloom::root_logger().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    if (vt::bench::Init("meshcore_chat", &argc, argv)) {
        using vt::bench::Ratio;
        vt::bench::Comparison one;
        one.what = "send-to-result, time: chat client / 50 ms parse pace";
        one.ours = "^BM_SendToResult/", one.ratio = Ratio::Cost;
        one.reference = IMParser::kParseIntervalMs / 1000.0, one.goal = 1.1;
        vt::bench::Compare(one);
        vt::bench::Comparison burst;
        burst.what = "200-message burst, time: chat client / 200 parse paces";
        burst.ours = "^BM_Burst200/", burst.ratio = Ratio::Cost;
        burst.reference = 200 * IMParser::kParseIntervalMs / 1000.0;
        burst.rounds = 3;  // ten seconds a run, and paced: it hardly varies
        vt::bench::Compare(burst);
    }
    const int status = vt::bench::Finish();
    // The client and the framework end before the peer and the window do.
    ReleaseNetKeepProtobuf();
    g_session.reset();
    return status;
}
