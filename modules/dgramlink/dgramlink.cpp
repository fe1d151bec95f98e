#include "modules/dgramlink/dgramlink.h"

#include <arpa/inet.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "modules/dgramlink/diagnostics.h"
#include "platform/proc/clock.h"

namespace Vantor {
namespace {

constexpr uint16_t kDefaultConnectPort = 9999;
constexpr DWORD kPartialSendPauseMillis = 500;

std::atomic<int> receiveCount{0};

void AppendDecimal(std::string& text, long value) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end);
}

// Copies the request being built into a queue entry. Only the request's bytes are copied:
// past them both packets hold zeros, which the bytes of a longer earlier request are set back
// to.
void CopyRequest(PARAM_& to, const PARAM_& from) {
    const int32_t previous = to.length;
    to.owner = from.owner;
    to.sink = from.sink;
    to.length = from.length;
    std::memcpy(to.packet, from.packet, static_cast<size_t>(from.length));
    if (previous > from.length)
        std::memset(to.packet + from.length, 0, static_cast<size_t>(previous - from.length));
}

}  // namespace

impl::impl() {
    dgramlink::AcquireLog();
}

impl::~impl() {
    if (sock_ != nullptr)
        Stop();
    JoinWorker();
    dgramlink::ReleaseLog();
}

HRESULT impl::InternalQueryInterface(const GUID& iid, void** out) {
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_ICHAT)) {
        *out = static_cast<ICHAT*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

uint16_t impl::ConnectLocalPort() {
    const char* setting = std::getenv("VT_DGRAMLINK_LOCAL_PORT");
    if (setting == nullptr || *setting == '\0')
        return kDefaultConnectPort;
    char* end = nullptr;
    unsigned long port = std::strtoul(setting, &end, 10);
    return (*end == '\0' && port <= 65535) ? static_cast<uint16_t>(port) : kDefaultConnectPort;
}

bool impl::Probe() {
    dgramlink::ConsoleWrite("585858 \n");
    return true;
}

int32_t impl::Connect(const char* ip, uint16_t port) {
    Start(0, ConnectLocalPort(), ip, port);
    return 0;
}

int32_t impl::Close() {
    dgramlink::LogLine("...........Unit..........");
    return Stop();
}

int32_t impl::Send(IChatSink* sink, const ChatHeader* header, const uint8_t* payload,
                   int32_t length) {
    int32_t packetLength = dgramlink::BuildRequest(header != nullptr ? header->bytes : nullptr,
                                                   payload, length, staging_.packet);
    if (packetLength < 0)
        return -1;
    staging_.owner = this;
    staging_.sink = sink;
    staging_.length = packetLength;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        std::unique_ptr<PARAM_> entry;
        if (spare_.empty()) {
            entry = std::make_unique<PARAM_>();
        } else {
            entry = std::move(spare_.back());
            spare_.pop_back();
        }
        CopyRequest(*entry, staging_);
        queue_.push_back(std::move(entry));
    }
    queueCv_.notify_one();
    return 0;
}

int32_t impl::PrintReply(int32_t, int32_t) {
    dgramlink::ConsoleWrite(dgramlink::FormatReply(replyBuffer_));
    return 0;
}

int32_t impl::Start(int32_t value, uint16_t localPort, const char* ip, uint16_t remotePort) {
    startValue_ = value;
    bool running;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        running = sock_ != nullptr && !stopping_;
    }
    if (!running)
        JoinWorker();
    auto sock = std::make_unique<dgramlink::UdpSocket>();
    if (!sock->Open())
        return -2;
    // One socket and one worker per component: a second start while one runs would leak the
    // running worker, so it fails as the bind of a taken port does.
    if (!sock->Bind(localPort) || running)
        return -3;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(remotePort);
    // inet_addr would turn a bad text into the broadcast address.
    if (ip == nullptr || inet_pton(AF_INET, ip, &peer.sin_addr) != 1)
        return -4;
    sock_ = std::move(sock);
    peer_ = peer;
    stopEvent_.Clear();
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        stopping_ = false;
    }
    worker_ = std::thread(&impl::WorkerMain, this);
    return 1;
}

int32_t impl::Stop() {
    if (sock_ == nullptr)
        return -1;
    stopEvent_.Raise();
    sock_->StopReceiving();
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        stopping_ = true;
    }
    queueCv_.notify_all();
    if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id())
        return 1;  // called from a sink: the worker ends when the call returns
    JoinWorker();
    return 1;
}

void impl::JoinWorker() {
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
        worker_.join();
        sock_.reset();
    }
}

int32_t impl::SendTo(const uint8_t* data, int32_t length) {
    if (sock_ == nullptr || data == nullptr || length < 0)
        return -1;
    int32_t sent = 0;
    while (sent < length) {
        long n = sock_->SendTo(data + sent, static_cast<size_t>(length - sent), peer_);
        if (n < 0)
            return -1;
        sent += static_cast<int32_t>(n);
        if (sent < length)
            Sleep(kPartialSendPauseMillis);
    }
    return sent;
}

void impl::DropQueue() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.clear();
}

bool impl::SamePeer(const sockaddr_in& from) const {
    return from.sin_family == AF_INET && from.sin_addr.s_addr == peer_.sin_addr.s_addr &&
           from.sin_port == peer_.sin_port;
}

void impl::WorkerMain() {
    // The request in flight, taken off the queue: the host may queue more meanwhile.
    auto request = std::make_unique<PARAM_>();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            queueCv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (!stopping_) {
                // The entry of the request answered before goes back for the host's next.
                spare_.push_back(std::move(request));
                request = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (stopEvent_.IsRaised()) {
            DropQueue();
            dgramlink::LogLine("WaitForSingleObject 11111111111111");
            return;
        }
        SendTo(request->packet, request->length);
        dump_.assign("\n total len = ");
        AppendDecimal(dump_, request->length);
        dump_ += '\n';
        dgramlink::AppendHexBytes(dump_, request->packet, static_cast<size_t>(request->length));
        dump_ += '\n';
        dgramlink::ConsoleWrite(dump_);
        if (!AwaitReply(*request))
            return;
    }
}

bool impl::AwaitReply(const PARAM_& request) {
    IChatSink* sink = request.sink;
    for (;;) {
        std::memset(replyBuffer_, 0, sizeof replyBuffer_);
        sockaddr_in from{};
        bool fromKnown = false;
        long n = sock_->ReceiveFrom(replyBuffer_, sizeof replyBuffer_, &from, &fromKnown);
        int error = dgramlink::UdpSocket::LastError();
        // A stop ends the wait before anything that came with it is looked at.
        if (stopEvent_.IsRaised()) {
            DropQueue();
            dgramlink::LogLine("WaitForSingleObject 222222222222222");
            return false;
        }
        if (fromKnown && !SamePeer(from)) {
            std::memset(replyBuffer_, 0, sizeof replyBuffer_);
            continue;
        }
        if (n < 0) {
            // A datagram cut short by the buffer is not a reply; do not leave half of it.
            std::memset(replyBuffer_, 0, sizeof replyBuffer_);
            if (error == dgramlink::WSAEWOULDBLOCK || error == dgramlink::WSAEINTR)
                continue;
            if (error == dgramlink::WSAEBADF || error == dgramlink::WSAEINVAL) {
                // The socket itself is unusable: the wait has failed, and the request is
                // given up rather than received from again at once, for ever.
                if (sink != nullptr)
                    sink->OnError(error, "SOCKET_ERROR1");
                return true;
            }
            if (sink != nullptr)
                sink->OnError(error, "SOCKET_ERROR2");
            continue;
        }
        int count = ++receiveCount;
        dump_.assign("\n **count =");
        AppendDecimal(dump_, count);
        dump_ += " ,recvLen =";
        AppendDecimal(dump_, n);
        dump_ += '\n';
        dgramlink::AppendHexBytes(dump_, replyBuffer_, static_cast<size_t>(n));
        dump_ += '\n';
        dgramlink::ConsoleWrite(dump_);
        if (n == 0) {
            if (sink != nullptr)
                sink->OnError(0, "RECV_LEN = 0");
            continue;
        }
        // A reply ends the request with or without a sink; otherwise every later request
        // would wait behind it for good.
        if (sink != nullptr) {
            const int32_t payloadLength = request.length - 54;
            payloadCopy_.assign(request.packet + dgramlink::kHeaderSize,
                                request.packet + dgramlink::kHeaderSize + payloadLength);
            sink->OnReply(request.packet, payloadCopy_.empty() ? nullptr : payloadCopy_.data(),
                          payloadLength);
        }
        return true;
    }
}

}  // namespace Vantor
