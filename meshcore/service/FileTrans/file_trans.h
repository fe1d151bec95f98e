// FileTrans: meshcore's file-transfer engine. It takes upload and download
// tasks from the host or the chat client, keeps them in two bounded queues and
// works them off one at a time per direction on its own upload and download
// threads. Each transfer runs over sockloom (entry server, then a file server);
// the command handlers in Handler/ decide each outcome on sockloom's worker
// thread and wake the waiting transfer through the direction's event and
// failed counter. Results go to the chat client while one exists, otherwise to
// the notify window.
//
// Thread safety: the IFileTrans operations are called from the host's thread
// (the chat client may queue tasks from its own threads; the queues are
// locked). Transfers (`UploadCtx`, `StartUpload`, `DownloadCtx`) run on the
// engine's threads and block; the `On...` operations and `SendFileBlock` run on
// sockloom's worker thread and never block on the engine's events. A
// direction's current task, file and byte count are guarded by that
// direction's lock, which is never held across a call that waits for the
// worker thread.
// Ownership: one engine per process, owned by the network manager. Task
// records are owned by their queue, then by the direction's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "meshcore/service/file_trans_api.h"
#include "platform/core/win_types.h"
#include "public/base/md5.h"

namespace google::protobuf {
class Message;
}
namespace UploadFile {
class UploadFileAck;
}
namespace DownloadFile {
class FileTaskDownLoadResponse;
}  // namespace DownloadFile
namespace sockloom {
class Pkg;
class Work_Connector;
class Work_Socket;
}  // namespace sockloom

namespace Vantor::Network {

inline constexpr UINT FT_MSG_UPLOAD_DONE = 0xFBA;
inline constexpr UINT FT_MSG_DOWNLOAD_DONE = 0xFBB;
inline constexpr UINT FT_MSG_UPLOAD_PROGRESS = 0xFC2;
inline constexpr UINT FT_MSG_DOWNLOAD_PROGRESS = 0xFC3;
inline constexpr UINT FT_ERR_FIRST = 0xFEA;
inline constexpr UINT FT_ERR_ENTRY_CONNECT = 0xFEB;
inline constexpr UINT FT_ERR_FILE_CONNECT = 0xFEC;
inline constexpr UINT FT_ERR_DOWNLOAD = 0xFED;
inline constexpr UINT FT_ERR_SOCKET_CLOSED = 0xFEE;
inline constexpr UINT FT_ERR_ENTRY_TIMEOUT = 0xFF2;

// Wire commands of the file-transfer exchanges.
inline constexpr uint32_t kCmdUpload = 100;
inline constexpr uint32_t kCmdUploadAck = 101;
inline constexpr uint32_t kCmdServiceEnter = 102;
inline constexpr uint32_t kCmdServiceEnterAck = 103;
inline constexpr uint32_t kCmdDownload = 105;
inline constexpr uint32_t kCmdDownloadResponse = 106;
inline constexpr uint32_t kCmdDownloadTrans = 107;
inline constexpr uint32_t kSubUploadHead = 1;
inline constexpr uint32_t kSubUploadBlock = 2;
inline constexpr uint32_t kSubUploadFinish = 3;
// Offset of the protobuf message in a file-transfer packet (header + sub-command).
inline constexpr uint32_t kFileTransBodyOffset = 25;

inline constexpr unsigned kMaxTimeout = 100000;
inline constexpr size_t kMaxQueuedTasks = 4096;
inline constexpr uint32_t kMaxUploadSize = 0x0FFFFFFF;
inline constexpr uint32_t kBlockSize = 1000;
inline constexpr size_t kReadAheadSize = 256 * 1024;
// Upload blocks kept queued on the socket: enough for the gathered writes to
// carry many blocks each, far below the socket's queue bound.
inline constexpr size_t kBlocksInFlight = 128;
inline constexpr size_t kDigestBacklog = 8u << 20;
inline constexpr int kConnectAttempts = 10;

// Oldest-first queue of owned tasks that refuses a push while it holds more
// than kMaxQueuedTasks.
template <class T>
class TaskQueue {
public:
    // False (task left with the caller) when full; `size` is the size seen.
    bool Push(std::unique_ptr<T>& task, size_t& size) {
        std::lock_guard<std::mutex> lock(mutex_);
        size = tasks_.size();
        if (size > kMaxQueuedTasks)
            return false;
        tasks_.push_back(std::move(task));
        return true;
    }
    std::unique_ptr<T> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty())
            return nullptr;
        std::unique_ptr<T> task = std::move(tasks_.front());
        tasks_.pop_front();
        return task;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return tasks_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<T>> tasks_;
};

class FileTrans final : public IFileTrans {
public:
    FileTrans();
    ~FileTrans() override;
    FileTrans(const FileTrans&) = delete;
    FileTrans& operator=(const FileTrans&) = delete;

    void SetNotifyWnd(HWND window) override;
    void SetUserInfo(int userId, int termType) override;
    void SetTimeout(unsigned ms) override;
    int AddUploadTask(const std::string& host, const std::string& port, const std::wstring& path,
                      int encryptType, int toUserId) override;
    void SetDownloadDir(const std::wstring& folder) override;
    int AddDownloadTask(const std::string& url, const std::wstring& fileName, unsigned sid,
                        unsigned ftype, unsigned fuid) override;

    // Routing of progress, errors and completions (see file_trans.cpp).
    void NotifyEvent(bool upload, UINT message, WPARAM wparam, LPARAM lparam);
    void Reset(bool upload);
    // Kind 0 entry (103), 1 upload (101), 2 download (106, 107); keep-alive off.
    static std::shared_ptr<sockloom::Work_Connector> MakeConnector(int kind);

    // Frames `message` as command `cmd` with sub-command `sub` and queues it on
    // the connector's socket; 0, or -1 when there is no socket or it refused.
    static int SendProtoBuf(const google::protobuf::Message* message,
                            const std::shared_ptr<sockloom::Work_Connector>& connector,
                            uint32_t cmd, uint32_t sub);

    // Upload and download threads.
    bool UploadCtx(UploadTask& task);
    bool StartUpload(UploadTask& task);
    void DownloadCtx(DownloadTask& task);

    // Worker thread, from the handlers.
    void ConnectFileServer(const std::string& text);
    void OnUpload(const UploadFile::UploadFileAck& ack);
    void SendFileBlock();
    void OnDownloadResponse(const DownloadFile::FileTaskDownLoadResponse& response);
    // A chunk of the file, `size` bytes at `data` inside `pkg` (which is kept
    // until the chunk is digested); an empty chunk ends the download.
    void OnDownloadData(const std::shared_ptr<sockloom::Pkg>& pkg, const uint8_t* data,
                        size_t size);
    // The socket-closed rule of a direction, for the close of `closing`. Only
    // the connection of the direction's running task counts: a connection of
    // an earlier task may close late, after that task ended another way.
    void OnSocketClosed(bool upload, const std::shared_ptr<sockloom::Work_Socket>& closing);

    // 32 lower-case hex characters; empty when the file cannot be read.
    static std::string FileMD5(const std::wstring& path);
    // Adler-32 of the first MiB.
    static int32_t FileAdler32(const std::wstring& path);
    // Both digests of the upload head in one read of an open file: the MD5
    // of the whole content (hex) and the Adler-32 of its first MiB. False
    // when a read fails.
    static bool FileDigests(int fd, std::string& md5, int32_t& adler);
    static int GetFileType(const std::wstring& path);

    // For tests: from now on each queued task is taken off its queue and deleted before the
    // call that queued it returns, as a direction's thread that ran and ended it at once would.
    void DeleteQueuedTasksAtOnce(bool on) { deleteQueuedAtOnce_ = on; }

    // Read-outs for tests.
    unsigned timeout() const { return timeout_.load(); }
    std::wstring downloadDir() const;
    HWND notifyWindow() const { return window_.load(); }

private:
    // One direction's shared state between its thread and the handlers.
    struct Direction {
        HANDLE event = nullptr;
        HANDLE queued = nullptr;  // auto-reset: a task was queued
        std::mutex idMutex;
        std::atomic<int32_t> counter{0};
        std::atomic<int32_t> running{0};
        std::atomic<int32_t> failed{0};
        // The errors already reported for the running task, one bit per
        // message from FT_ERR_FIRST: a refused send and the close behind it
        // both fail a task, and the host hears that error once. Different
        // errors are each reported (a refused download, then the close of
        // its connection).
        std::atomic<uint32_t> errorsReported{0};
        std::recursive_mutex mutex;
        // The running task's connection (to the file server), once it has one.
        std::weak_ptr<sockloom::Work_Socket> socket;
        float step = 1.0f;
        int fd = -1;
        uint64_t bytes = 0;
    };

    // Gives the task the direction's next id and queues it; -1 when full.
    template <class T>
    int Enqueue(Direction& d, TaskQueue<T>& queue, std::unique_ptr<T>& task, const char* who);
    // A direction's thread: runs the queued tasks one at a time, each the direction's
    // current task while `run` works it, until the stop event.
    template <class T, class Run>
    void WorkOffQueue(Direction& d, TaskQueue<T>& queue, T*& current, const char* who, Run run);
    void UploadThread();
    void DownloadThread();
    void RunUpload(UploadTask& task);
    // True when the stop event is set.
    bool Stopping() const;
    // The direction thread's wait before it looks at the queue: true when the
    // stop event is set. It waits until a task is queued (or 50 ms, a guard),
    // not at all right after a task, so queued tasks start at once.
    bool WaitForTask(Direction& d, bool ranTask);
    // A task of the direction starts: running, nothing failed or reported, no
    // connection yet.
    static void StartTask(Direction& d);
    // The running task's connection is the one `connector` holds now.
    static void TaskConnection(Direction& d,
                               const std::shared_ptr<sockloom::Work_Connector>& connector);
    // Waits for the direction's event or the stop event; false on time-out.
    bool WaitDirection(Direction& d, DWORD ms);
    // Ten attempts 100 ms apart, ended early by the stop event; null on failure.
    std::shared_ptr<sockloom::Work_Connector> Connect(int kind, const std::string& host,
                                                      const std::string& port, const char* who);
    // True the first time the running task reports `message`.
    static bool FirstReport(Direction& d, UINT message);
    // Error routing to the chat client or the window, without the reset.
    void RouteError(bool upload, UINT message, WPARAM wparam, LPARAM lparam);
    void Post(UINT message, WPARAM wparam, LPARAM lparam) const;
    void Send(UINT message, WPARAM wparam, LPARAM lparam) const;
    // Verifies the finished partial download and moves it to its name.
    void FinishDownload(DownloadTask& task);
    void ReportUploadDone(UploadTask& task);

    HANDLE stop_ = nullptr;
    std::atomic<bool> deleteQueuedAtOnce_{false};
    std::atomic<HWND> window_{nullptr};
    std::atomic<unsigned> timeout_{kMaxTimeout};
    std::atomic<int32_t> userId_{0};
    std::atomic<int32_t> termType_{1};
    mutable std::mutex dirMutex_;
    std::wstring downloadDir_;

    Direction up_;
    TaskQueue<UploadTask> upQueue_;
    UploadTask* currentUpload_ = nullptr;  // guarded by up_.mutex
    // The file read ahead of the blocks: one read serves many blocks, which
    // are queued a window at a time. Guarded by up_.mutex.
    std::vector<unsigned char> readAhead_;
    uint64_t readAheadAt_ = 0;  // file offset of readAhead_[0]
    size_t readAheadLength_ = 0;
    std::shared_ptr<sockloom::Work_Connector> upConnector_;  // guarded by up_.mutex
    bool upConnectorIsFileServer_ = false;
    std::string fileHost_;
    std::string filePort_;

    Direction down_;
    TaskQueue<DownloadTask> downQueue_;
    DownloadTask* currentDownload_ = nullptr;  // guarded by down_.mutex
    std::wstring partialPath_;                 // guarded by down_.mutex
    uint64_t downloadFsize_ = 0;               // guarded by down_.mutex
    // The download's digest runs beside the transfer: the worker queues each
    // chunk it has written, the download thread (idle while it waits) adds
    // the queued chunks to the MD5 of the partial file. Whoever drains holds
    // digestMutex_, so the chunks go in in order; the worker drains itself
    // only when the queue has grown past kDigestBacklog.
    struct DigestChunk {
        std::shared_ptr<sockloom::Pkg> pkg;  // holds the bytes
        const uint8_t* data;
        size_t size;
    };
    void QueueDigest(DigestChunk chunk);
    void DrainDigest();
    std::mutex digestMutex_;
    Md5Context downloadMd5_;  // guarded by digestMutex_
    std::mutex digestQueueMutex_;
    std::deque<DigestChunk> digestQueue_;  // guarded by digestQueueMutex_
    size_t digestQueued_ = 0;              // bytes in digestQueue_
    HANDLE digestEvent_ = nullptr;         // auto-reset: chunks were queued
    bool haveResponse_ = false;                // guarded by down_.mutex

    std::thread upThread_;
    std::thread downThread_;
    HANDLE upEnded_ = nullptr;    // set as the upload thread ends
    HANDLE downEnded_ = nullptr;  // set as the download thread ends
};

// The engine, when the process-wide one is a FileTrans (null otherwise).
std::shared_ptr<FileTrans> CurrentFileTrans();

}  // namespace Vantor::Network
