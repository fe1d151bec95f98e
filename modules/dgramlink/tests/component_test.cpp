// The component against a loopback UDP peer that checks each request and answers from its
// own socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "modules/dgramlink/dgramlink.h"
#include "modules/dgramlink/diagnostics.h"
#include "platform/core/text.h"
#include "public/base/md5.h"
#include "testing/main/component_export.h"
#include "testing/main/loopback_socket.h"

namespace {

using Bytes = std::vector<uint8_t>;
// A bound for waits that only end this way when the code under test is broken.
constexpr int kHangGuardMillis = 60000;

class UdpPeer {
public:
    // LoopbackSocket stores the bound port in port_, which tests pass to the component as the
    // remote port.
    UdpPeer() { fd_ = vt::testing::LoopbackSocket(SOCK_DGRAM, port_); }
    ~UdpPeer() { close(fd_); }
    uint16_t port() const { return port_; }
    const sockaddr_in& lastSender() const { return sender_; }

    // The next datagram, or an empty vector (with a failure) when none comes.
    Bytes Receive() {
        pollfd p{fd_, POLLIN, 0};
        // The wait is bounded by the hang guard, and a miss is a non-fatal failure, so the test
        // goes on with an empty result.
        if (poll(&p, 1, kHangGuardMillis) != 1) {
            ADD_FAILURE() << "no datagram";
            return {};
        }
        Bytes data(8192);
        socklen_t len = sizeof sender_;
        // recvfrom fills sender_, which Reply answers and lastSender exposes as the component's
        // own address.
        ssize_t n =
            recvfrom(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sender_), &len);
        // A failed receive gives an empty vector rather than a negative size.
        data.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return data;
    }
    bool HasPending() {
        pollfd p{fd_, POLLIN, 0};
        // A zero time-out only looks at what is already queued, without waiting.
        return poll(&p, 1, 0) == 1;
    }
    void Reply(const Bytes& data) { SendTo(sender_, data); }
    void SendTo(const sockaddr_in& to, const Bytes& data) {
        sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    int fd_;
    uint16_t port_ = 0;
    sockaddr_in sender_{};
};

// Bytes are 1..22 so each copied header byte is recognizable; proto is written big-endian into
// 16..19, so 0x1013 gives 00 00 10 13 there.
Bytes Header(uint32_t proto) {
    Bytes h(22);
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = static_cast<uint8_t>(i + 1);
    h[16] = static_cast<uint8_t>(proto >> 24);
    h[17] = static_cast<uint8_t>(proto >> 16);
    h[18] = static_cast<uint8_t>(proto >> 8);
    h[19] = static_cast<uint8_t>(proto);
    return h;
}

// 60 bytes of 0x11 with the signed result code at offset 22; size must exceed 22.
Bytes ReplyWithCode(int8_t code, size_t size = 60) {
    Bytes r(size, 0x11);
    r[22] = static_cast<uint8_t>(code);
    return r;
}

// The peer's side of the format check, independent of the component's builder.
void ExpectWellFormed(const Bytes& request, const Bytes& payload) {
    // Layout: 22 header bytes, n payload bytes, then 32 hex characters of the MD5 of the first
    // 22+n bytes. For n=5 that is 59 bytes of header and payload plus 32 = 91, with 27 in bytes
    // 3-4 and 5 in bytes 20-21.
    const size_t n = payload.size();
    ASSERT_EQ(request.size(), 54 + n);
    EXPECT_EQ((request[3] << 8) | request[4], static_cast<int>(22 + n));
    EXPECT_EQ((request[20] << 8) | request[21], static_cast<int>(n));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), request.begin() + 22));
    Vantor::Md5Context md5;
    Vantor::Md5Update(md5, request.data(), static_cast<unsigned>(22 + n));
    EXPECT_EQ(std::string(request.begin() + 22 + static_cast<long>(n), request.end()),
              Vantor::Md5HexDigest(md5));
}

// Records every sink call under a mutex, since calls come from the component's worker while the
// test thread waits on them.
class RecordingSink : public Vantor::IChatSink {
public:
    explicit RecordingSink(Vantor::ICHAT* chat) : chat_(chat) {}
    struct Event {
        std::string kind;  // "reply" or the error text
        int32_t code = 0;
        Bytes request, payload, replySeen;
    };
    void OnError(int32_t code, const char* text) override { Record({text, code, {}, {}, {}}); }
    void OnReply(const uint8_t* request, uint8_t* payload, int32_t length) override {
        Event e{"reply", length, {}, {}, {}};
        // The request is 54+length bytes, the full datagram as sent.
        e.request.assign(request, request + 54 + length);
        if (length > 0)
            e.payload.assign(payload, payload + length);
        // The reply buffer is copied inside the callback because the worker overwrites it on its
        // next receive.
        e.replySeen.assign(chat_->GetReplyBuffer(), chat_->GetReplyBuffer() + 64);
        Record(std::move(e));
    }
    // Waits until `count` events have come (bounded by the hang guard).
    std::vector<Event> WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // After the guard expires it returns whatever has arrived, and callers assert the count.
        cv_.wait_for(lock, std::chrono::milliseconds(kHangGuardMillis),
                     [&] { return events_.size() >= count; });
        return events_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }

private:
    void Record(Event e) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(e));
        }
        // Notifying after the lock is released lets a woken waiter take the mutex at once.
        cv_.notify_all();
    }
    Vantor::ICHAT* chat_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

class DgramComponent : public ::testing::Test {
protected:
    void SetUp() override {
        // The capture is installed before the component exists, so everything it prints lands in
        // console_.
        previousSink_ = dgramlink::SetConsoleSink([this](std::string_view text) {
            std::lock_guard<std::mutex> lock(consoleMutex_);
            console_.append(text);
        });
        chat_ = new Vantor::ComObject<Vantor::impl>();
    }
    void TearDown() override {
        // Close runs even for a component never started, and its result is ignored; the previous
        // capture is restored last.
        chat_->Close();
        chat_->Release();
        dgramlink::SetConsoleSink(previousSink_);
    }
    // Local port 0 lets the system choose one, so parallel runs do not collide.
    int32_t StartAt(const UdpPeer& peer) { return chat_->Start(7, 0, "127.0.0.1", peer.port()); }
    int32_t Send(Vantor::IChatSink* sink, const Bytes& header, const Bytes& payload) {
        return chat_->Send(sink, reinterpret_cast<const Vantor::ChatHeader*>(header.data()),
                           payload.data(), static_cast<int32_t>(payload.size()));
    }
    std::string Console() {
        std::lock_guard<std::mutex> lock(consoleMutex_);
        return console_;
    }

    Vantor::ComObject<Vantor::impl>* chat_ = nullptr;
    std::function<void(std::string_view)> previousSink_;
    std::mutex consoleMutex_;
    std::string console_;
};

TEST_F(DgramComponent, RequestAndReplyReachTheSink) {
    UdpPeer peer;
    RecordingSink sink(chat_);
    const Bytes payload = {'h', 'e', 'l', 'l', 'o'};
    // A request sent before Start stays queued and goes out once the worker runs.
    ASSERT_EQ(Send(&sink, Header(0x1013), payload), 0);
    ASSERT_EQ(StartAt(peer), 1);

    Bytes request = peer.Receive();
    ExpectWellFormed(request, payload);
    // The first three bytes are header bytes 1, 2, 3, copied unchanged.
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 3), Bytes({1, 2, 3}));
    Bytes reply = ReplyWithCode(0);
    peer.Reply(reply);

    auto events = sink.WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "reply");
    // For a reply, code carries the payload length: 5 for "hello".
    EXPECT_EQ(events[0].code, 5);
    EXPECT_EQ(events[0].request, request);
    EXPECT_EQ(events[0].payload, payload);
    EXPECT_EQ(Bytes(events[0].replySeen.begin(), events[0].replySeen.begin() + 60), reply);
    // The reply was 60 bytes, so byte 60 is zero only if the buffer was cleared before the
    // receive.
    EXPECT_EQ(events[0].replySeen[60], 0) << "the buffer is zeroed before each receive";

    std::string console = Console();
    // The console shows the 59 bytes of header and payload in hex, and the 60-byte reply with its
    // received length.
    EXPECT_NE(console.find("\n total len = 59\n" + dgramlink::HexBytes(request.data(), 59) + "\n"),
              std::string::npos);
    EXPECT_NE(console.find(" ,recvLen =60\n" + dgramlink::HexBytes(reply.data(), 60) + "\n"),
              std::string::npos);
}

TEST_F(DgramComponent, ReplyFromAnotherSocketIsDropped) {
    UdpPeer peer;
    RecordingSink sink(chat_);
    ASSERT_EQ(Send(&sink, Header(1), {9}), 0);
    ASSERT_EQ(StartAt(peer), 1);
    peer.Receive();

    UdpPeer stranger;
    // The stranger aims at the component's own address but from a different socket, so its
    // datagram is not taken as the reply.
    stranger.SendTo(peer.lastSender(), ReplyWithCode(5));
    Bytes real = ReplyWithCode(2);
    // The stranger's datagram was sent first, so it is handled (and dropped) first.
    peer.Reply(real);
    auto events = sink.WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "reply");
    // Byte 22 is 2, the real reply's code, not the stranger's 5.
    EXPECT_EQ(events[0].replySeen[22], 2);
}

TEST_F(DgramComponent, EmptyAndOversizeDatagramsAreReportedAndTheWaitGoesOn) {
    UdpPeer peer;
    RecordingSink sink(chat_);
    ASSERT_EQ(Send(&sink, Header(1), {}), 0);
    ASSERT_EQ(StartAt(peer), 1);
    ExpectWellFormed(peer.Receive(), {});
    // An empty datagram, then 5000 bytes (more than the 4096-byte receive buffer), then a valid
    // reply: the first two are reported as errors and the request stays open until the third.
    peer.Reply({});
    peer.Reply(Bytes(5000, 0x22));
    peer.Reply(ReplyWithCode(0));
    auto events = sink.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, "RECV_LEN = 0");
    EXPECT_EQ(events[0].code, 0);
    EXPECT_EQ(events[1].kind, "SOCKET_ERROR2");
    EXPECT_EQ(events[1].code, dgramlink::WSAEMSGSIZE);
    EXPECT_EQ(events[2].kind, "reply");
    EXPECT_EQ(events[2].code, 0);
    // A 0x11 at byte 0 shows the valid reply fully replaced what the oversize datagram left.
    EXPECT_EQ(events[2].replySeen[0], 0x11) << "nothing of the cut datagram is left";
}

TEST_F(DgramComponent, OneRequestInFlightAndARequestWithoutSinkIsFinishedByItsReply) {
    UdpPeer peer;
    RecordingSink sink(chat_);
    // A request without a sink is still sent and waits for its reply, which ends it with no event.
    ASSERT_EQ(Send(nullptr, Header(1), {1}), 0);
    ASSERT_EQ(Send(&sink, Header(2), {2, 2}), 0);
    ASSERT_EQ(StartAt(peer), 1);

    Bytes first = peer.Receive();
    ExpectWellFormed(first, {1});
    // Nothing else is queued at the peer, so only one request is in flight at a time.
    EXPECT_FALSE(peer.HasPending()) << "the second request went out before the first was answered";
    peer.Reply(ReplyWithCode(0));
    Bytes second = peer.Receive();
    ExpectWellFormed(second, {2, 2});
    peer.Reply(ReplyWithCode(1));
    auto events = sink.WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].request, second);
}

TEST_F(DgramComponent, OversizeOrNegativePayloadIsRefusedAndNothingQueued) {
    UdpPeer peer;
    // One byte past kMaxPayload is refused, as is a negative length of -5; exactly kMaxPayload is
    // accepted and sent.
    Bytes big(dgramlink::kMaxPayload + 1, 1);
    EXPECT_EQ(Send(nullptr, Header(1), big), -1);
    EXPECT_EQ(chat_->Send(nullptr, reinterpret_cast<const Vantor::ChatHeader*>(Header(1).data()),
                          big.data(), -5),
              -1);
    Bytes largest(dgramlink::kMaxPayload, 3);
    EXPECT_EQ(Send(nullptr, Header(1), largest), 0);
    ASSERT_EQ(StartAt(peer), 1);
    ExpectWellFormed(peer.Receive(), largest);
}

TEST_F(DgramComponent, StopEndsAWaitThatGetsNoReply) {
    char folder[] = "/tmp/dgramlink-log-XXXXXX";
    // mkdtemp replaces the X's with a unique name, so the log file cannot clash with other runs.
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string logPath = std::string(folder) + "/mirodel.log";
    // The log belongs to the components alive: a fresh one opens the new path.
    chat_->Release();
    setenv("VT_DGRAMLINK_LOG", logPath.c_str(), 1);
    chat_ = new Vantor::ComObject<Vantor::impl>();

    UdpPeer peer;
    RecordingSink sink(chat_);
    ASSERT_EQ(Send(&sink, Header(1), {1}), 0);
    ASSERT_EQ(Send(&sink, Header(1), {2}), 0);
    ASSERT_EQ(StartAt(peer), 1);
    peer.Receive();
    // Close ends a worker waiting for a reply that never comes and returns 1; no sink call
    // happens, and Stop then reports -1.
    EXPECT_EQ(chat_->Close(), 1);
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(chat_->Stop(), -1) << "nothing runs any more";
    unsetenv("VT_DGRAMLINK_LOG");

    // Releasing the component drops its log holder before the file is read; a new component is
    // created so TearDown has one to close.
    chat_->Release();
    chat_ = new Vantor::ComObject<Vantor::impl>();
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // "yyyy-mm-dd hh:mm:ss " before each message.
    EXPECT_NE(log.find(" ...........Unit..........\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" WaitForSingleObject 222222222222222\n"), std::string::npos) << log;
    // The "yyyy-mm-dd hh:mm:ss " stamp puts '-' at index 4 and a blank at index 19 of the first
    // line.
    ASSERT_GE(log.size(), 20u);
    EXPECT_EQ(log[4], '-');
    EXPECT_EQ(log[19], ' ');
    std::remove(logPath.c_str());
    rmdir(folder);
}

TEST_F(DgramComponent, StartAfterStopWorksAgain) {
    UdpPeer peer;
    RecordingSink sink(chat_);
    ASSERT_EQ(StartAt(peer), 1);
    EXPECT_EQ(chat_->Stop(), 1);
    // A second Start after Stop must bind and run again, and the request sent afterwards is
    // answered normally.
    ASSERT_EQ(StartAt(peer), 1);
    ASSERT_EQ(Send(&sink, Header(1), {4}), 0);
    peer.Receive();
    peer.Reply(ReplyWithCode(0));
    EXPECT_EQ(sink.WaitFor(1).size(), 1u);
}

TEST_F(DgramComponent, StartRefusals) {
    UdpPeer peer;
    EXPECT_EQ(chat_->Stop(), -1);
    EXPECT_EQ(chat_->Start(0, 0, "300.1.1.1", peer.port()), -4);
    EXPECT_EQ(chat_->Start(0, 0, "127.0.0.1", peer.port()), 1);
    // The second Start returns -3, the code shared by a failed bind and an already running worker.
    EXPECT_EQ(chat_->Start(0, 0, "127.0.0.1", peer.port()), -3) << "a worker already runs";
}

TEST_F(DgramComponent, ConnectBindsTheConfiguredPortOnce) {
    // A free port for the setting: the fixed default would collide with other runs.
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    // Binding a zeroed address lets the system choose a free port, which is read back, released
    // and handed to the component through VT_DGRAMLINK_LOCAL_PORT.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t localPort = ntohs(a.sin_port);
    close(probe);
    setenv("VT_DGRAMLINK_LOCAL_PORT", std::to_string(localPort).c_str(), 1);

    UdpPeer peer;
    RecordingSink sink(chat_);
    // Connect may be called twice; Start on the same local port then returns -3.
    EXPECT_EQ(chat_->Connect("127.0.0.1", peer.port()), 0);
    EXPECT_EQ(chat_->Connect("127.0.0.1", peer.port()), 0);
    EXPECT_EQ(chat_->Start(0, localPort, "127.0.0.1", peer.port()), -3);
    unsetenv("VT_DGRAMLINK_LOCAL_PORT");

    ASSERT_EQ(Send(&sink, Header(1), {5}), 0);
    peer.Receive();
    // The request leaves from the configured local port, so Connect bound it.
    EXPECT_EQ(ntohs(peer.lastSender().sin_port), localPort);
    peer.Reply(ReplyWithCode(0));
    EXPECT_EQ(sink.WaitFor(1).size(), 1u);
}

TEST_F(DgramComponent, LastReleaseOfARunningComponentJoinsItsWorker) {
    UdpPeer peer;
    RecordingSink sink(chat_);
    ASSERT_EQ(Send(&sink, Header(1), {1}), 0);
    ASSERT_EQ(StartAt(peer), 1);
    peer.Receive();
    // The last Release must end and join a worker that is blocked in its reply wait.
    chat_->Release();  // no Close: the worker is inside its reply wait
    chat_ = new Vantor::ComObject<Vantor::impl>();
    // The released component made no sink call.
    EXPECT_EQ(sink.Count(), 0u);
}

// A host that closes from inside its sink: the worker cannot join itself, so it is told to
// end and joined afterwards.
TEST_F(DgramComponent, CloseFromInsideTheSink) {
    struct ClosingSink : RecordingSink {
        using RecordingSink::RecordingSink;
        void OnReply(const uint8_t* request, uint8_t* payload, int32_t length) override {
            // Close runs on the worker itself, which cannot join itself; the test expects 1 and a
            // later Start to do the join.
            closeResult = chat->Close();
            RecordingSink::OnReply(request, payload, length);
        }
        Vantor::ICHAT* chat = nullptr;
        int32_t closeResult = 0;
    };
    UdpPeer peer;
    ClosingSink sink(chat_);
    // chat is set after construction because the inherited constructor only takes the recording
    // pointer.
    sink.chat = chat_;
    ASSERT_EQ(Send(&sink, Header(1), {1}), 0);
    ASSERT_EQ(Send(&sink, Header(1), {2}), 0);
    ASSERT_EQ(StartAt(peer), 1);
    peer.Receive();
    peer.Reply(ReplyWithCode(0));
    ASSERT_EQ(sink.WaitFor(1).size(), 1u);
    EXPECT_EQ(sink.closeResult, 1);
    ASSERT_EQ(StartAt(peer), 1) << "the ended worker is joined by the next start";
    EXPECT_EQ(chat_->Stop(), 1);
    // A single event: the second queued request produced no sink call after the Close.
    EXPECT_EQ(sink.Count(), 1u);
}

TEST_F(DgramComponent, ProbeAndPrintReplyWriteToTheConsole) {
    EXPECT_TRUE(chat_->Probe());
    // The result code at byte 22 is set directly in the reply buffer before it is printed.
    chat_->GetReplyBuffer()[22] = 4;
    EXPECT_EQ(chat_->PrintReply(0, 0), 0);
    // The console must hold exactly "585858 \n" followed by FormatReply of the same buffer.
    EXPECT_EQ(Console(), "585858 \n" + dgramlink::FormatReply(chat_->GetReplyBuffer()));
}

TEST(DgramLibrary, ExportServesOnlyItsInterface) {
    auto create = vt::testing::ComponentExport(vt::Utf8ToWideString(DGRAMLINK_LIBRARY_PATH));
    ASSERT_NE(create, nullptr);
    // A sentinel pointer shows whether a refused creation wrote to out.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(create(IID_IComponent, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    ASSERT_EQ(create(IID_ICHAT, &out), S_OK);
    auto* chat = static_cast<Vantor::ICHAT*>(out);
    void* other = nullptr;
    EXPECT_EQ(chat->QueryInterface(IID_IComponent, &other), E_NOINTERFACE);
    EXPECT_EQ(chat->QueryInterface(IID_IVantorUnknown, &other), S_OK);
    EXPECT_EQ(other, out);
    // Creation and QueryInterface each hold one reference, so the counts fall 1 then 0.
    EXPECT_EQ(chat->Release(), 1u);
    EXPECT_EQ(chat->Release(), 0u);
}

}  // namespace
