// IMParser: the chat client. One per process, made by the network manager's
// StartNet and reached by the host through GetIMParser. Requests go out as
// tapwire messages over one sockloom connector; answers and pushes are parsed
// by the chat handlers on sockloom's worker thread, queued here (`PushData`)
// and processed one at a time on the client's parse thread, which tells the
// host by window messages. File messages ride on the file-transfer engine.
//
// Thread safety: the IIMParser slots are called from the host's thread;
// OnConnect, PushData and OnDisconnect from sockloom's worker thread; the
// IFileTransListener calls from the engine's threads. Internal state is
// guarded per map and per queue; the flags are atomic.
// Ownership: held by the network manager through a shared reference; callers
// on other threads pin it for the length of a call. Destroying it stops the
// parse thread; a parse thread blocked sending to the host's window is served
// while the destructor waits, so destruction on the host's thread cannot hang.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "meshcore/service/SnaporaIM/bounded_queue.h"
#include "meshcore/service/SnaporaIM/im_types.h"
#include "meshcore/service/file_trans_api.h"

namespace google::protobuf {
class Message;
}
namespace Tapwire {
class CommonHead;
class SendMessageReqBody;
class MessageRecord;
}  // namespace Tapwire
namespace sockloom {
class Work_Connector;
class Work_Socket;
}  // namespace sockloom

namespace Vantor::Network {

struct InboundPacket {
    int32_t command = 0;
    int32_t subCommand = 0;
    int64_t sn = 0;
    std::unique_ptr<google::protobuf::Message> message;
};

struct PendingSend {
    HWND resultWindow = nullptr;
    int32_t targetId = 0;
    bool isGroup = false;
};

struct PendingUpload {
    std::unique_ptr<Tapwire::CommonHead> head;
    std::unique_ptr<Tapwire::SendMessageReqBody> body;
};

struct PendingDownload {
    std::unique_ptr<RecvMessage> message;
    bool offline = false;
};

// The setting that lists the file-server hosts a received file message may
// name (comma-separated, exact match); absent or empty: any host.
inline constexpr const char* kFileServerHostsSetting = "meshcore.IMParser.FILE_SERVER_HOSTS";

class IMParser final : public IIMParser, public IFileTransListener {
public:
    static constexpr uint32_t kDefaultTimeout = 100000;
    static constexpr int kParseIntervalMs = 50;

    IMParser();
    ~IMParser();
    IMParser(const IMParser&) = delete;
    IMParser& operator=(const IMParser&) = delete;

    // IIMParser
    void Init(HWND window, const std::wstring& chatHost, const std::wstring& chatPort,
              const std::wstring& fileHost, const std::wstring& filePort, int userId, int sessionId,
              const std::wstring& folder, int reserved, int termType) override;
    void SetTimeout(unsigned ms) override;
    void ConnectServer() override;
    bool Login(int status, int softId, int softVer, int provinceId, int cityId, int zoneId,
               int schoolId, int classId, int gradeId, int userType) override;
    bool Logout(int logoutId, int termType) override;
    bool ChangeStatus(int status) override;
    bool OnlineTest(const std::vector<int>& ids) override;
    StatusRecord* PopOnlineStatus() override;
    int64_t SendIM(HWND resultWindow, const std::vector<int>& receivers, int msgType, int kind,
                   const std::wstring& content, int groupId, int groupType, int duration) override;
    RecvMessage* PopMessage(bool offline) override;
    bool GetSendTarget(int64_t sn, int& targetId, bool& isGroup) override;
    bool Recommend(int policy, int count, const char* reserve) override;
    RecommendRecord* PopRecommend() override;
    bool AckForceOffline(int result) override;
    bool AckStatusNotice(int result) override;
    int64_t PullOfflineMessage(int count) override;

    // IFileTransListener
    void UploadDone(UploadTask& task) override;
    void DownloadDone(DownloadTask& task) override;
    void FileTransError(int taskId, int error, bool upload) override;

    // For the handlers and the parse thread.
    void PushData(std::unique_ptr<InboundPacket> packet);
    void OnConnect(int result);
    // `closing` is the socket that closed; the close of a connection that Init
    // already replaced does not count.
    void OnDisconnect(const sockloom::Work_Socket* closing = nullptr);
    // `synchronous`: the packet is written before the call returns (an acknowledgement
    // that must leave before the connection is closed).
    int64_t SendProtoBuf(std::unique_ptr<google::protobuf::Message> body, int command,
                         int subCommand, bool synchronous = false);
    int64_t SendCommonAck(int command, int result, bool synchronous = false);
    int64_t SendComeAck(const RecvMessage& message);
    std::unique_ptr<Tapwire::CommonHead> MakeHead(int subCommand);

    // Inbound processing (parse thread).
    void DispatchPacket(InboundPacket& packet);
    bool ParseIM(std::unique_ptr<RecvMessage>& message, bool offline);

    // The word list (loaded at construction from "config\filter.ini").
    const std::vector<std::wstring>& Words() const { return words_; }
    void SetWords(std::vector<std::wstring> words) { words_ = std::move(words); }
    uint32_t Timeout() const { return timeout_.load(); }
    bool Connected() const { return connected_.load(); }
    bool LoggedIn() const { return loggedIn_.load(); }
    size_t InboundCount() const { return inbound_.Size(); }

    // Splits "host:port|key"; false (message unchanged) when malformed. An
    // empty file name becomes the key plus the kind's extension.
    static bool ParseFileKey(RecvMessage& message);
    // The host, port and key of a file message are fit to connect to: no
    // control characters, a numeric port 1-65535, a host the setting allows.
    static bool FileServerAllowed(const std::wstring& keyText);
    // "<parent of folder>\<userId>.log", as the folder is given.
    static std::wstring LogPath(const std::wstring& folder, int userId);
    // Numbers the host passes <-> tapwire's UserStatus.
    static int ToWireStatus(int callerStatus);
    static int MapStatus(int wireStatus);

private:
    void StartParseThread();
    void ParseMsgThread();
    void CloseChatSocket();
    std::shared_ptr<sockloom::Work_Connector> Connector() const;
    bool SendFramed(const google::protobuf::Message& message, int command,
                    bool synchronous = false);
    void Notify(UINT msg, WPARAM wparam, LPARAM lparam) const;
    LRESULT NotifySend(UINT msg, WPARAM wparam, LPARAM lparam) const;
    void PostResult(int64_t sn, bool ok, int result);
    void HandleOffline(InboundPacket& packet);
    void HandleSendResult(InboundPacket& packet);
    void DeliverDownload(PendingDownload& pending);
    std::unique_ptr<RecvMessage> MakeRecvMessage(const Tapwire::MessageRecord& record) const;
    void AttachLog(const std::wstring& folder, int userId);

    std::atomic<HWND> notifyWindow_{nullptr};

    std::mutex uploadMutex_;
    std::map<int32_t, PendingUpload> uploads_;
    std::mutex downloadMutex_;
    std::map<int32_t, PendingDownload> downloads_;
    std::mutex clientLock_;
    std::map<int64_t, PendingSend> pendingSends_;

    std::atomic<uint32_t> timeout_{kDefaultTimeout};

    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stop_ = false;
    std::thread parseThread_;
    std::atomic<bool> parseThreadDone_{false};
    std::atomic<bool> parseThreadStarted_{false};

    BoundedQueue<InboundPacket> inbound_;
    BoundedQueue<StatusRecord> statusQueue_;
    BoundedQueue<RecommendRecord> recommendQueue_;
    BoundedQueue<RecvMessage> onlineQueue_;
    BoundedQueue<RecvMessage> offlineQueue_;

    std::atomic<bool> connected_{false};
    std::atomic<bool> loggedIn_{false};

    // Written by Init on the host's thread before the connect it starts.
    std::atomic<int32_t> userId_{0};
    std::string chatHost_;
    std::string chatPort_;
    std::wstring fileHost_;
    std::wstring filePort_;
    int32_t reserved_ = 0;
    std::atomic<int32_t> sessionId_{0};
    std::atomic<int32_t> termType_{1};
    std::atomic<int64_t> sn_{0};

    mutable std::mutex connectorMutex_;
    std::shared_ptr<sockloom::Work_Connector> connector_;
    uint64_t connectorGeneration_ = 0;

    std::vector<std::wstring> words_;
};

// The process-wide chat client, pinned; null when none exists.
std::shared_ptr<IMParser> CurrentIMParser();
// Makes the client when none exists and the host has not chosen window
// notices (DestroyChatClient); returns it, or null.
IMParser* CreateIMParser();

}  // namespace Vantor::Network
