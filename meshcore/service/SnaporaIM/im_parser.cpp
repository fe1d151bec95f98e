/*
 * Implements the chat client. Init stores the server and user settings, swaps in a fresh connector
 * and starts an asynchronous connect whose callback is matched by generation. OnConnect then
 * starts the single parse thread that dispatches queued inbound packets. Outgoing requests get a
 * head from MakeHead, are wrapped per command by reflection in Wrap and are framed by SendFramed,
 * and the caller gets back the head's serial number. File messages are parked in uploads_ until
 * the transfer engine reports back, and each send records a PendingSend that GetSendTarget hands
 * out once. The host hears of events through posted or sent window messages, and the destructor
 * stops the parse thread, drains the queues and pending maps, and closes the socket.
 */
#include "meshcore/service/SnaporaIM/im_parser.h"

#include <log4cplus/fileappender.h>
#include <log4cplus/layout.h>

#include <chrono>
#include <fstream>

#include "meshcore/service/SnaporaIM/Handler/chat_handlers.h"
#include "meshcore/service/SnaporaIM/word_filter.h"
#include "meshcore/service/serve_sent.h"
#include "meshcore/service/proto/messContent.pb.h"
#include "meshcore/service/proto/tapwire.pb.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/work_connector.h"
#include "meshcore/sockloom/work_socket.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace Vantor::Network {

namespace {

constexpr const char* kAppenderName = "Debug";

// Kinds 0 and 4 are sent at once as text. Any other kind goes through the file-transfer engine
// before its request leaves.
bool IsTextKind(int kind) {
    return kind == 0 || kind == 4;
}

// The message type that carries each request command, and the field of it
// that takes the body (by sub-command for 1000).
const char* BodyField(int command, int subCommand) {
    // BodyField and NewWrapper must list the same commands. A command found in only one of them
    // makes Wrap return null, so its sends fail with -1.
    switch (command) {
        case 1000:
            switch (subCommand) {
                case 1:
                    return "loginBody";
                case 2:
                    return "logoutBody";
                case 3:
                    return "onlineTestBody";
                case 5:
                    return "statusChangeBody";
                default:
                    return nullptr;
            }
        case 1003:
        case 1005:
        case 1006:
        case 2001:
        case 2002:
        case 2005:
        case 3100:
            return "body";
        default:
            return nullptr;
    }
}

// Returns the wrapper message type for each command BodyField knows, and null otherwise.
std::unique_ptr<google::protobuf::Message> NewWrapper(int command) {
    switch (command) {
        case 1000:
            return std::make_unique<Tapwire::UserReq>();
        case 1003:
        case 1005:
            return std::make_unique<Tapwire::CommonAck>();
        case 1006:
            return std::make_unique<Tapwire::UserRecommandReq>();
        case 2001:
            return std::make_unique<Tapwire::OfflineMessageAck>();
        case 2002:
            return std::make_unique<Tapwire::SendMessageReq>();
        case 2005:
            return std::make_unique<Tapwire::MessageComeAck>();
        case 3100:
            return std::make_unique<Tapwire::PullOfflineMessageReq>();
        default:
            return nullptr;
    }
}

// Puts `head` and `body` into a new wrapper for the command; null (both
// dropped) when the command is not one the client sends or the body does not
// fit it.
std::unique_ptr<google::protobuf::Message> Wrap(int command, int subCommand,
                                                std::unique_ptr<Tapwire::CommonHead> head,
                                                std::unique_ptr<google::protobuf::Message> body) {
    // Example: command 1000 with sub-command 1 yields a UserReq and "loginBody". The body is
    // accepted only if its descriptor is exactly that field's message type.
    const char* field_name = BodyField(command, subCommand);
    auto wrapper = NewWrapper(command);
    if (!field_name || !wrapper || !body)
        return nullptr;
    const auto* descriptor = wrapper->GetDescriptor();
    const auto* reflection = wrapper->GetReflection();
    const auto* body_field = descriptor->FindFieldByName(field_name);
    const auto* head_field = descriptor->FindFieldByName("head");
    if (!body_field || !head_field || body_field->message_type() != body->GetDescriptor())
        return nullptr;
    // SetAllocatedMessage hands ownership of head and body to the wrapper. Until this point, every
    // early return frees them through their unique_ptrs.
    reflection->SetAllocatedMessage(wrapper.get(), head.release(), head_field);
    reflection->SetAllocatedMessage(wrapper.get(), body.release(), body_field);
    return wrapper;
}

// Used for the chat host and port, the file host and port at upload time, and message ids that
// lack raw bytes.
std::string Narrow(const std::wstring& text) {
    return vt::WideToAnsiString(text);
}

}  // namespace

IMParser::IMParser() {
    // Fills words_ through the filter loader before any connection exists.
    LoadFilter(*this);
}

IMParser::~IMParser() {
    words_.clear();
    // Cleared before the socket is closed at the end. The compare-exchange in OnDisconnect then
    // fails and no loss notice is posted, and SendProtoBuf refuses new sends.
    connected_ = false;
    if (parseThread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(stopMutex_);
            stop_ = true;
        }
        stopCv_.notify_all();
        // The parse thread may be waiting for this thread's window to answer a
        // sent message; serve sent messages until it has ended.
        while (!parseThreadDone_.load()) {
            // Serving this thread's sent messages lets a parse thread blocked in NotifySend return
            // and reach its exit. The 5 ms wait bounds each round.
            ServeSentMessages();
            std::unique_lock<std::mutex> lock(stopMutex_);
            stopCv_.wait_for(lock, std::chrono::milliseconds(5),
                             [this] { return parseThreadDone_.load(); });
        }
        parseThread_.join();
    }
    {
        std::lock_guard<std::mutex> lock(clientLock_);
        pendingSends_.clear();
    }
    // Pop hands back ownership, so each loop frees the entries still queued. The loops end when
    // Pop yields nothing.
    while (statusQueue_.Pop()) {
    }
    while (recommendQueue_.Pop()) {
    }
    while (onlineQueue_.Pop()) {
    }
    while (offlineQueue_.Pop()) {
    }
    while (auto packet = inbound_.Pop()) {
        SL_LOG_DEBUG("IMParser::~IMParser() Left Message | SN = "
                     << packet->sn << " | Cmd = " << packet->command
                     << " | SubCmd = " << packet->subCommand);
    }
    {
        std::lock_guard<std::mutex> lock(uploadMutex_);
        for (auto& [id, upload] : uploads_)
            SL_LOG_DEBUG("IMParser::~IMParser() Left Upload Task | SN = "
                         << (upload.head ? upload.head->ddwrndnum() : 0));
        uploads_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(downloadMutex_);
        for (auto& [id, download] : downloads_)
            SL_LOG_DEBUG("IMParser::~IMParser() Left Download Task | MSGID = "
                         << (download.message ? download.message->msgIdBytes : std::string()));
        downloads_.clear();
    }
    SL_LOG_DEBUG("IMParser::~IMParser()");
    // The connection would otherwise stay in the keep-alive ring with a session
    // on the server that nobody reads.
    std::shared_ptr<sockloom::Work_Connector> connector;
    {
        std::lock_guard<std::mutex> lock(connectorMutex_);
        // Moved out under the lock so the close below runs without holding connectorMutex_, which
        // OnDisconnect takes through Connector().
        connector = std::move(connector_);
    }
    if (connector)
        if (auto socket = connector->get_socket())
            socket->close();
}

std::wstring IMParser::LogPath(const std::wstring& folder, int userId) {
    std::wstring base = folder;
    // A trailing separator is dropped first, so "C:\a\b\" and "C:\a\b" both give the parent
    // "C:\a\". For user 42 the result is "C:\a\42.log". A folder with no separator gives just
    // "42.log".
    if (!base.empty() && base.back() == L'\\')
        base.pop_back();
    size_t cut = base.rfind(L'\\');
    base = cut == std::wstring::npos ? std::wstring() : base.substr(0, cut + 1);
    return base + std::to_wstring(userId) + L".log";
}

int IMParser::ToWireStatus(int callerStatus) {
    // Any caller status other than 0, 1 or 2, negatives included, is sent as Busy.
    switch (callerStatus) {
        case 0:
            return Tapwire::UserStatus_Offline;
        case 1:
            return Tapwire::UserStatus_Online;
        case 2:
            return Tapwire::UserStatus_Stealth;
        default:
            return Tapwire::UserStatus_Busy;
    }
}

int IMParser::MapStatus(int wireStatus) {
    // Any wire value other than 0, 1 or 3 maps to caller status 3.
    switch (wireStatus) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 3:
            return 2;
        default:
            return 3;
    }
}

void IMParser::AttachLog(const std::wstring& folder, int userId) {
    auto& root = sockloom::root_logger();
    // A second Init replaces the appender instead of doubling every line.
    if (root.getAppender(kAppenderName))
        root.removeAppender(kAppenderName);
    const std::string path = vt::NativePath(LogPath(folder, userId));
    log4cplus::SharedAppenderPtr appender(
        new log4cplus::RollingFileAppender(path, 0xA00000, 1, true));
    appender->setName(kAppenderName);
    appender->setLayout(
        std::make_unique<log4cplus::PatternLayout>("%D{%y/%m/%d %H:%M:%S} [%t] %-5p - %m %n"));
    root.addAppender(appender);
}

void IMParser::Init(HWND window, const std::wstring& chatHost, const std::wstring& chatPort,
                    const std::wstring& fileHost, const std::wstring& filePort, int userId,
                    int sessionId, const std::wstring& folder, int reserved, int termType) {
    notifyWindow_ = window;
    // Only the chat endpoint is narrowed here. The file host and port stay wide and are narrowed
    // for each upload in SendIM.
    chatHost_ = Narrow(chatHost);
    chatPort_ = Narrow(chatPort);
    fileHost_ = fileHost;
    filePort_ = filePort;
    sessionId_ = sessionId;
    reserved_ = reserved;
    termType_ = termType;
    userId_ = userId;
    // FileTransInstance may return null, in which case the engine's user and download settings are
    // skipped.
    if (auto engine = FileTransInstance()) {
        engine->SetUserInfo(userId, termType);
        engine->SetDownloadDir(folder);
    }
    AttachLog(folder, userId);

    auto connector = std::make_shared<sockloom::Work_Connector>(true);
    AddChatCreators(*connector);
    std::shared_ptr<sockloom::Work_Connector> previous;
    {
        std::lock_guard<std::mutex> lock(connectorMutex_);
        previous = std::exchange(connector_, connector);
        // Bumping the generation makes any connect callback started for an earlier connector
        // return without calling OnConnect.
        ++connectorGeneration_;
    }
    // Cleared first, so that the old connection's close is not reported as a loss.
    connected_ = false;
    // The old connection would otherwise keep its session and keep delivering.
    if (previous)
        if (auto socket = previous->get_socket())
            socket->close();
    // The outcome arrives asynchronously through OnConnect. A failure to start is reported at once
    // as IM_MSG_CONNECT with 0.
    ConnectServer();
}

void IMParser::SetTimeout(unsigned ms) {
    // Values above kDefaultTimeout are capped at it. For example, 250000 becomes 100000 and 5000
    // stays 5000.
    timeout_ = std::min<uint32_t>(ms, kDefaultTimeout);
}

void IMParser::ConnectServer() {
    std::shared_ptr<sockloom::Work_Connector> connector;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(connectorMutex_);
        connector = connector_;
        generation = connectorGeneration_;
    }
    if (!connector) {
        Notify(IM_MSG_CONNECT, 0, 0);
        return;
    }
    try {
        // The callback captures only the generation, not this. It reaches the client through
        // CurrentIMParser, which pins it for the call and returns nothing once it is gone.
        connector->async_connect(chatHost_, chatPort_, [generation](int result, int) {
            auto client = CurrentIMParser();
            if (!client)
                return;
            {
                std::lock_guard<std::mutex> lock(client->connectorMutex_);
                if (generation != client->connectorGeneration_)
                    return;
            }
            client->OnConnect(result);
        });
    } catch (const std::exception& e) {
        SL_LOG_ERROR("IMParser::ConnectServer | " << e.what());
        Notify(IM_MSG_CONNECT, 0, 0);
    }
}

void IMParser::OnConnect(int result) {
    if (result != 0) {
        connected_ = false;
        Notify(IM_MSG_CONNECT, 0, 0);
        return;
    }
    connected_ = true;
    // StartParseThread is idempotent, so a reconnect through Init reuses the running thread.
    StartParseThread();
    Notify(IM_MSG_CONNECT, 1, 0);
}

void IMParser::OnDisconnect(const sockloom::Work_Socket* closing) {
    if (closing) {
        auto connector = Connector();
        // When the connector has no live socket yet, the close is still treated as the current
        // connection's. connected_ has already been cleared by Init, so nothing is posted then.
        auto live = connector ? connector->get_socket() : nullptr;
        if (live && live.get() != closing)
            return;
    }
    bool expected = true;
    // The compare-exchange lets only the first close of a connected session post the notice. The
    // lparam tells the host whether it had logged in.
    if (connected_.compare_exchange_strong(expected, false))
        Notify(IM_MSG_CONNECT, 0, loggedIn_.load() ? 1 : 0);
}

void IMParser::StartParseThread() {
    bool expected = false;
    // Only the first caller starts the thread. parseThreadStarted_ is never reset, so there is at
    // most one parse thread per client.
    if (!parseThreadStarted_.compare_exchange_strong(expected, true))
        return;
    parseThread_ = std::thread([this] { ParseMsgThread(); });
}

void IMParser::ParseMsgThread() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(stopMutex_);
            // Unless stop_ is set, each pass waits the full kParseIntervalMs, so at most one
            // packet is dispatched per 50 ms.
            if (stopCv_.wait_for(lock, std::chrono::milliseconds(kParseIntervalMs),
                                 [this] { return stop_; })) {
                SL_LOG_DEBUG("IMParser::ParseMsgThread Exit");
                break;
            }
        }
        if (auto packet = inbound_.Pop())
            DispatchPacket(*packet);
    }
    {
        // Set under stopMutex_ so the destructor's wait predicate cannot miss the change between
        // its check and its sleep.
        std::lock_guard<std::mutex> lock(stopMutex_);
        parseThreadDone_ = true;
    }
    stopCv_.notify_all();
}

std::shared_ptr<sockloom::Work_Connector> IMParser::Connector() const {
    std::lock_guard<std::mutex> lock(connectorMutex_);
    return connector_;
}

void IMParser::CloseChatSocket() {
    if (auto connector = Connector())
        if (auto socket = connector->get_socket())
            socket->close();
}

void IMParser::Notify(UINT msg, WPARAM wparam, LPARAM lparam) const {
    HWND window = notifyWindow_.load();
    // PostMessageW does not block, so notices from the worker or parse threads never wait on the
    // host's thread.
    if (window && IsWindow(window))
        PostMessageW(window, msg, wparam, lparam);
}

LRESULT IMParser::NotifySend(UINT msg, WPARAM wparam, LPARAM lparam) const {
    HWND window = notifyWindow_.load();
    if (!window || !IsWindow(window))
        return 0;
    {
        // stopMutex_ is not mutable, hence the cast. Once the destructor has set stop_, no new
        // blocking SendMessageW is started.
        std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(stopMutex_));
        if (stop_)
            return 0;
    }
    return SendMessageW(window, msg, wparam, lparam);
}

std::unique_ptr<Tapwire::CommonHead> IMParser::MakeHead(int subCommand) {
    auto head = std::make_unique<Tapwire::CommonHead>();
    head->set_dwuserid(static_cast<uint32_t>(userId_.load()));
    head->set_dwsessionid(sessionId_.load());
    // fetch_add returns the old value, so serials start at 1 and each head gets a distinct one,
    // even across threads.
    head->set_ddwrndnum(sn_.fetch_add(1) + 1);
    const int term = termType_.load();
    head->set_ctermtype(Tapwire::TermType_IsValid(term) ? static_cast<Tapwire::TermType>(term)
                                                        : Tapwire::TermType_PC);
    // A sub-command of 0 leaves csubcommand unset in the head.
    if (subCommand != 0)
        head->set_csubcommand(subCommand);
    return head;
}

bool IMParser::SendFramed(const google::protobuf::Message& message, int command, bool synchronous) {
    auto connector = Connector();
    auto socket = connector ? connector->get_socket() : nullptr;
    if (!socket)
        return false;
    const size_t size = message.ByteSizeLong();
    auto pkg = sockloom::Work_Socket::make_pkg(static_cast<uint32_t>(size),
                                               static_cast<uint32_t>(command), 1);
    // Size comes from ByteSizeLong before the package is made, and the message is serialized
    // straight into the package body.
    if (!pkg || !message.SerializeToArray(pkg->body(), static_cast<int>(size)))
        return false;
    pkg->header()->crypto_type = 0;
    return socket->send_pkg(pkg, synchronous) == 0;
}

int64_t IMParser::SendProtoBuf(std::unique_ptr<google::protobuf::Message> body, int command,
                               int subCommand, bool synchronous) {
    // Returns the head's serial number on success and -1 otherwise, whether disconnected, given no
    // body, refused by Wrap or refused by the socket.
    if (!connected_.load() || !body)
        return -1;
    auto connector = Connector();
    if (!connector || !connector->get_socket()) {
        SL_LOG_ERROR("IMParser::SendProtoBuf | Null Work Socket");
        return -1;
    }
    auto head = MakeHead(subCommand);
    const int64_t sn = head->ddwrndnum();
    auto wrapper = Wrap(command, subCommand, std::move(head), std::move(body));
    if (!wrapper)
        return -1;
    // A refused packet gets no answer, so it must not be reported as sent.
    if (!SendFramed(*wrapper, command, synchronous)) {
        SL_LOG_ERROR("IMParser::SendProtoBuf | Send Refused | Cmd = " << command);
        return -1;
    }
    SL_LOG_DEBUG("IMParser::SendProtoBuf | Cmd = " << command << " | Sub Cmd = " << subCommand);
    return sn;
}

int64_t IMParser::SendCommonAck(int command, int result, bool synchronous) {
    auto body = std::make_unique<Tapwire::CommonAckBody>();
    body->set_cresult(result);
    return SendProtoBuf(std::move(body), command, 1, synchronous);
}

int64_t IMParser::SendComeAck(const RecvMessage& message) {
    auto body = std::make_unique<Tapwire::MessageComeAckBody>();
    body->set_iresult(0);
    // msgIdBytes is preferred when present. Otherwise the wide id is narrowed.
    body->set_strmsgid(message.msgIdBytes.empty() ? Narrow(message.strMsgID) : message.msgIdBytes);
    return SendProtoBuf(std::move(body), 2005, 1);
}

bool IMParser::Login(int status, int softId, int softVer, int provinceId, int cityId, int zoneId,
                     int schoolId, int classId, int gradeId, int userType) {
    if (!connected_.load())
        return false;
    auto body = std::make_unique<Tapwire::UserLoginReqBody>();
    body->set_cstatus(static_cast<Tapwire::UserStatus>(ToWireStatus(status)));
    // Zero-valued optional fields are left unset rather than sent as 0.
    if (softId)
        body->set_dwsoftid(softId);
    if (softVer)
        body->set_dwsoftver(softVer);
    if (provinceId)
        body->set_dwprovinceid(provinceId);
    if (cityId)
        body->set_dwcityid(cityId);
    if (zoneId)
        body->set_dwzoneid(zoneId);
    if (schoolId)
        body->set_dwschoolid(schoolId);
    if (classId)
        body->set_dwclassid(classId);
    if (gradeId)
        body->set_dwgradeid(gradeId);
    if (userType)
        body->set_cusertype(userType);
    // True only when the request was handed to the socket. The server's answer arrives later
    // through the parse thread.
    return SendProtoBuf(std::move(body), 1000, 1) >= 0;
}

bool IMParser::Logout(int logoutId, int termType) {
    if (!connected_.load())
        return false;
    auto body = std::make_unique<Tapwire::UserLogoutReqBody>();
    body->set_dwlogoutid(logoutId);
    body->set_ctermtype(Tapwire::TermType_IsValid(termType)
                            ? static_cast<Tapwire::TermType>(termType)
                            : Tapwire::TermType_PC);
    return SendProtoBuf(std::move(body), 1000, 2) >= 0;
}

bool IMParser::ChangeStatus(int status) {
    if (!connected_.load())
        return false;
    // A status of 0 is sent as a logout of this user from the PC terminal, not as a status change.
    if (status == 0)
        return Logout(userId_.load(), Tapwire::TermType_PC);
    auto body = std::make_unique<Tapwire::NoticeUserStatChangeReqBody>();
    auto* st = body->mutable_status();
    st->set_dwuserid(userId_.load());
    st->set_ctermtype(Tapwire::TermType_PC);
    st->set_cstatus(static_cast<Tapwire::UserStatus>(ToWireStatus(status)));
    return SendProtoBuf(std::move(body), 1000, 5) >= 0;
}

bool IMParser::OnlineTest(const std::vector<int>& ids) {
    if (!connected_.load())
        return false;
    auto body = std::make_unique<Tapwire::UserOnlineTestReqBody>();
    for (int id : ids)
        body->add_dwrequserids(id);
    return SendProtoBuf(std::move(body), 1000, 3) >= 0;
}

StatusRecord* IMParser::PopOnlineStatus() {
    // Ownership passes to the caller. The result is null when the queue is empty.
    return statusQueue_.Pop().release();
}

RecommendRecord* IMParser::PopRecommend() {
    return recommendQueue_.Pop().release();
}

bool IMParser::Recommend(int policy, int count, const char* reserve) {
    if (!connected_.load())
        return false;
    auto body = std::make_unique<Tapwire::UserRecommandReqBody>();
    body->set_dwpolicy(policy);
    body->set_creqnum(count);
    if (reserve)
        body->set_bufreserve(reserve);
    return SendProtoBuf(std::move(body), 1006, 1) >= 0;
}

bool IMParser::AckForceOffline(int result) {
    // The send's outcome is ignored, so this always returns true. AckStatusNotice does the same.
    SendCommonAck(1003, result);
    return true;
}

bool IMParser::AckStatusNotice(int result) {
    SendCommonAck(1005, result);
    return true;
}

int64_t IMParser::PullOfflineMessage(int count) {
    auto body = std::make_unique<Tapwire::PullOfflineMessageReqBody>();
    body->set_dwpullnum(count);
    // There is no connected_ check here because SendProtoBuf makes it and returns -1.
    return SendProtoBuf(std::move(body), 3100, 1);
}

int64_t IMParser::SendIM(HWND resultWindow, const std::vector<int>& receivers, int msgType,
                         int kind, const std::wstring& content, int groupId, int groupType,
                         int duration) {
    if (!connected_.load())
        return -1;
    const bool text = IsTextKind(kind);
    // The first receiver is the upload's addressee and the target of a
    // message to persons; without one there is nobody to send to.
    if (receivers.empty() && (!text || groupId == 0))
        return -1;

    auto body = std::make_unique<Tapwire::SendMessageReqBody>();
    auto* record = body->mutable_record();
    record->set_dwqunid(groupId);
    record->set_cquntype(groupType);
    record->set_dwauthid(userId_.load());
    for (int id : receivers)
        record->add_dwacceptids(id);
    record->set_cmsgtype(msgType);
    record->set_ccontenttype(kind);
    messageContent::messageContent mc;
    if (kind >= 1 && kind <= 3) {
        // Only the part after the last backslash is kept as the file name.
        size_t cut = content.rfind(L'\\');
        mc.set_filename(
            vt::WideToUtf8String(cut == std::wstring::npos ? content : content.substr(cut + 1)));
        // Kind 1 carries only the file name. Kinds 2 and 3 also carry a size, read by opening at
        // the end, and the duration. A file that cannot be opened gives size 0.
        if (kind != 1) {
            std::ifstream file(vt::NativePath(content), std::ios::binary | std::ios::ate);
            const int64_t size = file ? static_cast<int64_t>(file.tellg()) : 0;
            mc.set_filesize(static_cast<int32_t>(static_cast<uint32_t>(size)));
            mc.set_mediaduration(duration);
        }
    } else {
        mc.set_msgcontent(vt::WideToUtf8String(content));
    }
    record->set_messagecontent(mc.SerializeAsString());
    record->set_contentversion(1);

    // The target is the group when groupId is nonzero, otherwise the first receiver.
    PendingSend pending{resultWindow, groupId != 0 ? groupId : receivers.front(), groupId != 0};

    if (text) {
        // Recorded before the request leaves, so that an early answer finds it.
        auto head = MakeHead(1);
        const int64_t sn = head->ddwrndnum();
        {
            std::lock_guard<std::mutex> lock(clientLock_);
            pendingSends_[sn] = pending;
        }
        auto wrapper = Wrap(2002, 1, std::move(head), std::move(body));
        // On failure the pending entry is removed, so GetSendTarget never reports a send that
        // never left.
        if (!wrapper || !SendFramed(*wrapper, 2002)) {
            std::lock_guard<std::mutex> lock(clientLock_);
            pendingSends_.erase(sn);
            SL_LOG_ERROR("IMParser::SendIM | Text Message Not Sent | SN : " << sn);
            return -1;
        }
        SL_LOG_DEBUG("IMParser::SendIM | Text Message | SN : " << sn);
        return sn;
    }

    auto engine = FileTransInstance();
    if (!engine) {
        SL_LOG_ERROR("IMParser::SendIM | FileTrans Released");
        return -1;
    }
    // Held across AddUploadTask so that an upload that ends at once still
    // finds its context.
    std::lock_guard<std::mutex> uploadLock(uploadMutex_);
    const int taskId =
        engine->AddUploadTask(Narrow(fileHost_), Narrow(filePort_), content, 0, receivers.front());
    // No PendingSend or upload context is stored when the engine refuses the task.
    if (taskId == -1)
        return -1;
    auto head = MakeHead(1);
    const int64_t sn = head->ddwrndnum();
    {
        std::lock_guard<std::mutex> lock(clientLock_);
        pendingSends_[sn] = pending;
    }
    // Head and body wait here, keyed by task id, until the upload finishes. The serial returned
    // below belongs to a request that has not been sent yet.
    uploads_[taskId] = PendingUpload{std::move(head), std::move(body)};
    SL_LOG_DEBUG("IMParser::SendIM | File Message | SN : " << sn << " | Task Id : " << taskId);
    return sn;
}

RecvMessage* IMParser::PopMessage(bool offline) {
    if (offline)
        return offlineQueue_.Pop().release();
    auto message = onlineQueue_.Pop();
    // Online messages are acknowledged with command 2005 when the host takes them. Offline
    // messages are not acknowledged here.
    if (message)
        SendComeAck(*message);
    return message.release();
}

bool IMParser::GetSendTarget(int64_t sn, int& targetId, bool& isGroup) {
    std::lock_guard<std::mutex> lock(clientLock_);
    auto it = pendingSends_.find(sn);
    if (it == pendingSends_.end())
        return false;
    targetId = it->second.targetId;
    isGroup = it->second.isGroup;
    // The entry is erased on lookup, so a second call with the same serial returns false.
    pendingSends_.erase(it);
    return true;
}

void IMParser::PushData(std::unique_ptr<InboundPacket> packet) {
    if (!packet) {
        SL_LOG_DEBUG("IMParser::PushData | NULL Pointer ");
        return;
    }
    size_t count = 0;
    // When the bounded queue refuses the packet, the refusal is only logged along with the count
    // the queue reports.
    if (!inbound_.Push(std::move(packet), &count))
        SL_LOG_DEBUG("IMParser::PushData | Too Many Messages | " << count);
}

}  // namespace Vantor::Network
