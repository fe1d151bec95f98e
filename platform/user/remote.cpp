// Windows seen and reached from other processes of the same user.
//
// Each top-level window has a record file in <runtime>/user/windows named by its
// handle; each process that owns such a window listens on
// <runtime>/user/procs/<pid>.sock. A connection carries one request (send or
// post) and its answer. The folder is private to the user (0700) and the
// listener also checks the peer's uid, so no other account can drive a window.
// Every program of the user can connect, though: what the listener grants a
// connection is bounded (remote_limits.h).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "platform/core/debug_output.h"
#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/proc/sync.h"
#include "platform/user/internal.h"
#include "platform/user/message.h"
#include "platform/user/remote_limits.h"
#include "platform/user/window.h"

namespace vt::user {
namespace {

// The listener drops any connection whose request does not begin with this value, so both sides
// must use the same constant.
constexpr uint32_t kMagic = 0x4D555456;  // "VTUM"
constexpr uint32_t kOpSend = 1;
constexpr uint32_t kOpPost = 2;
constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusNoWindow = 1;
constexpr uint32_t kStatusRefused = 2;
// The sender checks WM_COPYDATA sizes against the default cap, while the listener checks the
// limits it holds at that moment, so lowering those limits can refuse data that the sender let
// through.
constexpr uint32_t kMaxCopyData = RemoteLimits().maxMessageBytes;
// RemotePost sets this error when asked to post WM_COPYDATA, because that message's data only
// lives for the length of a send.
constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;

// Sent as raw bytes with no conversion, so both processes must share this layout. cb_data is the
// count of payload bytes that follow the header on the same connection.
struct Request {
    uint32_t magic;
    uint32_t op;
    uint64_t hwnd;
    uint32_t msg;
    uint32_t cb_data;
    uint64_t wparam;
    int64_t lparam;
    uint64_t dw_data;
};
// Pins the size both sides read and write, so a layout change shows up at compile time.
static_assert(sizeof(Request) == 48);

// result holds what SendMessageW returned. It is meaningful only when status is kStatusOk.
struct Response {
    int64_t result;
    uint32_t status;
    uint32_t reserved;
};
static_assert(sizeof(Response) == 16);

// Loops over short reads and retries after EINTR. It returns false on an error, or when the peer
// closes before size bytes have arrived.
bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Empty when the runtime folder is unusable (then no window is announced).
std::string WindowsFolder() {
    std::string base = UserRuntimeFolder();
    return base.empty() ? base : base + "/windows";
}

std::string SocketPath(DWORD pid) {
    std::string base = UserRuntimeFolder();
    return base.empty() ? base : base + "/procs/" + std::to_string(pid) + ".sock";
}

// Names the record after the handle as 16 zero-padded lowercase hex digits, so handle 0x1234 gives
// "0000000000001234". ListRemote accepts only names of exactly that form.
std::string RecordPath(HWND hwnd) {
    std::string folder = WindowsFolder();
    if (folder.empty())
        return folder;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    return folder + "/" + name;
}

// Only the pid key is required. A missing tid, class, title or visible key reads as empty, which
// gives 0, an empty string or false.
std::optional<RemoteWindowInfo> ParseRecord(HWND hwnd, const std::string& text) {
    auto kv = ParseKeyValues(text);
    if (!kv.count("pid"))
        return std::nullopt;
    RemoteWindowInfo info;
    info.hwnd = hwnd;
    info.pid = static_cast<DWORD>(std::strtoul(kv["pid"].c_str(), nullptr, 10));
    info.tid = static_cast<DWORD>(std::strtoul(kv["tid"].c_str(), nullptr, 10));
    info.cls = vt::Utf8ToWideString(HexDecode(kv["class"]));
    info.title = vt::Utf8ToWideString(HexDecode(kv["title"]));
    info.visible = kv["visible"] == "1";
    return info;
}

// ---- the listening side ----

std::mutex g_limits_mu;
// Guarded by g_limits_mu. The listener takes a copy at the start of each poll round.
RemoteLimits g_limits;
// Summed over every listener of the process and read by GetRemoteListenerLoad. They rise when a
// connection is accepted or bytes arrive, and fall when Forget drops the connection or hands it to
// a handler.
std::atomic<size_t> g_reading_connections{0};
std::atomic<size_t> g_held_bytes{0};

// Handles one whole request and answers it; runs on a thread of its own, since a sent message
// waits for the window's thread.
void HandleRequest(int fd, pid_t peer, const Request& req, std::string payload) {
    // Starts as success. Each branch below sets status or result, and the answer is sent whatever
    // the outcome.
    Response resp{0, kStatusOk, 0};
    HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(req.hwnd));
    bool posted = req.op == kOpPost;
    // The handle must name a window of this process. A window destroyed after its record was read
    // ends up here.
    if (!FindLocal(hwnd)) {
        resp.status = kStatusNoWindow;
    } else if (!vt::AcceptsFromOtherProcess(hwnd, req.msg, posted)) {
        resp.status = kStatusRefused;
        wchar_t line[200];
        std::swprintf(line, 200,
                      L"refused message 0x%04x from process %d for window %p: its parameters "
                      L"would be pointers into the sender's memory",
                      req.msg, static_cast<int>(peer), static_cast<void*>(hwnd));
        Log(line);
    } else if (posted) {
        if (!PostMessageW(hwnd, req.msg, static_cast<WPARAM>(req.wparam),
                          static_cast<LPARAM>(req.lparam))) {
            // A failed post is answered the same way as a missing window.
            resp.status = kStatusNoWindow;
        }
    } else if (req.msg == WM_COPYDATA) {
        // The bytes live in this thread's memory for the duration of the call.
        COPYDATASTRUCT cds{static_cast<ULONG_PTR>(req.dw_data), req.cb_data,
                           payload.empty() ? nullptr : payload.data()};
        // The payload string outlives the call because it is a parameter of this function, so
        // cds.lpData stays valid until SendMessageW returns.
        resp.result = SendMessageW(hwnd, WM_COPYDATA, static_cast<WPARAM>(req.wparam),
                                   reinterpret_cast<LPARAM>(&cds));
    } else {
        resp.result = SendMessageW(hwnd, req.msg, static_cast<WPARAM>(req.wparam),
                                   static_cast<LPARAM>(req.lparam));
    }
    // A sender that gave up has closed its end: no SIGPIPE for it.
    [[maybe_unused]] ssize_t sent = ::send(fd, &resp, sizeof resp, MSG_NOSIGNAL);
    ::close(fd);
}

// The peer's process id when it runs as this user, else -1.
pid_t SameUserPeer(int fd) {
    // SO_PEERCRED gives the credentials of the peer's process at connect time. A failed query is
    // treated like a foreign uid.
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
        return -1;
    return cred.pid;
}

using Clock = std::chrono::steady_clock;

// A connection whose request is being read: only what has arrived is held.
struct Incoming {
    // Set to -1 by Close, which marks the entry for removal in DropExpired.
    int fd = -1;
    pid_t peer = -1;
    Clock::time_point deadline;
    Request req{};
    // Counts the header bytes received so far. The payload is read only once this reaches sizeof
    // req.
    size_t header_bytes = 0;
    std::string payload;
    // Set once the header and all cb_data payload bytes are in. From then on the entry is neither
    // polled nor timed out, and waits for Dispatch.
    bool whole = false;
};

// Reads the requests of every connection to one listening socket on one thread, and hands each
// whole request to a thread of its own.
class Listener {
public:
    explicit Listener(int listen_fd) : listen_fd_(listen_fd) {}

    void Run() {
        // Handler threads write a byte to this pipe when they finish, waking poll so that Dispatch
        // can start requests that were held back by the handler limit. If the pipe cannot be made,
        // Run returns at once.
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        wake_read_ = wake[0];
        wake_write_ = std::make_shared<int>(wake[1]);
        std::vector<pollfd> fds;
        // Holds pointers into reading_. A std::list keeps them valid while AcceptAll appends
        // during the same round.
        std::vector<Incoming*> polled;  // the connection of each pollfd after the first two
        for (;;) {
            // Read again on every round, so limits changed through SetRemoteLimits take effect on
            // the next pass.
            const RemoteLimits limits = GetRemoteLimits();
            fds.clear();
            polled.clear();
            fds.push_back({listen_fd_, POLLIN, 0});
            fds.push_back({wake_read_, POLLIN, 0});
            Clock::time_point next = Clock::time_point::max();
            // A whole request waiting for a handler is not polled: its end closing would
            // wake the loop again and again.
            for (Incoming& in : reading_) {
                if (in.whole)
                    continue;
                fds.push_back({in.fd, POLLIN, 0});
                polled.push_back(&in);
                next = std::min(next, in.deadline);
            }
            // Without a connection being read, poll waits with no timeout until a connection or a
            // wake byte arrives.
            int timeout = -1;
            if (next != Clock::time_point::max()) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
                // Adding 1 ms covers the truncation to milliseconds. With a deadline 2.5 ms away,
                // the cast gives 2 and the timeout becomes 3, so DropExpired runs after the
                // deadline rather than just before it. The clamp keeps the value from 0 to 60 s.
                timeout = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, 60000));
            }
            const int ready = ::poll(fds.data(), fds.size(), timeout);
            // Any poll error other than EINTR ends the loop, and the listening socket is no longer
            // served.
            if (ready < 0 && errno != EINTR)
                return;
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                char drain[64];
                // The read end is non-blocking, so this loop stops once the pipe is empty. Several
                // handlers finishing together therefore cause one wake.
                while (::read(wake_read_, drain, sizeof drain) > 0) {
                }
            }
            // Connections accepted now are not in `fds`: their turn comes next round.
            for (size_t i = 2; ready > 0 && i < fds.size(); ++i) {
                // POLLHUP and POLLERR also go to ReadFrom, where recv returns 0 or an error and
                // the connection is closed.
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                    ReadFrom(*polled[i - 2], limits);
            }
            // Accepting after the reads keeps the indexes of polled matching those of fds for this
            // round.
            if (ready > 0 && (fds[0].revents & POLLIN))
                AcceptAll(limits);
            // Dispatch runs last, so requests completed in this round get a handler before the
            // next poll.
            DropExpired();
            Dispatch(limits);
        }
    }

private:
    void AcceptAll(const RemoteLimits& limits) {
        for (;;) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                // The listening socket is non-blocking (see AcceptLoop), so EAGAIN ends the loop
                // once the backlog is empty.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            pid_t peer = SameUserPeer(fd);
            if (peer < 0) {
                Log(L"refused a connection from another user");
                ::close(fd);
                continue;
            }
            // The count includes whole requests still waiting for a handler, because those remain
            // in reading_.
            if (reading_.size() >= limits.maxConnections) {
                Log(L"refused a connection: too many are still sending their message");
                ::close(fd);
                continue;
            }
            Incoming in;
            in.fd = fd;
            in.peer = peer;
            // The deadline is fixed once at accept time and covers the header and the whole
            // payload.
            in.deadline = Clock::now() + std::chrono::milliseconds(limits.readDeadlineMs);
            reading_.push_back(std::move(in));
            ++g_reading_connections;
        }
    }

    // Reads what has arrived; marks the connection closed (fd -1) when it ends, breaks the
    // rules or goes past the budget.
    void ReadFrom(Incoming& in, const RemoteLimits& limits) {
        if (in.fd < 0 || in.whole)
            return;
        // A 64 KiB stack buffer. Payload bytes are copied from it into payload, so the held memory
        // grows only by what has actually arrived.
        char buffer[64 * 1024];
        for (;;) {
            size_t want;
            char* into;
            if (in.header_bytes < sizeof in.req) {
                want = sizeof in.req - in.header_bytes;
                into = reinterpret_cast<char*>(&in.req) + in.header_bytes;
            } else {
                // Reads no more than is still missing, so bytes of a following request are never
                // taken. With cb_data 100000, the first read asks for 65536 bytes and the second
                // for 34464.
                want = std::min(sizeof buffer, in.req.cb_data - in.payload.size());
                into = buffer;
            }
            const ssize_t n = ::recv(in.fd, into, want, 0);
            if (n < 0 && errno == EINTR)
                continue;
            // Nothing more can be read right now. The bytes received so far are kept for the next
            // poll round.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) {
                Close(in);
                return;
            }
            if (in.header_bytes < sizeof in.req) {
                in.header_bytes += static_cast<size_t>(n);
                if (in.header_bytes < sizeof in.req)
                    continue;
                // Data comes only with a sent WM_COPYDATA, and no more than the cap.
                const bool data_allowed = in.req.op == kOpSend && in.req.msg == WM_COPYDATA;
                // Checked once, when the header is complete and before any payload is read, so an
                // oversized cb_data never gets to allocate anything.
                if (in.req.magic != kMagic || in.req.cb_data > limits.maxMessageBytes ||
                    (in.req.cb_data > 0 && !data_allowed)) {
                    Log(L"dropped a connection: its message is malformed or over the size cap");
                    Close(in);
                    return;
                }
            } else {
                // The budget covers all connections being read. The chunk just received is
                // discarded along with the connection, and Forget later returns whatever it
                // already held.
                if (g_held_bytes + static_cast<size_t>(n) > limits.maxHeldBytes) {
                    Log(L"dropped a connection: the messages being sent hold too much memory");
                    Close(in);
                    return;
                }
                in.payload.append(buffer, static_cast<size_t>(n));
                g_held_bytes += static_cast<size_t>(n);
            }
            // A header with cb_data 0 is whole as soon as the last header byte arrives.
            if (in.payload.size() == in.req.cb_data) {
                in.whole = true;
                return;
            }
        }
    }

    void Close(Incoming& in) {
        if (in.fd >= 0)
            ::close(in.fd);
        in.fd = -1;
    }

    // Forgets closed connections and closes those past their deadline.
    void DropExpired() {
        const auto now = Clock::now();
        for (Incoming& in : reading_) {
            // Whole requests have no deadline: once complete, they wait only for a free handler.
            if (in.fd >= 0 && !in.whole && in.deadline <= now) {
                wchar_t line[120];
                std::swprintf(line, 120,
                              L"dropped a connection from process %d: its message did not "
                              L"arrive in time",
                              static_cast<int>(in.peer));
                Log(line);
                Close(in);
            }
        }
        // Entries closed in ReadFrom, AcceptAll or the loop above are removed here, and each one's
        // counted bytes and connection are released.
        for (auto it = reading_.begin(); it != reading_.end();) {
            if (it->fd < 0) {
                Forget(*it);
                it = reading_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Forget(const Incoming& in) {
        // Must be called exactly once per entry, whether it is erased or dispatched, or the
        // process-wide counters drift.
        g_held_bytes -= in.payload.size();
        --g_reading_connections;
    }

    // Starts a thread for each whole request while fewer than the limit are being handled.
    void Dispatch(const RemoteLimits& limits) {
        for (auto it = reading_.begin(); it != reading_.end();) {
            // Requests over the handler limit stay in reading_ and count against maxConnections. A
            // finishing handler's wake byte brings them back here.
            if (!it->whole || handlers_->load() >= limits.maxHandlers) {
                ++it;
                continue;
            }
            Incoming in = std::move(*it);
            it = reading_.erase(it);
            // From here the payload belongs to the handler and no longer counts toward
            // maxHeldBytes.
            Forget(in);
            // Answered by blocking writes: the answer is small.
            const int flags = ::fcntl(in.fd, F_GETFL);
            ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK);
            // Incremented before the thread starts, so the next iteration already sees this
            // handler in the limit check.
            ++*handlers_;
            // The thread takes shared copies of the counter and of the pipe's write end, so it can
            // signal after the Listener's own copies are gone.
            std::thread([in = std::move(in), handlers = handlers_, wake = wake_write_]() mutable {
                HandleRequest(in.fd, in.peer, in.req, std::move(in.payload));
                --*handlers;
                const char byte = 0;
                // Wakes Run, so that requests held back by maxHandlers are dispatched once this
                // one finishes.
                [[maybe_unused]] ssize_t n = ::write(*wake, &byte, 1);
            }).detach();
        }
    }

    int listen_fd_;
    int wake_read_ = -1;
    std::shared_ptr<int> wake_write_;  // the write end; kept open while handlers run
    // Shared with the detached handler threads that decrement it.
    std::shared_ptr<std::atomic<size_t>> handlers_ = std::make_shared<std::atomic<size_t>>(0);
    std::list<Incoming> reading_;
};

void AcceptLoop(int listen_fd) {
    ::fcntl(listen_fd, F_SETFL, ::fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
    Listener(listen_fd).Run();
}

// The path of the socket this process last bound. RemoveSocketAtExit removes it, and
// EnsureListener compares against it to avoid binding again.
std::string g_socket_path;

void RemoveSocketAtExit() {
    if (!g_socket_path.empty())
        ::unlink(g_socket_path.c_str());
}

// Listens on this process's socket in the current runtime folder. A changed
// folder (tests point each case at its own) or a removed socket gets a new one.
void EnsureListener() {
    // Serializes concurrent Announce calls so that only one of them binds and starts a listener.
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    std::string path = SocketPath(static_cast<DWORD>(getpid()));
    struct stat st {};
    // Does nothing when the socket for the current folder already exists. A removed socket file,
    // or a new runtime folder, falls through and binds again.
    if (path.empty() ||
        (path == g_socket_path && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)))
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path together with its terminating NUL.
    if (path.size() >= sizeof addr.sun_path) {
        Log(L"runtime folder path too long for a socket; windows of this process cannot be reached "
            L"from others");
        return;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return;
    }
    ::chmod(path.c_str(), 0600);
    // Registered only the first time a socket is bound. Later binds update g_socket_path, which
    // the handler reads at exit.
    if (g_socket_path.empty())
        std::atexit(RemoveSocketAtExit);
    g_socket_path = path;
    // Any listener started for an earlier path keeps running on its own socket.
    std::thread(AcceptLoop, fd).detach();
}

// ---- the sending side ----

int ConnectTo(DWORD pid) {
    std::string path = SocketPath(pid);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes the header, then the payload if there is one, then waits for the 16-byte answer. Any
// failure, including the peer closing early, returns false.
bool Exchange(DWORD pid, const Request& req, const std::string& payload, Response* resp) {
    int fd = ConnectTo(pid);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, &req, sizeof req) &&
              (payload.empty() || WriteAll(fd, payload.data(), payload.size())) &&
              ReadAll(fd, resp, sizeof *resp);
    ::close(fd);
    return ok;
}

void SetErrorFromStatus(uint32_t status) {
    // kStatusRefused maps to access denied. Any other status, meaning the window was not found,
    // maps to an invalid handle.
    SetLastError(status == kStatusRefused ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace

RemoteLimits GetRemoteLimits() {
    std::lock_guard<std::mutex> lock(g_limits_mu);
    return g_limits;
}

void SetRemoteLimits(const RemoteLimits& limits) {
    std::lock_guard<std::mutex> lock(g_limits_mu);
    g_limits = limits;
}

RemoteListenerLoad GetRemoteListenerLoad() {
    return {g_reading_connections.load(), g_held_bytes.load()};
}

void Announce(const std::shared_ptr<Window>& window) {
    std::string record;
    HWND hwnd;
    {
        vt::MutexLock lock(Reg().mu);
        if (!window->announced)
            return;
        hwnd = window->hwnd;
        // Written as key=value lines. Class and title are hex-encoded UTF-8, so no character of
        // them can break the line format, and ParseRecord decodes them the same way.
        record = "pid=" + std::to_string(getpid()) + "\ntid=" + std::to_string(window->thread_id) +
                 "\nclass=" + HexEncode(vt::WideToUtf8String(window->cls->name)) +
                 "\ntitle=" + HexEncode(vt::WideToUtf8String(window->text)) +
                 "\nvisible=" + ((window->style & WS_VISIBLE) ? "1" : "0") + "\n";
    }
    // The record is written outside the registry lock, so file I/O never holds up other window
    // calls.
    std::string path = RecordPath(hwnd);
    if (path.empty())
        return;
    // The listener is set up before the record appears, so a process that reads the record can
    // normally connect to the socket.
    EnsureListener();
    WriteFileReplacing(path, record);
}

void Unannounce(HWND hwnd) {
    std::string path = RecordPath(hwnd);
    if (!path.empty())
        ::unlink(path.c_str());
}

bool IsRemoteHandle(HWND hwnd) {
    auto value = reinterpret_cast<uintptr_t>(hwnd);
    // Handles whose bits above the low 24 are all zero are never treated as remote. A local handle
    // is never remote either.
    return (value >> 24) != 0 && !IsLocalHandle(hwnd);
}

std::optional<RemoteWindowInfo> ReadRemote(HWND hwnd) {
    std::string text;
    std::string path = RecordPath(hwnd);
    if (path.empty() || !ReadFileToString(path, text))
        return std::nullopt;
    auto info = ParseRecord(hwnd, text);
    // Removes a record that cannot be parsed, or whose process has exited, so that stale windows
    // disappear from later listings.
    if (!info || !ProcessAlive(info->pid)) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return info;
}

std::vector<RemoteWindowInfo> ListRemote() {
    std::vector<RemoteWindowInfo> out;
    std::string folder = WindowsFolder();
    if (folder.empty())
        return out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return out;
    DWORD self = static_cast<DWORD>(getpid());
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // Accepts only names in the form RecordPath writes, which skips "." and ".." among others.
        if (name.size() != 16 || name.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        auto value = static_cast<uintptr_t>(std::strtoull(name.c_str(), nullptr, 16));
        HWND hwnd = reinterpret_cast<HWND>(value);
        // ListRemote treats the handle bits above the low 24 as the owning process id, so records
        // for this process's own windows are skipped.
        if ((value >> 24) == self)
            continue;
        if (auto info = ReadRemote(hwnd))
            out.push_back(*info);
    }
    ::closedir(dir);
    // Newest first, like a z-order in which new windows open on top.
    std::sort(out.begin(), out.end(), [](const RemoteWindowInfo& a, const RemoteWindowInfo& b) {
        // The larger handle value sorts first.
        return reinterpret_cast<uintptr_t>(a.hwnd) > reinterpret_cast<uintptr_t>(b.hwnd);
    });
    return out;
}

bool RemotePost(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COPYDATA) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return false;
    }
    auto info = ReadRemote(hwnd);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    Request req{kMagic, kOpPost, reinterpret_cast<uintptr_t>(hwnd), msg, 0, wparam, lparam, 0};
    Response resp{};
    // A failure to connect or exchange counts as a missing window.
    if (!Exchange(info->pid, req, std::string(), &resp)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (resp.status != kStatusOk) {
        SetErrorFromStatus(resp.status);
        return false;
    }
    return true;
}

LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, bool* ok) {
    // Cleared first, so every early return reports failure.
    if (ok)
        *ok = false;
    auto info = ReadRemote(hwnd);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    Request req{kMagic, kOpSend, reinterpret_cast<uintptr_t>(hwnd), msg, 0, wparam, lparam, 0};
    std::string payload;
    if (msg == WM_COPYDATA) {
        // Only the bytes travel; the pointer means nothing in the other process.
        req.lparam = 0;
        // A null COPYDATASTRUCT sends WM_COPYDATA with no data and zero dwData.
        if (auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam)) {
            // A nonzero size requires a data pointer. Sizes over the cap are refused before any
            // bytes are copied.
            if (cds->cbData > kMaxCopyData || (cds->cbData > 0 && !cds->lpData)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            req.dw_data = cds->dwData;
            req.cb_data = cds->cbData;
            payload.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        }
    }
    // The exchange runs beside this thread, which meanwhile handles messages
    // sent to its own windows (the other process may send back while it answers).
    auto self = CurrentQueue();
    auto completion = std::make_shared<Completion>();
    // Stays at kStatusNoWindow unless the io thread records an answer. It is written under
    // self->mu and read only after join.
    auto status = std::make_shared<uint32_t>(kStatusNoWindow);
    std::thread io([self, completion, status, pid = info->pid, req, payload] {
        Response resp{};
        bool delivered = Exchange(pid, req, payload, &resp);
        {
            vt::MutexLock lock(self->mu);
            *status = delivered ? resp.status : kStatusNoWindow;
            completion->done = true;
            completion->result =
                delivered && resp.status == kStatusOk ? static_cast<LRESULT>(resp.result) : 0;
        }
        self->cv.notify_all();
    });
    LRESULT result = WaitForCompletion(self, completion);
    // Joining after the wait makes sure the thread has finished with status before it is read.
    io.join();
    if (*status != kStatusOk) {
        SetErrorFromStatus(*status);
        return 0;
    }
    if (ok)
        *ok = true;
    return result;
}

}  // namespace vt::user

namespace vt {

bool AcceptsFromOtherProcess(HWND hwnd, UINT msg, bool posted) {
    using namespace vt::user;
    // Data is allowed only when sent; a posted WM_COPYDATA is always refused. Filters never apply
    // to this message.
    if (msg == WM_COPYDATA)
        return !posted;
    auto w = FindLocal(hwnd);
    if (!w)
        return false;
    // Messages below WM_USER are decided by this fixed list and the input ranges. The per-window
    // and process filters below never apply to them.
    if (msg < WM_USER) {
        switch (msg) {
            case WM_NULL:
            case WM_CLOSE:
            case WM_QUIT:
            case WM_SYSCOMMAND:
            case WM_COMMAND:
            case WM_ENDSESSION:
            case WM_QUERYENDSESSION:
            case WM_SHOWWINDOW:
            case WM_ENABLE:
            case kShowFromOutside:
            case kForegroundFromOutside:
                return true;
            default:
                // Keyboard and mouse messages carry plain numbers.
                return (msg >= WM_KEYDOWN && msg <= WM_SYSCHAR) ||
                       (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL);
        }
    }
    // At WM_USER and above, a per-window disallow wins over a per-window allow. Otherwise the
    // process-wide remove set decides, and a message absent from all three is accepted.
    vt::MutexLock lock(Reg().mu);
    if (w->filter_disallow.count(msg))
        return false;
    if (w->filter_allow.count(msg))
        return true;
    return Reg().process_filter_remove.count(msg) == 0;
}

}  // namespace vt

BOOL ChangeWindowMessageFilter(UINT message, DWORD action) {
    using namespace vt::user;
    vt::MutexLock lock(Reg().mu);
    if (action == MSGFLT_ADD) {
        // Adding only removes the message from the process-wide remove set. It does not override a
        // per-window disallow.
        Reg().process_filter_remove.erase(message);
    } else if (action == MSGFLT_REMOVE) {
        Reg().process_filter_remove.insert(message);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action, void*) {
    using namespace vt::user;
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    switch (action) {
        case MSGFLT_ALLOW:
            w->filter_disallow.erase(message);
            // Each action keeps a message in at most one of the two per-window sets.
            w->filter_allow.insert(message);
            return TRUE;
        case MSGFLT_DISALLOW:
            w->filter_allow.erase(message);
            w->filter_disallow.insert(message);
            return TRUE;
        case MSGFLT_RESET:
            // After a reset, only the process-wide filter decides for this window.
            w->filter_allow.clear();
            w->filter_disallow.clear();
            return TRUE;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}
