// A loopback chat server for meshcore's chat client. It frames packets with
// sockloom's test codec (its own RC4, Adler-32 and byte order code) and reads
// and writes the chat messages through its own copy of the schemas (package
// ChatPeerWire), so it shares no code with the client under test. It plays
// the other users: it answers logins, logouts, online tests, status changes,
// recommendations, sends and offline pulls, pushes messages and notices when
// a test asks, records every packet, and can inject faults.
//
// Thread safety: every member may be called from any thread; the peer serves
// one connection at a time on its own thread. Waits are bounded guards
// against a hung test and return as soon as the awaited packet arrives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/chatpeer/chatpeer_tapwire.pb.h"

namespace chatpeer {

struct Received {
    uint32_t cmd = 0;
    uint8_t crypto_type = 0;
    int sub = 0;     // the head's cSubCommand (0 when absent)
    int64_t sn = 0;  // the head's ddwRndNum
    bool has_sub = false;
    std::string body;    // the message bytes
    int connection = 0;  // 1 for the first accepted connection
};

enum class Fault {
    none,
    drop,          // close the connection instead of answering
    silence,       // read, answer nothing
    bad_checksum,  // answers carry a wrong Adler-32
    bad_body,      // answers carry an unparseable body
};

class ChatPeer {
public:
    ChatPeer();
    ~ChatPeer();
    ChatPeer(const ChatPeer&) = delete;
    ChatPeer& operator=(const ChatPeer&) = delete;

    uint16_t port() const { return port_; }
    std::wstring port_text() const { return std::to_wstring(port_); }

    // Scripted answers.
    void SetLoginResult(int result);
    void SetSendResult(int result);
    void SetRecommend(int result, std::vector<ChatPeerWire::UserRecommandMember> members);
    void SetOnlineStatus(std::vector<ChatPeerWire::UserOnlineStatus> statuses);
    // Served (and then forgotten) on the next offline pull.
    void SetOffline(std::vector<ChatPeerWire::MessageRecord> records, uint32_t cmd = 2000);
    void SetFault(Fault fault);

    // A push on the current connection; the head is filled with `sn`.
    bool Push(uint32_t cmd, ChatPeerWire::CommonHead* head,
              const google::protobuf::Message& message);
    // Raw body bytes with a valid head (for unparseable bodies).
    bool PushRaw(uint32_t cmd, const std::string& body);
    void DropConnection();

    std::vector<Received> Packets() const;
    std::vector<Received> Packets(uint32_t cmd) const;
    std::optional<Received> WaitFor(uint32_t cmd,
                                    std::function<bool(const Received&)> pred = nullptr,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Waits until the current connection was closed by the client.
    bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    int Connections() const;
    // Waits until `n` connections were accepted; the peer serves one at a
    // time, so each earlier one has ended by then.
    bool WaitConnections(int n, std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // A message record as the client would parse it.
    static ChatPeerWire::MessageRecord TextRecord(const std::string& id, int from, int to,
                                                  const std::string& utf8);
    static ChatPeerWire::MessageRecord FileRecord(const std::string& id, int from, int to, int kind,
                                                  const std::string& keyText,
                                                  const std::string& fileName = "");

private:
    void Run();
    void Serve(int fd);
    void Answer(const Received& request, const std::string& raw_body);
    bool WriteMessage(uint32_t cmd, const google::protobuf::Message& message);
    bool WriteBody(uint32_t cmd, const std::string& body);

    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    int conn_fd_ = -1;
    int connections_ = 0;
    bool closed_ = false;
    uint16_t rnd_ = 0;
    std::vector<Received> packets_;
    int login_result_ = 0;
    int send_result_ = 0;
    int recommend_result_ = 0;
    std::vector<ChatPeerWire::UserRecommandMember> members_;
    std::vector<ChatPeerWire::UserOnlineStatus> statuses_;
    std::vector<ChatPeerWire::MessageRecord> offline_;
    uint32_t offline_cmd_ = 2000;
    Fault fault_ = Fault::none;
    int64_t msg_counter_ = 0;
};

}  // namespace chatpeer
