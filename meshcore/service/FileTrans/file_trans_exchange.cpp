// The wire side of the engine: framing, the entry exchange, the upload in
// blocks and the download with resume.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "meshcore/service/FileTrans/file_trans.h"
#include "meshcore/service/FileTrans/transfer_names.h"
#include "meshcore/service/proto/ServerEnter.pb.h"
#include "meshcore/service/proto/download_extern.pb.h"
#include "meshcore/service/proto/fileUpload_extern.pb.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/work_connector.h"
#include "meshcore/sockloom/work_socket.h"
#include "platform/core/text.h"
#include "platform/proc/sync.h"

namespace Vantor::Network {

using vt::AnsiToWideString;
using vt::Utf8ToWideString;
using vt::WideToAnsiString;
using vt::WideToUtf8String;

namespace {

// The application name sent as the appid field of both the upload head and the download request.
constexpr const char* kAppId = "chatclient";

// True only when there is a connector, it has a socket, and that socket is not closed.
bool SocketOpen(const std::shared_ptr<sockloom::Work_Connector>& connector) {
    if (!connector)
        return false;
    auto socket = connector->get_socket();
    return socket && !socket->is_closed();
}

// Closes the connector's socket if there is one. A null connector or a missing socket is a no-op.
void CloseSocket(const std::shared_ptr<sockloom::Work_Connector>& connector) {
    if (!connector)
        return;
    if (auto socket = connector->get_socket())
        socket->close();
}

float StepFor(uint64_t size) {
    return size <= 100 ? 1.0f : static_cast<float>(size) / 100;
}

// A block request laid out as its message serialises with only the block set
// (field 1, length-delimited), written straight into the packet: no message
// and no copy of the block in between, once per block of the file.
std::shared_ptr<sockloom::Pkg> BlockPacket(const unsigned char* data, size_t size) {
    // Six bytes hold the tag byte plus at most five varint bytes, which is the most a 32-bit
    // length can need.
    uint8_t prefix[6];
    size_t used = 0;
    // 0x0A is the protobuf key for field 1 with the length-delimited wire type: (1 << 3) | 2.
    prefix[used++] = 0x0A;
    // Writes the length as a varint: 7 bits per byte, low bits first, with the high bit set on
    // every byte but the last. For example, a length of 300 gives 0xAC 0x02, so the prefix is 0A
    // AC 02 and used is 3.
    for (uint32_t v = static_cast<uint32_t>(size);; v >>= 7) {
        if (v < 0x80) {
            prefix[used++] = static_cast<uint8_t>(v);
            break;
        }
        prefix[used++] = static_cast<uint8_t>(v | 0x80);
    }
    // The body is the 4-byte sub-command, the prefix, then the block bytes, the same layout
    // SendProtoBuf gives a serialised message.
    auto pkg = sockloom::Work_Socket::make_pkg(static_cast<uint32_t>(4 + used + size), kCmdUpload,
                                               1, sockloom::Pkg::Fill::written_by_owner);
    uint8_t* body = pkg->body();
    // The sub-command goes in big-endian, matching the order SendProtoBuf writes.
    body[0] = static_cast<uint8_t>(kSubUploadBlock >> 24);
    body[1] = static_cast<uint8_t>(kSubUploadBlock >> 16);
    body[2] = static_cast<uint8_t>(kSubUploadBlock >> 8);
    body[3] = static_cast<uint8_t>(kSubUploadBlock);
    std::memcpy(body + 4, prefix, used);
    // The block bytes are copied into the packet here. A later refill of the read-ahead buffer
    // therefore cannot change a block already queued.
    std::memcpy(body + 4 + used, data, size);
    pkg->header()->crypto_type = 0;
    return pkg;
}

}  // namespace

// Frames a message as a 4-byte big-endian sub-command followed by its serialised bytes, and sends
// it on the connector's socket. Returns 0 on success and -1 for a null socket, a null message or a
// failed send.
int FileTrans::SendProtoBuf(const google::protobuf::Message* message,
                            const std::shared_ptr<sockloom::Work_Connector>& connector,
                            uint32_t cmd, uint32_t sub) {
    std::shared_ptr<sockloom::Work_Socket> socket = connector ? connector->get_socket() : nullptr;
    if (!socket) {
        SL_LOG_ERROR("FileTrans::SendProtoBuf | Socket Is Null");
        return -1;
    }
    if (!message) {
        SL_LOG_ERROR("FileTrans::SendProtoBuf | Buffer Is Null");
        return -1;
    }
    // ByteSizeLong also stores the cached sizes that SerializeWithCachedSizesToArray relies on. It
    // must run first, or the serialisation would use stale sizes.
    const size_t size = message->ByteSizeLong();
    auto pkg = sockloom::Work_Socket::make_pkg(static_cast<uint32_t>(4 + size), cmd, 1,
                                               sockloom::Pkg::Fill::written_by_owner);
    uint8_t* body = pkg->body();
    body[0] = static_cast<uint8_t>(sub >> 24);
    body[1] = static_cast<uint8_t>(sub >> 16);
    body[2] = static_cast<uint8_t>(sub >> 8);
    body[3] = static_cast<uint8_t>(sub);
    message->SerializeWithCachedSizesToArray(body + 4);
    pkg->header()->crypto_type = 0;
    return socket->send_pkg(pkg) == 0 ? 0 : -1;
}

// Tries up to kConnectAttempts times, with a fresh connector on each attempt. Returns the first
// connector whose synchronous connect returns 0. Returns null once every attempt fails or stop_ is
// signalled during a pause. This file calls it with kind 0 for the entry server, 1 for the file
// server and 2 for downloads.
std::shared_ptr<sockloom::Work_Connector> FileTrans::Connect(int kind, const std::string& host,
                                                             const std::string& port,
                                                             const char* who) {
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        auto connector = MakeConnector(kind);
        // For the upload kinds, the connector is stored under the lock before connecting, so
        // upConnector_ always names the latest attempt. upConnectorIsFileServer_ is true only for
        // kind 1.
        if (kind != 2) {
            std::lock_guard<std::recursive_mutex> lock(up_.mutex);
            upConnector_ = connector;
            upConnectorIsFileServer_ = kind == 1;
        }
        const int code = connector->sync_connect(host, port);
        if (code == 0)
            return connector;
        SL_LOG_ERROR("FileTrans::" << who << " | Connect " << vt::TextForLog(host) << ":"
                                   << vt::TextForLog(port) << " Failed. Error Code = " << code);
        // The pause doubles as the check that lets the destructor end the retries.
        if (WaitForSingleObject(stop_, 100) == WAIT_OBJECT_0)
            return nullptr;
    }
    return nullptr;
}

// Sets up the upload connection and returns whether one is ready. If the last file-server
// connection is still open, it is reused with its recorded host and port. Otherwise the entry
// server at task.host:task.port is asked for a file server. ConnectFileServer handles its answer,
// and the file server is then connected at the host and port that answer left.
bool FileTrans::UploadCtx(UploadTask& task) {
    {
        std::lock_guard<std::recursive_mutex> lock(up_.mutex);
        // Only a connection made with kind 1 counts here. A leftover entry connection in
        // upConnector_ is never taken for a file server.
        if (upConnectorIsFileServer_ && SocketOpen(upConnector_)) {
            TaskConnection(up_, upConnector_);
            task.host = fileHost_;
            task.port = filePort_;
            return true;
        }
    }
    auto entry = Connect(0, task.host, task.port, "UploadCtx");
    if (!entry) {
        if (!Stopping())
            NotifyEvent(true, FT_ERR_ENTRY_CONNECT, 0, 0);
        return false;
    }
    ServiceEnter::ServiceEnterReq request;
    request.set_userid(userId_);
    request.set_termtype(termType_);
    // The event is cleared before the request is sent. A stale signal cannot end the wait early,
    // and an answer that comes before the wait still leaves the event set.
    ResetEvent(up_.event);
    if (SendProtoBuf(&request, entry, kCmdServiceEnter, 0) != 0) {
        CloseSocket(entry);
        NotifyEvent(true, FT_ERR_SOCKET_CLOSED, 0, 0);
        return false;
    }
    const bool answered = WaitDirection(up_, timeout_);
    // An entry connection is never reused, also after a time-out.
    CloseSocket(entry);
    if (Stopping())
        return false;
    if (!answered) {
        NotifyEvent(true, FT_ERR_ENTRY_TIMEOUT, 0, 0);
        return false;
    }
    // ConnectFileServer counts a malformed answer in up_.failed, after it has already reported the
    // error itself.
    if (up_.failed != 0) {
        Reset(true);
        return false;
    }
    // task.host and task.port are read again here. ConnectFileServer writes the entry server's
    // answer into currentUpload_'s host and port.
    auto file = Connect(1, task.host, task.port, "UploadCtx");
    if (!file) {
        if (!Stopping())
            NotifyEvent(true, FT_ERR_FILE_CONNECT, 0, 0);
        return false;
    }
    // The lock is held to the end, so the connection and the recorded host and port that a later
    // reuse reads are set together.
    std::lock_guard<std::recursive_mutex> lock(up_.mutex);
    TaskConnection(up_, file);
    fileHost_ = task.host;
    filePort_ = task.port;
    return true;
}

void FileTrans::ConnectFileServer(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        SL_LOG_ERROR("FileTrans::ConnectFileServer | " << vt::TextForLog(text));
        Reset(true);
        RouteError(true, FT_ERR_ENTRY_CONNECT, 0, 0);
        ++up_.failed;
    } else {
        std::lock_guard<std::recursive_mutex> lock(up_.mutex);
        if (currentUpload_) {
            currentUpload_->host = text.substr(0, colon);
            currentUpload_->port = text.substr(colon + 1);
        }
    }
    SetEvent(up_.event);
}

// Opens the file, checks its size and computes the MD5 and Adler-32 of its content. It then sends
// the upload head on the connector recorded in upConnector_. Returns false without sending on any
// local failure. The server's answer to the head arrives in OnUpload.
bool FileTrans::StartUpload(UploadTask& task) {
    const int fd = ::open(FsPath(task.path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SL_LOG_DEBUG("FileTrans::StartUpload | Open File Failed | " << WideToUtf8String(task.path)
                                                                    << " | Error Code : " << errno);
        return false;
    }
    struct stat st {};
    fstat(fd, &st);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The digests are read through a descriptor of their own: once the
    // upload's is handed over, a handler may close it at any time.
    const int digestFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::shared_ptr<sockloom::Work_Connector> connector;
    {
        std::lock_guard<std::recursive_mutex> lock(up_.mutex);
        // The descriptor is handed to up_ before the size check; on rejection only the digest
        // descriptor is closed here.
        up_.fd = fd;
        readAheadLength_ = 0;
        // Empty files and files over kMaxUploadSize are refused. The log shows the size as its low
        // and high 32-bit halves.
        if (size == 0 || size > kMaxUploadSize) {
            SL_LOG_DEBUG("FileTrans::StartUpload | File Too Big [ " << (size & 0xFFFFFFFFu) << ","
                                                                    << (size >> 32) << " ]");
            if (digestFd >= 0)
                ::close(digestFd);
            Reset(true);
            return false;
        }
        task.size = static_cast<uint32_t>(size);
        up_.step = StepFor(size);
        // The connector is copied under the lock, so the send below uses the one in place when the
        // file was accepted.
        connector = upConnector_;
    }
    SL_LOG_DEBUG("FileTrans::StartUpload | File Size = " << size << " | File Name = "
                                                         << WideToUtf8String(task.path));
    // One read of the file gives both digests of the head.
    std::string md5;
    int32_t adler = 0;
    const bool digested = digestFd >= 0 && FileDigests(digestFd, md5, adler);
    if (digestFd >= 0)
        ::close(digestFd);
    if (!digested) {
        SL_LOG_DEBUG("FileTrans::StartUpload | Read Failed | " << WideToUtf8String(task.path)
                                                              << " | Error Code : " << errno);
        Reset(true);
        return false;
    }
    UploadFile::UploadFileHeadReq head;
    head.set_filesize(size);
    head.set_encrypttype(task.encryptType);
    head.set_md5(md5);
    head.set_fromuserid(userId_);
    head.set_touserid(task.toUserId);
    head.set_termtype(termType_);
    head.set_filetype(GetFileType(task.path));
    head.set_alder32verifycode(adler);
    head.set_appid(kAppId);
    head.set_needcreatesubdir(1);
    head.set_needcache(1);
    {
        std::lock_guard<std::recursive_mutex> lock(up_.mutex);
        // Sent bytes start at zero. OnUpload later moves them to the offset the server says it
        // already holds.
        up_.bytes = 0;
    }
    // Cleared before the send so the answer to this head cannot be missed by the waiting thread.
    ResetEvent(up_.event);
    // A connection lost since the connect must not leave the thread waiting.
    if (SendProtoBuf(&head, connector, kCmdUpload, kSubUploadHead) != 0) {
        NotifyEvent(true, FT_ERR_SOCKET_CLOSED, 0, 0);
        return false;
    }
    return true;
}

// Handles every answer to the head and the finish request. A non-zero result fails the upload. An
// answer without a key starts or resumes sending the blocks. An answer with a key ends the upload.
// task->state is 0 before any block, 1 while blocks are sent and 2 once the finish request is out
// or the key is in.
void FileTrans::OnUpload(const UploadFile::UploadFileAck& ack) {
    std::lock_guard<std::recursive_mutex> lock(up_.mutex);
    if (ack.iresult() != 0) {
        ++up_.failed;
        Reset(true);
        SetEvent(up_.event);
        return;
    }
    UploadTask* task = currentUpload_;
    // With no current task, the answer is dropped without waking anyone.
    if (!task)
        return;
    if (ack.filekey().empty()) {
        // After the finish request only the key can come; an answer without
        // one would otherwise start the file over from a closed handle.
        if (task->state.load() == 2) {
            SL_LOG_ERROR("FileTrans::OnUpload | Finish Answered Without Key");
            NotifyEvent(true, FT_ERR_DOWNLOAD, 0, 0);
            return;
        }
        // Once every byte has gone out, a further keyless answer is ignored rather than restarting
        // the blocks.
        if (up_.bytes >= task->size)
            return;
        // The server cannot hold more than the file: such an answer is broken,
        // and resuming there would read past the end.
        if (ack.existfilesize() > task->size) {
            SL_LOG_ERROR("FileTrans::OnUpload | Bad Exist File Size | " << ack.existfilesize());
            NotifyEvent(true, FT_ERR_DOWNLOAD, 0, 0);
            return;
        }
        SL_LOG_DEBUG("FileTrans::OnUpload | Start Send File Block ");
        // Sending resumes where the server stopped. For example, existfilesize 4096 of a
        // 10000-byte file makes the first block start at offset 4096. A value of 0 starts from the
        // beginning.
        up_.bytes = ack.existfilesize();
        task->state = 1;
        SendFileBlock();
        return;
    }
    task->key = AnsiToWideString(ack.filekey());
    // A key that comes while state is still 0 means the server already had the file and no block
    // was sent.
    const bool sentBlocks = task->state.load() != 0;
    task->state = 2;
    up_.running = 0;
    if (!sentBlocks)
        SL_LOG_DEBUG("FileTrans::OnUpload | File Already Exists | " << MaskKey(task->key));
    else
        SL_LOG_DEBUG("FileTrans::OnUpload | File Upload Finished | Url = "
                     << vt::TextForLog(task->host) << ":" << vt::TextForLog(task->port) << "|"
                     << MaskKey(task->key));
    Reset(true);
    SetEvent(up_.event);
}

// Sends blocks only while the task is in state 1. It keeps the socket's send queue filled up to
// kBlocksInFlight packets. Once up_.bytes reaches task->size, it sends the finish request instead
// and moves to state 2, which ends the loop.
void FileTrans::SendFileBlock() {
    std::lock_guard<std::recursive_mutex> lock(up_.mutex);
    UploadTask* task = currentUpload_;
    if (!task || task->state.load() != 1)
        return;
    auto socket = upConnector_ ? upConnector_->get_socket() : nullptr;
    if (!socket) {
        // Posts the progress reached so far before the error, so the listener sees it first.
        NotifyEvent(true, FT_MSG_UPLOAD_PROGRESS, task->size, static_cast<LPARAM>(up_.bytes));
        SL_LOG_ERROR("FileTrans::SendProtoBuf | Socket Is Null");
        NotifyEvent(true, FT_ERR_SOCKET_CLOSED, 0, 0);
        return;
    }
    // The socket's queue is refilled with blocks once the writes have taken
    // half of it, and the next writes gather them. The progress before each
    // block is posted after the refill, all at once: the window then handles
    // them in one turn, where a post between blocks woke it for each. The
    // blocks, their order and the progress messages are as they would be one
    // block at a time.
    size_t queued = socket->send_queue_size();
    // While more than half of kBlocksInFlight are still queued, nothing is added. A call therefore
    // adds at least half a queue at once, never one packet at a time.
    if (queued > kBlocksInFlight / 2)
        return;
    // One entry per packet this call can add. The loop runs at most kBlocksInFlight - queued
    // times, so posts never exceeds the array.
    uint64_t progress[kBlocksInFlight];
    size_t posts = 0;
    // Every exit below calls this first, so the progress messages always come before any error
    // message.
    const auto post = [&] {
        for (size_t i = 0; i < posts; ++i)
            NotifyEvent(true, FT_MSG_UPLOAD_PROGRESS, task->size,
                        static_cast<LPARAM>(progress[i]));
        posts = 0;
    };
    for (; queued < kBlocksInFlight && task->state.load() == 1; ++queued) {
        // Progress is recorded as the offset before each block. It starts at the resume offset and
        // ends at task->size for the finish request.
        progress[posts++] = up_.bytes;
        int sent;
        if (up_.bytes < task->size) {
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(task->size - up_.bytes, kBlockSize));
            // The block comes from the read-ahead; a block it does not hold
            // whole starts a new read at the block's offset.
            const bool held = up_.bytes >= readAheadAt_ &&
                              up_.bytes + want <= readAheadAt_ + readAheadLength_;
            if (!held) {
                readAhead_.resize(kReadAheadSize);
                readAheadAt_ = up_.bytes;
                const ssize_t n = up_.fd < 0 ? -1
                                             : ::pread(up_.fd, readAhead_.data(), readAhead_.size(),
                                                       static_cast<off_t>(up_.bytes));
                // A failed or empty read leaves the buffer empty, so got below becomes 0.
                readAheadLength_ = n > 0 ? static_cast<size_t>(n) : 0;
            }
            // A short read at the buffer's end can make got smaller than want. The next block then
            // starts a new read at the new offset.
            const size_t got = std::min<size_t>(
                want, static_cast<size_t>(readAheadAt_ + readAheadLength_ - up_.bytes));
            if (got == 0) {
                const int error = errno;
                post();
                SL_LOG_ERROR("FileTrans::SendFileBlock | Read Failed | " << error);
                NotifyEvent(true, FT_ERR_SOCKET_CLOSED, 0, 0);
                return;
            }
            const unsigned char* data = readAhead_.data() + (up_.bytes - readAheadAt_);
            // The offset advances before the send. The packet already holds its copy of the bytes.
            up_.bytes += got;
            sent = socket->send_pkg(BlockPacket(data, got));
        } else {
            // The finish request replaces the last block. Setting state 2 stops the loop and any
            // later call to this method.
            Reset(true);
            task->state = 2;
            UploadFile::UploadFileFinishReq finish;
            finish.set_localfilename(WideToAnsiString(task->path));
            sent = SendProtoBuf(&finish, upConnector_, kCmdUpload, kSubUploadFinish);
        }
        if (sent != 0) {
            post();
            NotifyEvent(true, FT_ERR_SOCKET_CLOSED, 0, 0);
            return;
        }
    }
    post();
}

// Downloads into a partial file beside localPath, named from the key, and resumes from that file's
// current length. The thread then waits for the transfer to end, hashing incoming bytes as they
// are queued. It calls FinishDownload only when nothing failed and no stop was asked.
void FileTrans::DownloadCtx(DownloadTask& task) {
    SL_LOG_DEBUG("FileTrans::DownloadCtx | Start " << vt::TextForLog(task.host) << ":"
                                                   << vt::TextForLog(task.port));
    const size_t slash = task.localPath.find_last_of(L"\\/");
    const std::wstring folder =
        slash == std::wstring::npos ? std::wstring() : task.localPath.substr(0, slash + 1);
    const std::wstring partial = folder + PartialDownloadName(task.key);
    // O_APPEND makes every write in OnDownloadData land after the bytes already there.
    const int fd = ::open(FsPath(partial).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        SL_LOG_ERROR("FileTrans::DownloadCtx | Open File " << WideToUtf8String(partial)
                                                           << " Failed.");
        return;
    }
    struct stat st {};
    fstat(fd, &st);
    // The digest runs over the bytes as they arrive; a resumed file's earlier
    // bytes are read once here.
    Md5Context digest;
    // For example, a 3 MiB partial file is hashed here in twelve 256 KiB reads, and the request
    // then asks to begin at index 3145728.
    if (st.st_size > 0) {
        const int reader = ::open(FsPath(partial).c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<unsigned char> chunk(256 * 1024);
        off_t at = 0;
        ssize_t n = 0;
        while (reader >= 0 && at < st.st_size &&
               (n = ::pread(reader, chunk.data(),
                            static_cast<size_t>(std::min<off_t>(st.st_size - at,
                                                                static_cast<off_t>(chunk.size()))),
                            at)) > 0) {
            Md5Update(digest, chunk.data(), static_cast<unsigned>(n));
            at += n;
        }
        if (reader >= 0)
            ::close(reader);
    }
    {
        // The digest lock is taken before the queue lock, the same order DrainDigest uses. Both
        // are needed so no chunk from an earlier download is hashed into this one.
        std::lock_guard<std::mutex> lock(digestMutex_);
        downloadMd5_ = digest;
        std::lock_guard<std::mutex> queueLock(digestQueueMutex_);
        digestQueue_.clear();
        digestQueued_ = 0;
    }
    uint64_t have;
    {
        std::lock_guard<std::recursive_mutex> lock(down_.mutex);
        down_.fd = fd;
        // The byte count starts at the length already on disk. OnDownloadResponse compares it with
        // the server's size.
        down_.bytes = have = static_cast<uint64_t>(st.st_size);
        partialPath_ = partial;
        // FinishDownload skips the size check until a response has set haveResponse_.
        haveResponse_ = false;
        downloadFsize_ = 0;
    }
    StartTask(down_);
    task.connector = Connect(2, task.host, task.port, "DownloadCtx");
    if (!task.connector) {
        if (!Stopping())
            NotifyEvent(false, FT_ERR_FILE_CONNECT, 0, 0);
        return;
    }
    TaskConnection(down_, task.connector);
    DownloadFile::FileTaskDownLoadRequest request;
    request.set_key(WideToUtf8String(task.key));
    request.set_sid(task.sid);
    request.set_type(static_cast<uint32_t>(termType_.load()));
    request.set_ftype(task.ftype);
    request.set_fuid(task.fuid);
    request.set_tuid(static_cast<uint32_t>(userId_.load()));
    request.set_beginfileindex(have);
    request.set_appid(kAppId);
    request.set_hascreatesubdir(1);
    // Cleared before the request so an answer that arrives before the wait still ends it.
    ResetEvent(down_.event);
    if (SendProtoBuf(&request, task.connector, kCmdDownload, 0) != 0) {
        NotifyEvent(false, FT_ERR_SOCKET_CLOSED, 0, 0);
        return;
    }
    // While it waits for the outcome, this thread digests what arrives.
    const HANDLE handles[3] = {down_.event, stop_, digestEvent_};
    // Index 2 is the digest event: the thread hashes what is queued and waits again. Either the
    // download event or stop_ ends the loop.
    while (WaitForMultipleObjects(3, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 2)
        DrainDigest();
    // A last drain takes chunks queued after the final wake-up, so the digest covers the whole
    // file before it is checked.
    DrainDigest();
    if (down_.failed == 0 && !Stopping())
        FinishDownload(task);
}

// Adds a received chunk to the digest queue. The packet travels with the pointer into it.
// digestQueued_ counts the queued bytes.
void FileTrans::QueueDigest(DigestChunk chunk) {
    bool behind;
    {
        std::lock_guard<std::mutex> lock(digestQueueMutex_);
        digestQueued_ += chunk.size;
        digestQueue_.push_back(std::move(chunk));
        behind = digestQueued_ > kDigestBacklog;
    }
    // A digest that falls far behind is caught up here rather than left to
    // hold the file in memory.
    if (behind)
        DrainDigest();
    else
        SetEvent(digestEvent_);
}

// Holds digestMutex_ for the whole drain, so chunks are hashed in the order they were queued. The
// queue is swapped out under its own lock and hashed without it, so QueueDigest can keep adding.
// The method loops until it finds the queue empty.
void FileTrans::DrainDigest() {
    std::lock_guard<std::mutex> lock(digestMutex_);
    for (;;) {
        std::deque<DigestChunk> chunks;
        {
            std::lock_guard<std::mutex> queueLock(digestQueueMutex_);
            if (digestQueue_.empty())
                return;
            chunks.swap(digestQueue_);
            digestQueued_ = 0;
        }
        for (const DigestChunk& chunk : chunks)
            Md5Update(downloadMd5_, chunk.data, static_cast<unsigned>(chunk.size));
    }
}

// Checks the finished partial file and gives it its final name. The size must match the server's
// fsize when a response came, and the MD5 must match the server's value when one was given. The
// file is then renamed to a free name based on localPath, and the chat listener or the window is
// told.
void FileTrans::FinishDownload(DownloadTask& task) {
    std::wstring partial;
    uint64_t fsize;
    bool known;
    Md5Context digest;
    {
        std::lock_guard<std::recursive_mutex> lock(down_.mutex);
        partial = partialPath_;
        fsize = downloadFsize_;
        known = haveResponse_;
    }
    {
        std::lock_guard<std::mutex> lock(digestMutex_);
        digest = downloadMd5_;
    }
    const std::string partialFs = FsPath(partial);
    std::error_code error;
    if (!std::filesystem::exists(partialFs, error))
        return;  // an empty download: nothing to deliver
    const uint64_t have = std::filesystem::file_size(partialFs, error);
    bool good = !known || have == fsize;
    if (good && !task.md5.empty()) {
        // The server's hex digest is lowercased before comparing, so its case does not matter.
        std::string want = task.md5;
        for (char& c : want)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        good = Md5HexDigest(digest) == want;
    }
    if (!good) {
        SL_LOG_ERROR("FileTrans::DownloadCtx | Verify Failed | " << MaskKey(task.key) << " | "
                                                                 << have << "/" << fsize);
        // Data that fails its check cannot be resumed from either.
        if (have >= fsize)
            std::filesystem::remove(partialFs, error);
        NotifyEvent(false, FT_ERR_DOWNLOAD, 0, 0);
        return;
    }
    // An earlier file of the same name stays: the new one takes a free name.
    std::wstring target = task.localPath;
    const size_t dot = target.rfind(L'.');
    const size_t slash = target.find_last_of(L"\\/");
    // A dot directly after the last separator starts a hidden name, not an extension. For example,
    // "dir/.hidden" becomes "dir/.hidden(1)".
    const bool hasExt =
        dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash + 1);
    // For example, "report.pdf" tries "report(1).pdf", then "report(2).pdf" and so on, and "notes"
    // tries "notes(1)", for up to 9999 numbers.
    for (int n = 1; std::filesystem::exists(FsPath(target), error) && n < 10000; ++n) {
        target = hasExt ? task.localPath.substr(0, dot) + L"(" + std::to_wstring(n) + L")" +
                              task.localPath.substr(dot)
                        : task.localPath + L"(" + std::to_wstring(n) + L")";
    }
    std::filesystem::rename(partialFs, FsPath(target), error);
    if (error) {
        SL_LOG_ERROR("FileTrans::DownloadCtx | Rename Failed | " << error.message());
        NotifyEvent(false, FT_ERR_DOWNLOAD, 0, 0);
        return;
    }
    // The task carries the name actually used, for the listener and the message below.
    task.localPath = target;
    if (auto chat = ChatListener()) {
        chat->DownloadDone(task);
        return;
    }
    Send(FT_MSG_DOWNLOAD_DONE, reinterpret_cast<WPARAM>(task.localPath.c_str()), 0);
}

// Records the server's size, sid and digests for the current download. A non-zero response is
// reported as a download error. With no current task, or when the bytes already held equal fsize,
// the download ends at once. For example, a 5000-byte partial file with fsize 5000 completes
// without any data.
void FileTrans::OnDownloadResponse(const DownloadFile::FileTaskDownLoadResponse& response) {
    std::lock_guard<std::recursive_mutex> lock(down_.mutex);
    if (response.response() != 0) {
        NotifyEvent(false, FT_ERR_DOWNLOAD, 0, 0);
        return;
    }
    DownloadTask* task = currentDownload_;
    if (!task) {
        down_.running = 0;
        Reset(false);
        SetEvent(down_.event);
        return;
    }
    task->sid = response.sid();
    task->fsize = response.fsize();
    task->md5 = response.md5();
    task->alder32 = response.alder32verifycode();
    downloadFsize_ = response.fsize();
    haveResponse_ = true;
    if (task->fsize != down_.bytes) {
        down_.step = StepFor(task->fsize);
        return;
    }
    down_.running = 0;
    Reset(false);
    SetEvent(down_.event);
}

// Appends a received data chunk to the partial file and queues it for the digest. An empty chunk,
// or no current task, ends the download. It also ends once down_.bytes reaches task->fsize. For
// example, fsize 10000 with 4000 held and a 6000-byte chunk reaches 10000 and wakes DownloadCtx.
void FileTrans::OnDownloadData(const std::shared_ptr<sockloom::Pkg>& pkg, const uint8_t* data,
                               size_t size) {
    std::lock_guard<std::recursive_mutex> lock(down_.mutex);
    DownloadTask* task = currentDownload_;
    if (size == 0 || !task) {
        down_.running = 0;
        Reset(false);
        SetEvent(down_.event);
        return;
    }
    size_t done = 0;
    // Loops because write may take fewer bytes than asked. It stops on an error, a zero-byte write
    // or a closed descriptor.
    while (down_.fd >= 0 && done < size) {
        const ssize_t n = ::write(down_.fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Counts what reached the file even when the write fell short, so the count matches the
    // partial file's length.
    down_.bytes += done;
    if (done < size) {
        SL_LOG_ERROR("FileTrans::OnDownloadData | Write Failed | " << errno);
        NotifyEvent(false, FT_ERR_DOWNLOAD, 0, 0);
        return;
    }
    // Queued only after a complete write, so the digest covers exactly the bytes on disk.
    QueueDigest(DigestChunk{pkg, data, size});
    if (down_.bytes >= task->fsize) {
        down_.running = 0;
        Reset(false);
        SetEvent(down_.event);
        return;
    }
    NotifyEvent(false, FT_MSG_DOWNLOAD_PROGRESS, task->fsize, static_cast<LPARAM>(down_.bytes));
}

}  // namespace Vantor::Network
