/*
 * Implements the engine's queueing, its two worker threads and the rules that end a transfer, plus
 * the file digests that uploads and downloads need. A task enters its direction's queue through
 * Enqueue, which sets the direction's queued event. WorkOffQueue takes the tasks one by one and
 * makes each the current task while it runs. Handlers on sockloom's worker thread end a task
 * through NotifyEvent or OnSocketClosed: each resets the direction, reports the error once, bumps
 * `failed` and sets the direction's event that the task's thread is blocked on. Progress, errors
 * and completions reach the chat listener when one exists, otherwise the notify window.
 */
#include "meshcore/service/FileTrans/file_trans.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "meshcore/service/FileTrans/Handler/file_handlers.h"
#include "meshcore/service/FileTrans/transfer_names.h"
#include "meshcore/service/serve_sent.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/work_connector.h"
#include "meshcore/sockloom/work_socket.h"
#include "platform/core/handle.h"
#include "platform/core/text.h"
#include "platform/proc/sync.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "public/base/md5.h"

namespace Vantor::Network {

using vt::AnsiToWideString;
using vt::Utf8ToWideString;
using vt::WideToAnsiString;
using vt::WideToUtf8String;

namespace fs = std::filesystem;

std::shared_ptr<IFileTrans> MakeFileTransEngine() {
    return std::make_shared<FileTrans>();
}

std::shared_ptr<FileTrans> CurrentFileTrans() {
    return std::dynamic_pointer_cast<FileTrans>(FileTransInstance());
}

// Every handle is created before either thread starts, because each thread waits on them at once.
// The stop, direction and ended events are manual-reset so they stay set for every waiter. The
// digest and queued events are auto-reset. Each ended event is set only after its thread function
// returns.
FileTrans::FileTrans() {
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    up_.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    down_.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    digestEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    up_.queued = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    down_.queued = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    upEnded_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    downEnded_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    upThread_ = std::thread([this] {
        UploadThread();
        SetEvent(upEnded_);
    });
    downThread_ = std::thread([this] {
        DownloadThread();
        SetEvent(downEnded_);
    });
}

// `running` at 0 makes any late OnSocketClosed a no-op. Setting the stop and direction events
// wakes a thread blocked in WaitForTask or WaitDirection.
FileTrans::~FileTrans() {
    up_.failed = 1;
    down_.failed = 1;
    up_.running = 0;
    down_.running = 0;
    SetEvent(stop_);
    SetEvent(up_.event);
    SetEvent(down_.event);
    // A thread may be sending its result to a window of this thread: the
    // waits serve it.
    if (upThread_.joinable()) {
        WaitServingSent(upEnded_);
        upThread_.join();
    }
    // Upload tasks left in the queue never ran; taking them deletes them.
    while (upQueue_.Take()) {
    }
    if (downThread_.joinable()) {
        WaitServingSent(downEnded_);
        downThread_.join();
    }
    // Download tasks still queued may own a connector, so its socket is closed before the task is
    // deleted.
    while (auto task = downQueue_.Take()) {
        if (task->connector)
            if (auto socket = task->connector->get_socket())
                socket->close();
    }
    // Closes any file a direction still holds open.
    Reset(true);
    Reset(false);
    // The connector is moved out under the lock and its socket closed after the lock is released,
    // so the direction lock is not held across the close.
    std::shared_ptr<sockloom::Work_Connector> connector;
    {
        std::lock_guard<std::recursive_mutex> lock(up_.mutex);
        connector = std::move(upConnector_);
    }
    if (connector)
        if (auto socket = connector->get_socket())
            socket->close();
    // The handles are closed only once both threads are joined, since those threads wait on them.
    CloseHandle(up_.event);
    CloseHandle(down_.event);
    CloseHandle(digestEvent_);
    CloseHandle(up_.queued);
    CloseHandle(down_.queued);
    CloseHandle(upEnded_);
    CloseHandle(downEnded_);
    CloseHandle(stop_);
}

void FileTrans::SetNotifyWnd(HWND window) {
    window_ = window;
    DestroyChatClient();
}

void FileTrans::SetUserInfo(int userId, int termType) {
    userId_ = userId;
    termType_ = termType;
}

// Clamped, e.g. 250000 ms becomes 100000 ms.
void FileTrans::SetTimeout(unsigned ms) {
    timeout_ = ms > kMaxTimeout ? kMaxTimeout : ms;
}

// Example: with counter at 5 the task gets id 6. If Push refuses it, -1 is returned and the
// counter stays at 5, so the next task also gets 6. Push refuses only when the queue already holds
// more than kMaxQueuedTasks, so a queue can reach 4097 entries.
template <class T>
int FileTrans::Enqueue(Direction& d, TaskQueue<T>& queue, std::unique_ptr<T>& task,
                       const char* who) {
    // Ids follow queue order, and a refused task takes none. Once pushed, the
    // task belongs to the worker, which may run and delete it at once: only
    // the id's copy is read after the push.
    std::lock_guard<std::mutex> idLock(d.idMutex);
    const int id = d.counter.load() + 1;
    task->id = id;
    size_t size = 0;
    if (!queue.Push(task, size)) {
        SL_LOG_DEBUG(who << " | Too Many Tasks | " << size);
        return -1;
    }
    if (deleteQueuedAtOnce_)
        queue.Take();
    d.counter = id;
    // Wakes the direction's thread out of WaitForTask.
    SetEvent(d.queued);
    return id;
}

int FileTrans::AddUploadTask(const std::string& host, const std::string& port,
                             const std::wstring& path, int encryptType, int toUserId) {
    auto task = std::make_unique<UploadTask>();
    task->host = host;
    task->port = port;
    task->path = path;
    task->encryptType = encryptType;
    task->toUserId = toUserId;
    const int id = Enqueue(up_, upQueue_, task, "FileTrans::AddUploadTask");
    if (id > 0)
        SL_LOG_DEBUG("FileTrans::AddUploadTask | " << WideToUtf8String(path) << " | TO => "
                                                   << toUserId);
    return id;
}

// The filesystem checks run before dirMutex_ is taken. An existing directory is used, and a
// missing one is created. An empty name, a path that exists but is not a directory, or a failed
// create falls back to "download\" under the current directory. A usable "C:\in" is stored as
// "C:\in\".
void FileTrans::SetDownloadDir(const std::wstring& folder) {
    std::error_code error;
    const fs::path target(FsPath(folder));
    bool usable = !folder.empty() && fs::is_directory(target, error);
    if (!usable && !folder.empty() && !fs::exists(target, error))
        usable = fs::create_directory(target, error);
    std::lock_guard<std::mutex> lock(dirMutex_);
    if (usable) {
        downloadDir_ = folder;
        if (downloadDir_.back() != L'\\')
            downloadDir_ += L'\\';
        return;
    }
    downloadDir_ = L"download\\";
    if (!fs::is_directory(fs::path("download"), error))
        fs::create_directory(fs::path("download"), error);
}

std::wstring FileTrans::downloadDir() const {
    std::lock_guard<std::mutex> lock(dirMutex_);
    return downloadDir_;
}

// The folder is read now, so a later SetDownloadDir does not move tasks that are already queued.
int FileTrans::AddDownloadTask(const std::string& url, const std::wstring& fileName, unsigned sid,
                               unsigned ftype, unsigned fuid) {
    const DownloadUrl parts = SplitDownloadUrl(Utf8ToWideString(url));
    auto task = std::make_unique<DownloadTask>();
    task->host = WideToAnsiString(parts.host);
    task->port = WideToAnsiString(parts.port);
    task->key = parts.key;
    // The name may come from a remote chat message: it must stay one
    // component inside the download folder.
    task->localPath = downloadDir() + SafeDownloadName(fileName, parts.key);
    task->sid = sid;
    task->ftype = ftype;
    task->fuid = fuid;
    const int id = Enqueue(down_, downQueue_, task, "FileTrans::AddDownloadTask");
    if (id > 0)
        SL_LOG_DEBUG("FileTrans::AddDownloadTask | " << MaskUrl(url) << " | "
                                                     << vt::TextForLog(WideToUtf8String(fileName)));
    return id;
}

// A zero wait on the manual-reset stop event tests it without clearing it.
bool FileTrans::Stopping() const {
    return WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0;
}

// Only stop_ yields WAIT_OBJECT_0, so the result is true only for stop. Stop is listed first, so
// it wins when both events are set. A set `queued` event or a time-out returns false, and the
// caller then tries the queue.
bool FileTrans::WaitForTask(Direction& d, bool ranTask) {
    const HANDLE handles[2] = {stop_, d.queued};
    return WaitForMultipleObjects(2, handles, FALSE, ranTask ? 0 : 50) == WAIT_OBJECT_0;
}

bool FileTrans::WaitDirection(Direction& d, DWORD ms) {
    const HANDLE handles[2] = {d.event, stop_};
    return WaitForMultipleObjects(2, handles, FALSE, ms) != WAIT_TIMEOUT;
}

// `ran` makes the next wait zero-length, so the thread keeps draining tasks left in the queue
// after the auto-reset `queued` event was consumed once.
template <class T, class Run>
void FileTrans::WorkOffQueue(Direction& d, TaskQueue<T>& queue, T*& current, const char* who,
                             Run run) {
    for (bool ran = false;; ) {
        if (WaitForTask(d, ran)) {
            SL_LOG_DEBUG(who << " Exit");
            return;
        }
        std::unique_ptr<T> task = queue.Take();
        ran = task != nullptr;
        if (!task)
            continue;
        {
            std::lock_guard<std::recursive_mutex> lock(d.mutex);
            // Published under the direction lock because the handlers read the current task under
            // the same lock.
            current = task.get();
        }
        run(*task);
        std::lock_guard<std::recursive_mutex> lock(d.mutex);
        // This lock is declared after `task`, so `current` is cleared and the lock released before
        // the task is deleted. A handler never sees a deleted task.
        current = nullptr;
    }
}

void FileTrans::UploadThread() {
    WorkOffQueue(up_, upQueue_, currentUpload_, "FileTrans::UploadThread",
                 [this](UploadTask& task) { RunUpload(task); });
}

// With `socket` empty, any non-null closing socket fails the owner comparison in OnSocketClosed.
// It is ignored until TaskConnection names this task's connection.
void FileTrans::StartTask(Direction& d) {
    // Under the direction's lock, so that a close being reported for the
    // previous task is over before this one starts, or finds it started.
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    d.running = 1;
    d.failed = 0;
    d.errorsReported = 0;
    d.socket.reset();
}

void FileTrans::TaskConnection(Direction& d,
                               const std::shared_ptr<sockloom::Work_Connector>& connector) {
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    d.socket = connector ? connector->get_socket() : nullptr;
}

// If setup fails, the task ends without waiting. Otherwise it blocks until NotifyEvent,
// OnSocketClosed or the destructor sets up_.event. A done report needs no failure, a non-empty key
// and no stop.
void FileTrans::RunUpload(UploadTask& task) {
    StartTask(up_);
    if (!UploadCtx(task) || !StartUpload(task))
        return;
    WaitDirection(up_, INFINITE);
    if (up_.failed == 0 && !task.key.empty() && !Stopping())
        ReportUploadDone(task);
}

// Without a chat listener, the window gets "host:port|key|name", where name is the path after its
// last slash or backslash. For host h, port p, key K and path C:\a\b.txt it gets "h:p|K|b.txt".
// The send is synchronous, so `text` outlives the message handling.
void FileTrans::ReportUploadDone(UploadTask& task) {
    if (auto chat = ChatListener()) {
        chat->UploadDone(task);
        return;
    }
    std::wstring name = task.path;
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name = name.substr(slash + 1);
    const std::wstring text = AnsiToWideString(task.host) + L":" + AnsiToWideString(task.port) +
                              L"|" + task.key + L"|" + name;
    Send(FT_MSG_UPLOAD_DONE, reinterpret_cast<WPARAM>(text.c_str()), 0);
}

void FileTrans::DownloadThread() {
    WorkOffQueue(down_, downQueue_, currentDownload_, "FileTrans::DownloadThread",
                 [this](DownloadTask& task) {
                     DownloadCtx(task);
                     // Closing the task's connection runs the socket-closed rule while
                     // the task is still the current one.
                     if (task.connector)
                         if (auto socket = task.connector->get_socket())
                             socket->close();
                 });
}

void FileTrans::Post(UINT message, WPARAM wparam, LPARAM lparam) const {
    // A post to a window that is gone fails by itself: no check first (a
    // progress message goes out for every block).
    if (HWND window = window_.load())
        PostMessageW(window, message, wparam, lparam);
}

// SendMessageW returns only after the window has handled the message, which keeps a pointer passed
// in wparam valid.
void FileTrans::Send(UINT message, WPARAM wparam, LPARAM lparam) const {
    HWND window = window_.load();
    if (window && IsWindow(window))
        SendMessageW(window, message, wparam, lparam);
}

// The subtraction is unsigned, so messages below FT_ERR_FIRST wrap to a large index, as do those
// 32 or more above it. Those always count as first. FT_ERR_SOCKET_CLOSED gives index 4 and bit
// 0x10. fetch_or returns the old bits, so the first report finds the bit clear (true) and later
// ones find it set (false).
bool FileTrans::FirstReport(Direction& d, UINT message) {
    const UINT index = message - FT_ERR_FIRST;
    if (index >= 32)
        return true;
    const uint32_t bit = 1u << index;
    return (d.errorsReported.fetch_or(bit) & bit) == 0;
}

// With a chat listener, an error is passed on only when the direction has a current task. The id
// is read under the lock and the listener is called outside it. The window gets nothing in that
// case.
void FileTrans::RouteError(bool upload, UINT message, WPARAM wparam, LPARAM lparam) {
    if (auto chat = ChatListener()) {
        int id = 0;
        {
            Direction& d = upload ? up_ : down_;
            std::lock_guard<std::recursive_mutex> lock(d.mutex);
            if (upload && currentUpload_)
                id = currentUpload_->id;
            if (!upload && currentDownload_)
                id = currentDownload_->id;
        }
        if (id != 0)
            chat->FileTransError(id, static_cast<int>(message), upload);
        return;
    }
    Post(message, wparam, lparam);
}

void FileTrans::NotifyEvent(bool upload, UINT message, WPARAM wparam, LPARAM lparam) {
    Direction& d = upload ? up_ : down_;
    // Progress values are divided by the direction's step; for example, wparam 5000 with step 1000
    // posts 5.
    if (message == FT_MSG_UPLOAD_PROGRESS || message == FT_MSG_DOWNLOAD_PROGRESS) {
        float step;
        {
            std::lock_guard<std::recursive_mutex> lock(d.mutex);
            step = d.step;
        }
        // Extended precision on the float step, truncated, as the host expects.
        const long double divisor = step;
        Post(message, static_cast<WPARAM>(static_cast<long double>(wparam) / divisor),
             static_cast<LPARAM>(static_cast<long double>(lparam) / divisor));
        return;
    }
    // Every message from FT_ERR_FIRST up counts as an error.
    if (message >= FT_ERR_FIRST) {
        Reset(upload);
        if (FirstReport(d, message))
            RouteError(upload, message, wparam, lparam);
        ++d.failed;
        SetEvent(d.event);
        return;
    }
    // A completion goes to the chat listener only when a task is current. Otherwise, and when
    // there is no listener, the window is sent the done message.
    if (auto chat = ChatListener()) {
        std::lock_guard<std::recursive_mutex> lock(d.mutex);
        if (upload && currentUpload_) {
            chat->UploadDone(*currentUpload_);
            return;
        }
        if (!upload && currentDownload_) {
            chat->DownloadDone(*currentDownload_);
            return;
        }
    }
    Send(upload ? FT_MSG_UPLOAD_DONE : FT_MSG_DOWNLOAD_DONE, wparam, lparam);
}

// The lock is recursive because OnSocketClosed and the handlers' paths call Reset while already
// holding it.
void FileTrans::Reset(bool upload) {
    SL_LOG_DEBUG("FileTrans::Reset | " << (upload ? "Upload" : "Download"));
    Direction& d = upload ? up_ : down_;
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    d.bytes = 0;
    if (upload)
        readAheadLength_ = 0;
    if (d.fd < 0)
        return;
    bool empty = false;
    // A download's partial file is removed when it is still empty at close. If fstat fails, the
    // file is kept.
    if (!upload && currentDownload_) {
        struct stat st {};
        empty = fstat(d.fd, &st) == 0 && st.st_size == 0;
    }
    ::close(d.fd);
    d.fd = -1;
    if (empty)
        ::unlink(FsPath(partialPath_).c_str());
}

// Any kind other than 0 or 1 builds a download connector. Commands 106 and 107 both get a
// DownloadHandler, which branches on cmd().
std::shared_ptr<sockloom::Work_Connector> FileTrans::MakeConnector(int kind) {
    auto connector = std::make_shared<sockloom::Work_Connector>(false);
    if (kind == 0) {
        connector->add_creator(
            std::make_shared<
                sockloom::Cmd_Handler_Creator<kCmdServiceEnterAck, ServerEnterHandler>>());
    } else if (kind == 1) {
        connector->add_creator(
            std::make_shared<sockloom::Cmd_Handler_Creator<kCmdUploadAck, UploadHandler>>());
    } else {
        connector->add_creator(
            std::make_shared<
                sockloom::Cmd_Handler_Creator<kCmdDownloadResponse, DownloadHandler>>());
        connector->add_creator(
            std::make_shared<sockloom::Cmd_Handler_Creator<kCmdDownloadTrans, DownloadHandler>>());
    }
    return connector;
}

void FileTrans::OnSocketClosed(bool upload,
                               const std::shared_ptr<sockloom::Work_Socket>& closing) {
    Direction& d = upload ? up_ : down_;
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    // No running task, or an engine being destroyed: the close is not a failure.
    if (d.running == 0)
        return;
    // A socket closing in its destructor is no longer known by its handlers.
    if (closing && (d.socket.owner_before(closing) || closing.owner_before(d.socket)))
        return;
    Reset(upload);
    if (FirstReport(d, FT_ERR_SOCKET_CLOSED))
        RouteError(upload, FT_ERR_SOCKET_CLOSED, 0, 0);
    ++d.failed;
    SetEvent(d.event);
}

namespace {

// The upload head's Adler-32 covers this many bytes from the start.
constexpr off_t kAdlerSpan = 1048576;

// O_CLOEXEC keeps the descriptor out of processes started by exec.
int OpenRead(const std::wstring& path) {
    return ::open(FsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

// An empty string comes only from a failed open.
std::string FileTrans::FileMD5(const std::wstring& path) {
    const int fd = OpenRead(path);
    if (fd < 0)
        return std::string();
    Md5Context context;
    // Large reads: a 64 MiB file in 1 KiB reads spent as long in system calls as in the digest.
    std::vector<unsigned char> chunk(256 * 1024);
    ssize_t n;
    while ((n = ::read(fd, chunk.data(), chunk.size())) > 0)
        Md5Update(context, chunk.data(), static_cast<unsigned>(n));
    ::close(fd);
    return Md5HexDigest(context);
}

// pread reads at explicit offsets, so the descriptor's file position is left unchanged. Adler-32
// takes at most kAdlerSpan - at bytes of each chunk, so it stops at the first MiB even after short
// reads.
bool FileTrans::FileDigests(int fd, std::string& md5, int32_t& adler) {
    Md5Context context;
    uLong head = adler32(0L, Z_NULL, 0);
    std::vector<unsigned char> chunk(256 * 1024);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        Md5Update(context, chunk.data(), static_cast<unsigned>(n));
        if (at < kAdlerSpan)
            head = adler32(head, chunk.data(),
                           static_cast<uInt>(std::min<off_t>(n, kAdlerSpan - at)));
        at += n;
    }
    md5 = Md5HexDigest(context);
    adler = static_cast<int32_t>(head);
    return true;
}

// If the file cannot be opened, the Adler-32 of no bytes is returned. Reads continue through short
// reads until 1 MiB is gathered or a read returns 0 or fails.
int32_t FileTrans::FileAdler32(const std::wstring& path) {
    uLong value = adler32(0L, Z_NULL, 0);
    const int fd = OpenRead(path);
    if (fd < 0)
        return static_cast<int32_t>(value);
    std::vector<unsigned char> buffer(1048576);
    size_t have = 0;
    ssize_t n;
    while (have < buffer.size() && (n = ::read(fd, buffer.data() + have, buffer.size() - have)) > 0)
        have += static_cast<size_t>(n);
    ::close(fd);
    value = adler32(value, buffer.data(), static_cast<uInt>(have));
    return static_cast<int32_t>(value);
}

// The match ignores case: "photo.JPG" gives 1, and "a.tar.gz" compares "gz" and gives 0. A path
// with no dot is compared whole, so "png" alone gives 1.
int FileTrans::GetFileType(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    std::wstring ext = dot == std::wstring::npos ? path : path.substr(dot + 1);
    for (wchar_t& c : ext)
        c = static_cast<wchar_t>(towlower(c));
    if (ext == L"bmp" || ext == L"png" || ext == L"jpg")
        return 1;
    if (ext == L"wav" || ext == L"mp3" || ext == L"mid")
        return 2;
    if (ext == L"avi" || ext == L"wmv" || ext == L"mpg" || ext == L"vtpk")
        return 3;
    return 0;
}

}  // namespace Vantor::Network
