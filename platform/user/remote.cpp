// Windows seen and reached from other processes of the same user.
//
// Each top-level window has a record file in <runtime>/user/windows named by its
// handle; each process that owns such a window listens on
// <runtime>/user/procs/<pid>.sock. A connection carries one request (send or
// post) and its answer. The folder is private to the user (0700) and the
// listener also checks the peer's uid, so no other account can drive a window.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/debug_output.h"
#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/proc/sync.h"
#include "platform/user/internal.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace vt::user {
namespace {

constexpr uint32_t kMagic = 0x4D555456;  // "VTUM"
constexpr uint32_t kOpSend = 1;
constexpr uint32_t kOpPost = 2;
constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusNoWindow = 1;
constexpr uint32_t kStatusRefused = 2;
constexpr uint32_t kMaxCopyData = 16u << 20;
constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;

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
static_assert(sizeof(Request) == 48);

struct Response {
    int64_t result;
    uint32_t status;
    uint32_t reserved;
};
static_assert(sizeof(Response) == 16);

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

std::string RecordPath(HWND hwnd) {
    std::string folder = WindowsFolder();
    if (folder.empty())
        return folder;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    return folder + "/" + name;
}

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

void HandleConnection(int fd, pid_t peer) {
    Request req{};
    Response resp{0, kStatusOk, 0};
    std::string payload;
    if (!ReadAll(fd, &req, sizeof req) || req.magic != kMagic || req.cb_data > kMaxCopyData) {
        ::close(fd);
        return;
    }
    if (req.cb_data > 0) {
        payload.resize(req.cb_data);
        if (!ReadAll(fd, payload.data(), payload.size())) {
            ::close(fd);
            return;
        }
    }
    HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(req.hwnd));
    bool posted = req.op == kOpPost;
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
            resp.status = kStatusNoWindow;
        }
    } else if (req.msg == WM_COPYDATA) {
        // The bytes live in this thread's memory for the duration of the call.
        COPYDATASTRUCT cds{static_cast<ULONG_PTR>(req.dw_data), req.cb_data,
                           payload.empty() ? nullptr : payload.data()};
        resp.result = SendMessageW(hwnd, WM_COPYDATA, static_cast<WPARAM>(req.wparam),
                                   reinterpret_cast<LPARAM>(&cds));
    } else {
        resp.result = SendMessageW(hwnd, req.msg, static_cast<WPARAM>(req.wparam),
                                   static_cast<LPARAM>(req.lparam));
    }
    WriteAll(fd, &resp, sizeof resp);
    ::close(fd);
}

// The peer's process id when it runs as this user, else -1.
pid_t SameUserPeer(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
        return -1;
    return cred.pid;
}

void AcceptLoop(int listen_fd) {
    for (;;) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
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
        std::thread(HandleConnection, fd, peer).detach();
    }
}

std::string g_socket_path;

void RemoveSocketAtExit() {
    if (!g_socket_path.empty())
        ::unlink(g_socket_path.c_str());
}

// Listens on this process's socket in the current runtime folder. A changed
// folder (tests point each case at its own) or a removed socket gets a new one.
void EnsureListener() {
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    std::string path = SocketPath(static_cast<DWORD>(getpid()));
    struct stat st {};
    if (path.empty() ||
        (path == g_socket_path && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)))
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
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
    if (g_socket_path.empty())
        std::atexit(RemoveSocketAtExit);
    g_socket_path = path;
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
    SetLastError(status == kStatusRefused ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace

void Announce(const std::shared_ptr<Window>& window) {
    std::string record;
    HWND hwnd;
    {
        vt::MutexLock lock(Reg().mu);
        if (!window->announced)
            return;
        hwnd = window->hwnd;
        record = "pid=" + std::to_string(getpid()) + "\ntid=" + std::to_string(window->thread_id) +
                 "\nclass=" + HexEncode(vt::WideToUtf8String(window->cls->name)) +
                 "\ntitle=" + HexEncode(vt::WideToUtf8String(window->text)) +
                 "\nvisible=" + ((window->style & WS_VISIBLE) ? "1" : "0") + "\n";
    }
    std::string path = RecordPath(hwnd);
    if (path.empty())
        return;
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
    return (value >> 24) != 0 && !IsLocalHandle(hwnd);
}

std::optional<RemoteWindowInfo> ReadRemote(HWND hwnd) {
    std::string text;
    std::string path = RecordPath(hwnd);
    if (path.empty() || !ReadFileToString(path, text))
        return std::nullopt;
    auto info = ParseRecord(hwnd, text);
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
        if (name.size() != 16 || name.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        auto value = static_cast<uintptr_t>(std::strtoull(name.c_str(), nullptr, 16));
        HWND hwnd = reinterpret_cast<HWND>(value);
        if ((value >> 24) == self)
            continue;
        if (auto info = ReadRemote(hwnd))
            out.push_back(*info);
    }
    ::closedir(dir);
    // Newest first, like a z-order in which new windows open on top.
    std::sort(out.begin(), out.end(), [](const RemoteWindowInfo& a, const RemoteWindowInfo& b) {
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
        if (auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam)) {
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
    if (msg == WM_COPYDATA)
        return !posted;
    auto w = FindLocal(hwnd);
    if (!w)
        return false;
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
            w->filter_allow.insert(message);
            return TRUE;
        case MSGFLT_DISALLOW:
            w->filter_allow.erase(message);
            w->filter_disallow.insert(message);
            return TRUE;
        case MSGFLT_RESET:
            w->filter_allow.clear();
            w->filter_disallow.clear();
            return TRUE;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}
