// Inbound processing of the chat client: what each answer and push does on the
// parse thread, received messages, and the ends of file transfers.
#include <cwchar>
#include <optional>
#include <sstream>

#include "meshcore/service/FileTrans/transfer_names.h"
#include "meshcore/service/SnaporaIM/im_parser.h"
#include "meshcore/service/SnaporaIM/word_filter.h"
#include "meshcore/service/proto/messContent.pb.h"
#include "meshcore/service/proto/tapwire.pb.h"
#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/work_connector.h"
#include "meshcore/sockloom/work_socket.h"
#include "platform/core/text.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace Vantor::Network {

namespace {

// Gives the suffix added only when an offer names no file: 1 gives .png, 2 .mp3 and 3 .vtpk, while
// any other kind adds nothing.
const wchar_t* Extension(int kind) {
    switch (kind) {
        case 1:
            return L".png";
        case 2:
            return L".mp3";
        case 3:
            return L".vtpk";
        default:
            return L"";
    }
}

// Gives the kind word in the failure text of a download; an unknown kind gives an empty word.
const wchar_t* KindName(int kind) {
    switch (kind) {
        case 1:
            return L"图片";
        case 2:
            return L"音频";
        case 3:
            return L"视频";
        default:
            return L"";
    }
}

std::string Utf8(const std::wstring& text) {
    return vt::WideToUtf8String(text);
}

// A file offer's text as a log line shows it: the sender chose it, and its key is a capability.
std::string ContentForLog(const RecvMessage& message) {
    return MaskUrl(Utf8(message.msgContent));
}

// True for any C0 control character or DEL; FileServerAllowed refuses such text before splitting
// it.
bool HasControl(std::wstring_view text) {
    for (wchar_t c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Removes and returns the entry of `id`; nullopt when there is none.
template <class Map>
std::optional<typename Map::mapped_type> Take(Map& map, typename Map::key_type id) {
    // The value is moved out before the erase, so a second Take for the same id finds nothing, and
    // each task's completion or error is handled once.
    auto it = map.find(id);
    if (it == map.end())
        return std::nullopt;
    auto value = std::move(it->second);
    map.erase(it);
    return value;
}

// Unchecked downcast: the caller must choose M from packet.command so that it matches the type
// that command's handler parsed.
template <class M>
const M& As(const InboundPacket& packet) {
    return static_cast<const M&>(*packet.message);
}

}  // namespace

void IMParser::DispatchPacket(InboundPacket& packet) {
    HWND window = notifyWindow_.load();
    // With no live notify window the packet is dropped unprocessed, including any acknowledgement
    // it would have led to.
    if (!window || !IsWindow(window) || !packet.message)
        return;
    switch (packet.command) {
        case 1001: {
            const auto& ack = As<Tapwire::UserAck>(packet);
            const int result = ack.commonack().cresult();
            switch (packet.subCommand) {
                case 1:
                    // Sub-command 1 is the login answer: loggedIn_ follows the result, and only a
                    // success calls PullOfflineMessage with 30.
                    loggedIn_ = result == 0;
                    Notify(IM_MSG_LOGIN, static_cast<WPARAM>(result), 0);
                    if (result == 0)
                        static_cast<IIMParser*>(this)->PullOfflineMessage(30);
                    break;
                case 2:
                    Notify(IM_MSG_LOGOUT, static_cast<WPARAM>(result), 0);
                    CloseChatSocket();
                    break;
                case 3:
                    // Every listed status is queued before one notice with wParam 1, whereas a
                    // single 1004 change notifies with 0.
                    for (const auto& st : ack.useronlinetestack().userstatus())
                        statusQueue_.Push(std::make_unique<StatusRecord>(
                            StatusRecord{st.dwuserid(), st.ctermtype(), MapStatus(st.cstatus())}));
                    Notify(IM_MSG_ONLINE_STATUS, 1, 0);
                    break;
                case 5:
                    Notify(IM_MSG_STATUS, static_cast<WPARAM>(result), 0);
                    break;
                default:
                    break;
            }
            break;
        }
        case 1002: {
            const auto& req = As<Tapwire::ForceUserOfflineReq>(packet);
            // NotifySend, whose return carries the window's answer, finishes before the
            // acknowledgement goes out and the socket closes.
            NotifySend(IM_MSG_FORCE_OFFLINE, static_cast<WPARAM>(req.forceofflinebody().dwreason()),
                       0);
            // Closing drops what the socket has not written yet: the acknowledgement
            // must be on the wire first.
            SendCommonAck(1003, 0, /*synchronous=*/true);
            CloseChatSocket();
            break;
        }
        case 1004: {
            const auto& st =
                As<Tapwire::NoticeUserStatChangeReq>(packet).statuschangebody().status();
            statusQueue_.Push(std::make_unique<StatusRecord>(
                StatusRecord{st.dwuserid(), st.ctermtype(), MapStatus(st.cstatus())}));
            Notify(IM_MSG_ONLINE_STATUS, 0, 0);
            break;
        }
        case 1007: {
            const auto& body = As<Tapwire::UserRecommandAck>(packet).body();
            // Recommendations are queued only on result 0, but the window is told the result
            // either way.
            if (body.cresult() == 0)
                for (const auto& m : body.members())
                    recommendQueue_.Push(std::make_unique<RecommendRecord>(
                        RecommendRecord{m.dwrecuserid(), m.ctermtype(), m.dwweight()}));
            Notify(IM_MSG_RECOMMEND, static_cast<WPARAM>(body.cresult()), 0);
            break;
        }
        // 3300 carries offline messages in the same form; it is acknowledged and
        // queued like a 2000 batch so that those messages are not lost.
        case 2000:
        case 3300:
            HandleOffline(packet);
            break;
        case 2003:
            HandleSendResult(packet);
            break;
        case 2004: {
            const auto& record = As<Tapwire::MessageComeReq>(packet).body().record();
            auto message = MakeRecvMessage(record);
            SL_LOG_DEBUG("IMParser::IM Online Message | SN : "
                         << packet.sn << " | MSGID : " << vt::TextForLog(record.strmsgid(), 64));
            // Acknowledged here only when ParseIM hands the message back, that is, when a file
            // offer was refused or could not start. Queued text and started downloads are
            // acknowledged elsewhere.
            if (message && ParseIM(message, false) && message)
                SendComeAck(*message);
            break;
        }
        default:
            break;
    }
}

// Every id in the batch is acknowledged with 2001 before any record is processed. This is why a
// full offline queue in ParseIM loses the message.
void IMParser::HandleOffline(InboundPacket& packet) {
    const auto& req = As<Tapwire::OfflineMessageReq>(packet);
    const auto& records = req.body().records();
    auto ack = std::make_unique<Tapwire::OfflineMessageAckBody>();
    ack->set_cresult(0);
    std::ostringstream ids;
    for (int i = 0; i < records.size(); ++i) {
        ack->add_messageids(records[i].strmsgid());
        ids << (i ? " | " : "") << vt::TextForLog(records[i].strmsgid(), 64);
    }
    SendProtoBuf(std::move(ack), 2001, 1);
    SL_LOG_DEBUG("IMParser::IM Offline Message | SN : " << packet.sn
                                                        << " | Record Count = " << records.size());
    if (!records.empty())
        SL_LOG_DEBUG("IMParser::Offline Message | " << ids.str());
    for (const auto& record : records) {
        auto message = MakeRecvMessage(record);
        // The result is unused, so a message that ParseIM hands back is freed at the end of the
        // iteration.
        ParseIM(message, true);
    }
}

void IMParser::HandleSendResult(InboundPacket& packet) {
    const auto& body = As<Tapwire::SendMessageAck>(packet).body();
    const int result = body.cresult();
    if (result != 0)
        SL_LOG_DEBUG("IMParser::IM Message Send Failed | SN : " << packet.sn
                                                                << " | Error Code : " << result);
    else
        SL_LOG_DEBUG("IMParser::IM Message Send OK | SN : " << packet.sn << " | MsgID = "
                                                            << vt::TextForLog(body.strmsgid(), 64));
    // The SN from the answer's head selects the pendingSends_ entry that PostResult reports on.
    PostResult(packet.sn, result == 0, result);
}

// Posts the result of one sent message to its result window while that is
// still a window (and forgets the send), else to the notify window; a failure
// reported to the notify window keeps the entry for GetSendTarget.
void IMParser::PostResult(int64_t sn, bool ok, int result) {
    // The lookup and the post run under clientLock_, so callers must not hold it; FileTransError
    // releases it before calling here.
    std::lock_guard<std::mutex> lock(clientLock_);
    auto it = pendingSends_.find(sn);
    if (it == pendingSends_.end())
        return;
    // Only the low 32 bits of the SN travel in wParam, so SN 0x100000005 is posted as 5.
    const WPARAM low = static_cast<WPARAM>(static_cast<uint32_t>(sn));
    const UINT msg = ok ? IM_MSG_SEND_OK : IM_MSG_SEND_FAIL;
    const LPARAM lparam = ok ? 0 : static_cast<LPARAM>(result);
    HWND target = it->second.resultWindow;
    if (target && IsWindow(target)) {
        PostMessageW(target, msg, low, lparam);
        pendingSends_.erase(it);
        return;
    }
    Notify(msg, low, lparam);
    // A failure reported this way keeps its entry so that the target can still be looked up.
    if (ok)
        pendingSends_.erase(it);
}

// Builds the client's message from one wire record. Optional fields the record lacks keep
// RecvMessage's defaults, and the content bytes are parsed as messageContent.
std::unique_ptr<RecvMessage> IMParser::MakeRecvMessage(const Tapwire::MessageRecord& record) const {
    auto message = std::make_unique<RecvMessage>();
    if (record.has_strmsgid()) {
        // The raw id bytes are kept for logging beside the ANSI-converted wide form.
        message->msgIdBytes = record.strmsgid();
        message->strMsgID = vt::AnsiToWideString(record.strmsgid());
    }
    message->dwQunID = record.dwqunid();
    message->cQunType = record.cquntype();
    message->dwAuthID = record.dwauthid();
    message->acceptCount = record.dwacceptids_size();
    if (message->acceptCount > 0) {
        // The accept ids are copied into a new array of acceptCount entries; an empty list leaves
        // it unset.
        message->dwAcceptIDs = new int32_t[message->acceptCount];
        for (int i = 0; i < message->acceptCount; ++i)
            message->dwAcceptIDs[i] = record.dwacceptids(i);
    }
    if (record.has_dwcreatetime())
        message->dwCreateTime = record.dwcreatetime();
    message->cMsgType = record.cmsgtype();
    message->cContentType = record.ccontenttype();
    messageContent::messageContent mc;
    mc.ParseFromString(record.messagecontent());
    if (mc.has_filename() && !mc.filename().empty())
        message->fileName = vt::Utf8ToWideString(mc.filename());
    message->fileSize = mc.filesize();
    message->mediaDuration = static_cast<int32_t>(mc.mediaduration());
    message->msgContent = vt::Utf8ToWideString(mc.msgcontent());
    return message;
}

// Checks only that the content has a non-empty host, port and key in host:port|key form. For
// example, "h:80|k1" of kind 1 with no file name becomes "k1.png". Anything after the key,
// including more '|' pieces, stays in that name.
bool IMParser::ParseFileKey(RecvMessage& message) {
    const std::wstring& text = message.msgContent;
    const size_t colon = text.find(L':');
    if (colon == std::wstring::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    const std::wstring rest = text.substr(colon + 1);
    const size_t bar = rest.find(L'|');
    if (bar == std::wstring::npos || bar == 0 || bar + 1 >= rest.size())
        return false;
    if (message.fileName.empty())
        message.fileName = rest.substr(bar + 1) + Extension(message.cContentType);
    return true;
}

bool IMParser::FileServerAllowed(const std::wstring& keyText) {
    if (HasControl(keyText))
        return false;
    const size_t colon = keyText.find(L':');
    const size_t bar = keyText.find(L'|', colon);
    if (colon == std::wstring::npos || bar == std::wstring::npos)
        return false;
    const std::wstring host = keyText.substr(0, colon);
    const std::wstring port = keyText.substr(colon + 1, bar - colon - 1);
    if (host.empty() || port.empty() || port.size() > 5)
        return false;
    // The five-digit cap keeps the value below 100000, so this accumulation cannot overflow.
    unsigned value = 0;
    for (wchar_t c : port) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    if (value < 1 || value > 65535)
        return false;
    std::string allowed;
    // A missing or empty kFileServerHostsSetting allows any host. Otherwise the host must equal
    // one comma-separated entry exactly, with no trimming or case folding.
    if (!sockloom::Config_Mgr::instance().get_string(kFileServerHostsSetting, allowed) ||
        allowed.empty())
        return true;
    const std::string narrow = Utf8(host);
    std::istringstream list(allowed);
    std::string item;
    while (std::getline(list, item, ','))
        if (item == narrow)
            return true;
    return false;
}

// Returns false once it owns the message, as queued text or a started download, and true when it
// hands the message back because the file was not downloaded.
bool IMParser::ParseIM(std::unique_ptr<RecvMessage>& message, bool offline) {
    if (!message)
        return false;
    const int kind = message->cContentType;
    // Kinds 0 and 4 are handled as text: filtered in place and queued at once.
    if (kind == 0 || kind == 4) {
        ApplyFilter(*this, message->msgContent);
        size_t count = 0;
        // An offline message was acknowledged already: losing it here loses it.
        if (!(offline ? offlineQueue_ : onlineQueue_).Push(std::move(message), &count))
            SL_LOG_ERROR("IMParser::ParseIM | Queue Full, Message Dropped | " << count);
        Notify(IM_MSG_RECV, offline ? 1 : 0, 0);
        // Returns false even after a refused push, because the message was moved into Push either
        // way.
        return false;
    }
    if (!ParseFileKey(*message)) {
        SL_LOG_ERROR("IMParser::ParseIM | Can't Download | " << ContentForLog(*message));
        return true;
    }
    // The text names an endpoint that another user chose; it is checked before
    // anything connects there.
    if (!FileServerAllowed(message->msgContent)) {
        SL_LOG_ERROR("IMParser::ParseIM | Can't Download | " << ContentForLog(*message)
                                                             << " | File Server Refused");
        return true;
    }
    // Packs the author's low 16 bits into the high half and the group's into the low half: author
    // 0x12345 and group 7 give 0x23450007. The kind goes in lParam.
    const WPARAM wparam = (static_cast<WPARAM>(message->dwAuthID & 0xFFFF) << 16) |
                          static_cast<WPARAM>(message->dwQunID & 0xFFFF);
    // A zero answer from the window is taken as the user declining the file.
    if (NotifySend(IM_MSG_FILE_OFFER, wparam, kind) == 0) {
        SL_LOG_ERROR("IMParser::ParseIM | Can't Download | " << ContentForLog(*message)
                                                             << " | User Reject");
        return true;
    }
    auto engine = FileTransInstance();
    if (!engine) {
        SL_LOG_ERROR("IMParser::ParseIM | FileTrans Released");
        return true;
    }
    // Holding downloadMutex_ across AddDownloadTask keeps DownloadDone and FileTransError for the
    // new id, which take the same lock, from looking it up before the entry below is stored.
    std::lock_guard<std::mutex> lock(downloadMutex_);
    const int taskId = engine->AddDownloadTask(Utf8(message->msgContent), message->fileName, 0,
                                               static_cast<unsigned>(kind),
                                               static_cast<unsigned>(message->dwAuthID));
    // -1 means the engine did not take the task, so the caller keeps the message.
    if (taskId == -1)
        return true;
    downloads_[taskId] = PendingDownload{std::move(message), offline};
    return false;
}

// The message waiting on this upload gets the uploaded file's host:port|key as its text and is
// sent as command 2002 under its saved head's SN.
void IMParser::UploadDone(UploadTask& task) {
    std::lock_guard<std::mutex> lock(uploadMutex_);
    auto taken = Take(uploads_, task.id);
    if (!taken)
        return;
    PendingUpload& pending = *taken;
    const int64_t sn = pending.head->ddwrndnum();
    const std::string keyText = Utf8(vt::AnsiToWideString(task.host) + L":" +
                                     vt::AnsiToWideString(task.port) + L"|" + task.key);
    auto* record = pending.body->mutable_record();
    messageContent::messageContent mc;
    mc.ParseFromString(record->messagecontent());
    mc.set_msgcontent(keyText);
    record->set_messagecontent(mc.SerializeAsString());
    Tapwire::SendMessageReq request;
    // The request takes ownership of head and body and frees them when it goes out of scope.
    request.set_allocated_head(pending.head.release());
    request.set_allocated_body(pending.body.release());
    auto connector = Connector();
    if (connector && connector->get_socket() && SendFramed(request, 2002)) {
        SL_LOG_DEBUG("IMParser::UploadDone | SN : " << sn << " | Task Id : " << task.id
                                                    << " | Package Send");
        return;
    }
    SL_LOG_DEBUG("IMParser::UploadDone | Null work_socket | SN : " << sn
                                                                   << " | Task Id : " << task.id);
}

void IMParser::DownloadDone(DownloadTask& task) {
    std::lock_guard<std::mutex> lock(downloadMutex_);
    auto taken = Take(downloads_, task.id);
    if (!taken)
        return;
    auto& message = taken->message;
    SL_LOG_DEBUG("IMParser::DownloadDone | MSGID = " << vt::TextForLog(message->msgIdBytes, 64)
                                                     << " | FileName = "
                                                     << vt::TextForLog(Utf8(message->fileName)));
    // The message text becomes the finished file's local path before it is queued.
    message->msgContent = task.localPath;
    DeliverDownload(*taken);
}

// Queues a finished (or failed) download's message; an online one is
// acknowledged at once (and again when popped, as peers expect).
void IMParser::DeliverDownload(PendingDownload& pending) {
    // Offline messages were acknowledged with their 2001 batch, so only online ones get a come
    // acknowledgement here.
    if (pending.offline) {
        offlineQueue_.Push(std::move(pending.message));
    } else {
        SendComeAck(*pending.message);
        onlineQueue_.Push(std::move(pending.message));
    }
    Notify(IM_MSG_RECV, pending.offline ? 1 : 0, 0);
}

// Reports a failed transfer by task id; a task that has already finished or failed has no entry,
// and the call only logs.
void IMParser::FileTransError(int taskId, int error, bool upload) {
    if (upload) {
        std::optional<PendingUpload> pending;
        {
            std::lock_guard<std::mutex> lock(uploadMutex_);
            // uploadMutex_ is released before clientLock_ and PostResult take theirs, so this path
            // never holds both locks at once.
            pending = Take(uploads_, taskId);
        }
        if (!pending) {
            SL_LOG_ERROR(
                "IMParser::FileTransError | Upload Context Not Found | TaskId = " << taskId);
            return;
        }
        const int64_t sn = pending->head->ddwrndnum();
        {
            std::lock_guard<std::mutex> lock(clientLock_);
            auto it = pendingSends_.find(sn);
            if (it != pendingSends_.end())
                SL_LOG_DEBUG("IMParser::File Upload Error | SN : "
                             << sn << " | RecvId : " << it->second.targetId << " | Group ? "
                             << (it->second.isGroup ? "YES" : "NO") << " | Error Code : " << error);
        }
        // The engine's error code is only logged, and the window always gets 400 as the failure
        // result.
        PostResult(sn, false, 400);
        return;
    }
    std::lock_guard<std::mutex> lock(downloadMutex_);
    auto pending = Take(downloads_, taskId);
    if (!pending) {
        SL_LOG_ERROR("IMParser::FileTransError | Download Context Not Found | TaskId = " << taskId);
        return;
    }
    SL_LOG_ERROR("IMParser::FileTransError | Download Failed | Error Code : " << error);
    auto& message = pending->message;
    wchar_t buffer[300];
    // The failed download becomes a notice naming the author id and the kind word, at most 300
    // wide characters. Kind 0 then marks it as text for the queues.
    std::swprintf(buffer, 300, L"来自%d的%ls下载失败", message->dwAuthID,
                  KindName(message->cContentType));
    message->msgContent = buffer;
    message->cContentType = 0;
    DeliverDownload(*pending);
}

}  // namespace Vantor::Network
