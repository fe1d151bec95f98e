#include "meshcore/service/FileTrans/Handler/file_handlers.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include "meshcore/service/FileTrans/file_trans.h"
#include "meshcore/service/proto/ServerEnter.pb.h"
#include "meshcore/service/proto/download_extern.pb.h"
#include "meshcore/service/proto/fileUpload_extern.pb.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/work_socket.h"

namespace Vantor::Network {

namespace {

// A packet that carries at least one byte after the sub-command.
bool HasMessage(const sockloom::Pkg& pkg) {
    return pkg.size > kFileTransBodyOffset;
}

template <class Message>
bool ParseBody(const sockloom::Pkg& pkg, Message& message) {
    return message.ParseFromArray(pkg.data() + kFileTransBodyOffset,
                                  static_cast<int>(pkg.size - kFileTransBodyOffset));
}

// An upload-side answer of the servers, handed to the engine by `use`: one without a message
// fails the upload with `emptyError`; one that does not parse is logged and dropped.
template <class Ack, class Use>
int HandleAck(const sockloom::Pkg& pkg, UINT emptyError, const char* who, Use use) {
    auto engine = CurrentFileTrans();
    if (!engine)
        return -1;
    if (!HasMessage(pkg)) {
        engine->NotifyEvent(true, emptyError, 0, 0);
        return 0;
    }
    Ack ack;
    if (!ParseBody(pkg, ack)) {
        SL_LOG_ERROR(who << "::do_handle_command | Unrecognized Data Packet");
        return -1;
    }
    use(*engine, ack);
    return 0;
}

}  // namespace

bool ReadDownloadData(const uint8_t* message, size_t length, const uint8_t*& data,
                      size_t& size) {
    using google::protobuf::internal::WireFormatLite;
    if (length > static_cast<size_t>(INT32_MAX))
        return false;
    google::protobuf::io::CodedInputStream input(message, static_cast<int>(length));
    // sid, trans, encryptType and data (fields 1 to 4) are required.
    unsigned seen = 0;
    for (;;) {
        const uint32_t tag = input.ReadTag();
        if (tag == 0)
            break;
        const int field = WireFormatLite::GetTagFieldNumber(tag);
        const auto type = WireFormatLite::GetTagWireType(tag);
        if (field >= 1 && field <= 3 && type == WireFormatLite::WIRETYPE_VARINT) {
            uint32_t ignored;
            if (!input.ReadVarint32(&ignored))
                return false;
            seen |= 1u << field;
        } else if (field == 4 && type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            uint32_t bytes;
            if (!input.ReadVarint32(&bytes))
                return false;
            const int at = input.CurrentPosition();
            if (!input.Skip(static_cast<int>(bytes)))
                return false;
            data = message + at;
            size = bytes;
            seen |= 1u << field;
        } else if (!WireFormatLite::SkipField(&input, tag)) {
            return false;
        }
    }
    return input.ConsumedEntireMessage() && seen == 0x1E;
}

int ServerEnterHandler::do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) {
    return HandleAck<ServiceEnter::ServiceEnterAck>(
        *pkg, FT_ERR_ENTRY_CONNECT, "ServerEnterHandler",
        [](FileTrans& engine, const auto& ack) { engine.ConnectFileServer(ack.serveripport()); });
}

void UploadHandler::on_open() {
    if (!CurrentFileTrans())
        return;
    if (auto s = socket()) {
        s->socket_close_handlers.push_back(shared_from_this());
        s->pkg_sent_handlers.push_back(shared_from_this());
    }
}

void UploadHandler::on_socket_close() {
    auto engine = CurrentFileTrans();
    if (!engine)
        return;
    SL_LOG_DEBUG("UploadHandler::on_socket_close");
    engine->OnSocketClosed(true, socket());
}

void UploadHandler::on_pkg_sent(uint32_t) {
    // The engine refills the queue only once the writes have taken half of it
    // (see SendFileBlock): until then a sent block needs neither the engine nor
    // its locks.
    if (auto s = socket(); s && s->send_queue_size() > kBlocksInFlight / 2)
        return;
    if (auto engine = CurrentFileTrans())
        engine->SendFileBlock();
}

int UploadHandler::do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) {
    return HandleAck<UploadFile::UploadFileAck>(
        *pkg, FT_ERR_DOWNLOAD, "UploadHandler",
        [](FileTrans& engine, const auto& ack) { engine.OnUpload(ack); });
}

void DownloadHandler::on_open() {
    if (!CurrentFileTrans())
        return;
    if (auto s = socket())
        s->socket_close_handlers.push_back(shared_from_this());
}

void DownloadHandler::on_socket_close() {
    auto engine = CurrentFileTrans();
    if (!engine)
        return;
    // Two handlers (106 and 107) share a socket; only one speaks for it.
    if (cmd() != static_cast<int>(kCmdDownloadResponse))
        return;
    SL_LOG_DEBUG("DownloadHandler::on_socket_close");
    engine->OnSocketClosed(false, socket());
}

int DownloadHandler::do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) {
    auto engine = CurrentFileTrans();
    if (!engine)
        return -1;
    if (cmd() == static_cast<int>(kCmdDownloadResponse)) {
        DownloadFile::FileTaskDownLoadResponse response;
        if (HasMessage(*pkg) && ParseBody(*pkg, response)) {
            engine->OnDownloadResponse(response);
            return 0;
        }
    } else {
        // The file bytes stay in the packet: they are written and digested from there.
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (HasMessage(*pkg) && ReadDownloadData(pkg->data() + kFileTransBodyOffset,
                                                 pkg->size - kFileTransBodyOffset, data, size)) {
            engine->OnDownloadData(pkg, data, size);
            return 0;
        }
    }
    SL_LOG_ERROR("DownloadHandler::do_handle_command | Unrecognized Data Packet");
    return -1;
}

}  // namespace Vantor::Network
