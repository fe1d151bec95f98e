/*
 * Runs a fake chat server on a loopback TCP port for tests. A background thread accepts one
 * connection at a time and reads framed packets, decoding them with peer::decode. It records each
 * non-control request with its head fields and connection number. It answers commands 1000, 1006,
 * 2002 and 3100 from canned results that tests set beforehand. One mutex guards all state shared
 * with the test thread, and a condition variable wakes the Wait helpers whenever a connection
 * opens or closes or a packet is recorded. A Fault setting makes the peer drop the connection,
 * stay silent, or alter the bodies or checksums it sends.
 */
#include "testing/chatpeer/chat_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "meshcore/sockloom/tests/peer.h"
#include "testing/chatpeer/chatpeer_content.pb.h"
#include "testing/main/loopback_socket.h"

namespace chatpeer {

namespace {

constexpr uint16_t kSession = 7;

// Polls in 20 ms slices and rechecks stop under mu between them, so the destructor can end a
// blocked read within about 20 ms. It returns false on stop, poll error, peer close or recv error,
// leaving out partly filled.
bool ReadExact(int fd, uint8_t* out, size_t n, const bool& stop, std::mutex& mu) {
    size_t have = 0;
    while (have < n) {
        {
            std::lock_guard<std::mutex> lock(mu);
            if (stop)
                return false;
        }
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 20);
        if (r < 0)
            return false;
        if (r == 0)
            continue;
        ssize_t got = ::recv(fd, out + have, n - have, 0);
        if (got <= 0)
            return false;
        have += static_cast<size_t>(got);
    }
    return true;
}

uint32_t Get32(const uint8_t* p) {
    // Big-endian: the bytes 00 00 00 15 give 21.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Reads the head of any chat request: every top-level message has it as field 1.
bool ReadHead(const std::string& body, ChatPeerWire::CommonHead& head) {
    ChatPeerWire::CommonAck probe;  // field 1 is the head in every message
    // Partial parsing accepts bodies that lack required fields of the probe type.
    probe.ParsePartialFromString(body);
    if (!probe.has_head())
        return false;
    head = probe.head();
    return true;
}

}  // namespace

ChatPeer::ChatPeer() {
    // The listening socket exists before the thread starts, so Run never polls an unset
    // listen_fd_.
    listen_fd_ = vt::testing::LoopbackSocket(SOCK_STREAM, port_, 8);
    thread_ = std::thread([this] { Run(); });
}

ChatPeer::~ChatPeer() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Set under mu_ because Run and ReadExact read stop_ under the same lock.
        stop_ = true;
    }
    cv_.notify_all();
    // Joining first keeps Run from polling the listening socket after it is closed.
    thread_.join();
    ::close(listen_fd_);
}

void ChatPeer::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stop_)
                return;
        }
        pollfd p{listen_fd_, POLLIN, 0};
        // A 20 ms poll lets Run notice a stop even when no client ever connects.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Publishing the fd lets WriteBody and DropConnection reach this client. connections_
            // numbers accepted connections from 1.
            conn_fd_ = fd;
            closed_ = false;
            ++connections_;
        }
        cv_.notify_all();
        Serve(fd);
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Clears conn_fd_ only if it still names this connection.
            if (conn_fd_ == fd)
                conn_fd_ = -1;
            closed_ = true;
        }
        ::close(fd);
        cv_.notify_all();
    }
}

void ChatPeer::Serve(int fd) {
    for (;;) {
        // Every packet begins with a 21-byte header whose first four bytes hold the whole packet
        // size, header included.
        peer::Bytes wire(21);
        if (!ReadExact(fd, wire.data(), 21, stop_, mu_))
            return;
        const uint32_t size = Get32(wire.data());
        // A size below the header or above 16 MiB ends the connection instead of being read.
        if (size < 21 || size > (1u << 24))
            return;
        wire.resize(size);
        if (size > 21 && !ReadExact(fd, wire.data() + 21, size - 21, stop_, mu_))
            return;
        auto packet = peer::decode(wire);
        if (!packet)
            return;
        // Control packets: the open notice and keep-alives.
        if (packet->pkg_cmd == 1 || packet->pkg_cmd == 3)
            continue;
        Received r;
        r.cmd = packet->pkg_cmd;
        r.crypto_type = packet->crypto_type;
        r.body.assign(packet->body.begin(), packet->body.end());
        ChatPeerWire::CommonHead head;
        if (ReadHead(r.body, head)) {
            // sn, has_sub and sub keep their defaults when the body has no head.
            r.sn = head.ddwrndnum();
            r.has_sub = head.has_csubcommand();
            r.sub = head.csubcommand();
        }
        Fault fault;
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Tagged with the connection it arrived on, so tests can tell packets before and after
            // a reconnect apart.
            r.connection = connections_;
            packets_.push_back(r);
            // Read under the same lock as the recording, so a SetFault made before this point
            // applies to this packet.
            fault = fault_;
        }
        cv_.notify_all();
        // drop records the packet and then ends the connection unanswered. silence records it and
        // keeps reading.
        if (fault == Fault::drop)
            return;
        if (fault != Fault::silence)
            Answer(r, r.body);
    }
}

void ChatPeer::Answer(const Received& request, const std::string& raw_body) {
    ChatPeerWire::CommonHead in;
    ReadHead(raw_body, in);
    // Echoes the request's user, session and random number with a PC term type; sub 0 leaves the
    // subcommand unset.
    auto head = [&](int sub) {
        ChatPeerWire::CommonHead h;
        h.set_dwuserid(in.dwuserid());
        h.set_ctermtype(ChatPeerWire::TermType_PC);
        h.set_dwsessionid(in.dwsessionid());
        h.set_ddwrndnum(in.ddwrndnum());
        if (sub)
            h.set_csubcommand(sub);
        return h;
    };
    // Held while canned results are copied into the reply, and released before WriteMessage, which
    // takes mu_ itself.
    std::unique_lock<std::mutex> lock(mu_);
    switch (request.cmd) {
        case 1000: {
            ChatPeerWire::UserAck ack;
            *ack.mutable_head() = head(request.sub);
            int result = 0;
            // Only subcommand 1 carries login_result_; every other subcommand reports 0.
            if (request.sub == 1)
                result = login_result_;
            ack.mutable_commonack()->set_cresult(result);
            // Subcommand 3 also returns the current status list.
            if (request.sub == 3) {
                ChatPeerWire::UserReq req;
                req.ParseFromString(raw_body);
                auto* body = ack.mutable_useronlinetestack();
                for (const auto& st : statuses_)
                    *body->add_userstatus() = st;
            }
            lock.unlock();
            WriteMessage(1001, ack);
            break;
        }
        case 1006: {
            ChatPeerWire::UserRecommandAck ack;
            *ack.mutable_head() = head(1);
            ack.mutable_body()->set_cresult(recommend_result_);
            for (const auto& m : members_)
                *ack.mutable_body()->add_members() = m;
            lock.unlock();
            WriteMessage(1007, ack);
            break;
        }
        case 2002: {
            ChatPeerWire::SendMessageAck ack;
            *ack.mutable_head() = head(1);
            ack.mutable_body()->set_cresult(send_result_);
            // Message ids run srv-1, srv-2 and so on, counted across all connections.
            ack.mutable_body()->set_strmsgid("srv-" + std::to_string(++msg_counter_));
            lock.unlock();
            WriteMessage(2003, ack);
            break;
        }
        case 3100: {
            ChatPeerWire::OfflineMessageReq batch;
            *batch.mutable_head() = head(1);
            batch.mutable_body();  // required, also when empty
            for (const auto& record : offline_)
                *batch.mutable_body()->add_records() = record;
            // Records go out once; a later 3100 gets an empty batch.
            offline_.clear();
            // Copied under the lock, because SetOffline may change it from the test thread.
            const uint32_t cmd = offline_cmd_;
            lock.unlock();
            WriteMessage(cmd, batch);
            break;
        }
        default:
            break;
    }
}

bool ChatPeer::WriteMessage(uint32_t cmd, const google::protobuf::Message& message) {
    std::string body = message.SerializePartialAsString();
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (fault_ == Fault::bad_body)
            body = std::string("\xff\xff\xff", 3);
    }
    return WriteBody(cmd, body);
}

bool ChatPeer::WriteBody(uint32_t cmd, const std::string& body) {
    // Holding mu_ for the whole send keeps conn_fd_ from changing mid-write and keeps replies and
    // pushes from interleaving their bytes.
    std::lock_guard<std::mutex> lock(mu_);
    if (conn_fd_ < 0)
        return false;
    peer::Packet p;
    p.crypto_type = 0;
    p.pkg_cmd = cmd;
    p.ver = 1;
    p.session = kSession;
    // pkg_rnd counts up from 1 across every packet the peer sends.
    p.pkg_rnd = ++rnd_;
    p.body.assign(body.begin(), body.end());
    auto wire = peer::encode(p, peer::kDefaultKey, fault_ == Fault::bad_checksum ? 1 : 0);
    size_t sent = 0;
    while (sent < wire.size()) {
        // MSG_NOSIGNAL stops a closed client from raising SIGPIPE. Short sends resume until every
        // byte is out.
        ssize_t n = ::send(conn_fd_, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool ChatPeer::Push(uint32_t cmd, ChatPeerWire::CommonHead* head,
                    const google::protobuf::Message& message) {
    // Fills unset head fields with zero ids and a PC term type. The change reaches the wire only
    // if head points into message.
    if (head) {
        if (!head->has_dwuserid())
            head->set_dwuserid(0);
        if (!head->has_ctermtype())
            head->set_ctermtype(ChatPeerWire::TermType_PC);
        if (!head->has_dwsessionid())
            head->set_dwsessionid(0);
        if (!head->has_ddwrndnum())
            head->set_ddwrndnum(0);
    }
    return WriteMessage(cmd, message);
}

bool ChatPeer::PushRaw(uint32_t cmd, const std::string& body) {
    return WriteBody(cmd, body);
}

void ChatPeer::DropConnection() {
    std::lock_guard<std::mutex> lock(mu_);
    // Uses shutdown rather than close, so Serve's pending read fails and Run closes the descriptor
    // itself.
    if (conn_fd_ >= 0)
        ::shutdown(conn_fd_, SHUT_RDWR);
}

void ChatPeer::SetLoginResult(int result) {
    std::lock_guard<std::mutex> lock(mu_);
    login_result_ = result;
}

void ChatPeer::SetSendResult(int result) {
    std::lock_guard<std::mutex> lock(mu_);
    send_result_ = result;
}

void ChatPeer::SetRecommend(int result, std::vector<ChatPeerWire::UserRecommandMember> members) {
    std::lock_guard<std::mutex> lock(mu_);
    recommend_result_ = result;
    members_ = std::move(members);
}

void ChatPeer::SetOnlineStatus(std::vector<ChatPeerWire::UserOnlineStatus> statuses) {
    std::lock_guard<std::mutex> lock(mu_);
    statuses_ = std::move(statuses);
}

void ChatPeer::SetOffline(std::vector<ChatPeerWire::MessageRecord> records, uint32_t cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    offline_ = std::move(records);
    offline_cmd_ = cmd;
}

void ChatPeer::SetFault(Fault fault) {
    std::lock_guard<std::mutex> lock(mu_);
    fault_ = fault;
}

std::vector<Received> ChatPeer::Packets() const {
    std::lock_guard<std::mutex> lock(mu_);
    // Returns a copy, so callers can inspect it without the lock.
    return packets_;
}

std::vector<Received> ChatPeer::Packets(uint32_t cmd) const {
    std::vector<Received> out;
    for (auto& r : Packets())
        if (r.cmd == cmd)
            out.push_back(r);
    return out;
}

std::optional<Received> ChatPeer::WaitFor(uint32_t cmd, std::function<bool(const Received&)> pred,
                                          std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    std::optional<Received> found;
    // Rescans every recorded packet, including those recorded before the call, on each
    // notification; the earliest match wins.
    cv_.wait_for(lock, timeout, [&] {
        for (const auto& r : packets_)
            if (r.cmd == cmd && (!pred || pred(r))) {
                found = r;
                return true;
            }
        return false;
    });
    if (!found && timeout >= std::chrono::seconds(1))  // a guard, not a poll
        std::fprintf(stderr, "ChatPeer: no packet of command %u arrived within %lld ms\n", cmd,
                     static_cast<long long>(timeout.count()));
    return found;
}

bool ChatPeer::WaitClosed(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    // Requires at least one accepted connection, so a peer that never saw a client does not count
    // as closed. closed_ describes only the latest connection.
    if (cv_.wait_for(lock, timeout, [&] { return closed_ && connections_ > 0; }))
        return true;
    std::fprintf(stderr, "ChatPeer: the client did not close its connection within %lld ms\n",
                 static_cast<long long>(timeout.count()));
    return false;
}

bool ChatPeer::WaitConnections(int n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    // Counts connections accepted since construction, not those open now.
    if (cv_.wait_for(lock, timeout, [&] { return connections_ >= n; }))
        return true;
    std::fprintf(stderr, "ChatPeer: %d of %d connections arrived within %lld ms\n", connections_,
                 n, static_cast<long long>(timeout.count()));
    return false;
}

int ChatPeer::Connections() const {
    std::lock_guard<std::mutex> lock(mu_);
    return connections_;
}

ChatPeerWire::MessageRecord ChatPeer::TextRecord(const std::string& id, int from, int to,
                                                 const std::string& utf8) {
    ChatPeerWire::MessageRecord r;
    // An empty id leaves strmsgid unset.
    if (!id.empty())
        r.set_strmsgid(id);
    r.set_dwqunid(0);
    r.set_cquntype(0);
    r.set_dwauthid(from);
    r.add_dwacceptids(to);
    r.set_dwcreatetime(1700000000);
    r.set_cmsgtype(1);
    r.set_ccontenttype(0);
    ChatPeerContent::messageContent mc;
    mc.set_msgcontent(utf8);
    // The text is wrapped in a serialized messageContent rather than stored directly.
    r.set_messagecontent(mc.SerializeAsString());
    r.set_contentversion(1);
    return r;
}

ChatPeerWire::MessageRecord ChatPeer::FileRecord(const std::string& id, int from, int to, int kind,
                                                 const std::string& keyText,
                                                 const std::string& fileName) {
    // Starts from a text record with empty text, then replaces the content type and content.
    // keyText goes into msgcontent, and fileName is set only when it is non-empty.
    ChatPeerWire::MessageRecord r = TextRecord(id, from, to, "");
    r.set_ccontenttype(kind);
    ChatPeerContent::messageContent mc;
    if (!fileName.empty())
        mc.set_filename(fileName);
    mc.set_msgcontent(keyText);
    r.set_messagecontent(mc.SerializeAsString());
    return r;
}

}  // namespace chatpeer
