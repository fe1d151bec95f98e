// Windows reached from another process: the second process is vt_winmsg.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/user/internal.h"
#include "platform/user/remote_limits.h"
#include "platform/user/user.h"
#include "testing/hostwindow/host_window.h"

namespace {

// Each test gets its own runtime folder, which the second process inherits.
class RemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vtuserXXXXXX";
        folder_ = mkdtemp(tmpl);
        old_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        if (old_.empty()) {
            unsetenv("XDG_RUNTIME_DIR");
        } else {
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        }
        std::filesystem::remove_all(folder_);
    }

    // Runs vt_winmsg; returns its exit status and fills `out` with its output.
    static int Run(const std::string& args, std::string* out = nullptr) {
        std::string command = std::string(VT_WINMSG_PATH) + " " + args;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return -1;
        std::string text;
        char buf[512];
        while (fgets(buf, sizeof buf, pipe))
            text += buf;
        int status = pclose(pipe);
        if (out)
            *out = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string folder_;
    std::string old_;
};

std::string Hex(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

TEST_F(RemoteTest, AnotherProcessFindsTheWindowAndItsCopyDataArrivesByteForByte) {
    vt::testing::HostWindow host({L"UIguarddeskDeskTop", L"DeskTop"});
    host.SetReply(WM_COPYDATA, [](const vt::testing::HostRecord& r) {
        return static_cast<LRESULT>(r.bytes.size());
    });

    std::string out;
    ASSERT_EQ(Run("find --class uiguarddeskdesktop", &out), 0);  // class names ignore case
    char expected[64];
    std::snprintf(expected, sizeof expected, "hwnd=%llx pid=%d",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(host.hwnd())),
                  getpid());
    EXPECT_EQ(out.rfind(expected, 0), 0u) << out;
    EXPECT_EQ(Run("find --title DeskTop --class NoSuchClass"), 1);

    // Every byte value, including NULs, in a record longer than one read.
    std::string record;
    for (int i = 0; i < 3000; ++i)
        record.push_back(static_cast<char>(i * 7));
    ASSERT_EQ(Run("send --class UIguarddeskDeskTop --msg 74 --wparam 1 --dwdata 5 --copydata " +
                      Hex(record),
                  &out),
              0);
    EXPECT_EQ(out, "result=3000\n");
    auto got = host.WaitFor(WM_COPYDATA);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, record);
    EXPECT_EQ(got->dw_data, 5u);
    EXPECT_EQ(got->wparam, 1u);
    EXPECT_TRUE(got->sent);

    // Plain-integer messages: an application message sent, a close posted.
    host.SetReply(0x9029, 7);
    ASSERT_EQ(Run("send --class UIguarddeskDeskTop --msg 0x9029 --wparam 12 --lparam 101", &out),
              0);
    EXPECT_EQ(out, "result=7\n");
    auto add = host.WaitFor(0x9029);
    ASSERT_TRUE(add);
    EXPECT_EQ(add->lparam, 101);
    host.SetReply(WM_CLOSE, 0);
    EXPECT_EQ(Run("post --title desktop --msg 16"), 0);
    EXPECT_TRUE(host.WaitFor(WM_CLOSE));
}

TEST_F(RemoteTest, MessagesCarryingPointersFromAnotherProcessAreRefused) {
    vt::testing::HostWindow host({L"VtPointerTarget", L"target"});
    constexpr UINT kExited = WM_USER + 1009;  // lParam points at a process id: refused by default
    constexpr UINT kPrivate = WM_USER + 300;  // a program's own pointer message
    ASSERT_TRUE(ChangeWindowMessageFilterEx(host.hwnd(), kPrivate, MSGFLT_DISALLOW, nullptr));
    std::string out;
    EXPECT_EQ(Run("send --class VtPointerTarget --msg 12 --lparam 4096", &out), 2);  // WM_SETTEXT
    EXPECT_EQ(out, "error=5\n");
    EXPECT_EQ(Run("send --class VtPointerTarget --msg 0x7F1"), 2);
    EXPECT_EQ(Run("send --class VtPointerTarget --msg 1324"), 2);
    EXPECT_EQ(Run("post --class VtPointerTarget --msg 1235 --lparam 4096"),
              2);                                                  // refused by default
    EXPECT_EQ(Run("send --class VtPointerTarget --msg 2029"), 0);  // integer messages pass
    EXPECT_EQ(Run("post --class VtPointerTarget --msg 74"), 2);    // WM_COPYDATA only by send
    EXPECT_TRUE(host.Records(WM_SETTEXT).empty());
    EXPECT_TRUE(host.Records(kExited).empty());
    EXPECT_TRUE(host.Records(kPrivate).empty());
    EXPECT_EQ(host.Records(2029).size(), 1u);
    wchar_t title[16];
    GetWindowTextW(host.hwnd(), title, 16);
    EXPECT_STREQ(title, L"target");

    // Inside the process the same message passes.
    DWORD pid = 42;
    SendMessageW(host.hwnd(), kExited, 0, reinterpret_cast<LPARAM>(&pid));
    EXPECT_EQ(host.Records(kExited).size(), 1u);
}

TEST_F(RemoteTest, WindowsOfAnotherProcessAreFoundEnumeratedAndReached) {
    FILE* child = popen((std::string(VT_WINMSG_PATH) +
                         " host --class VT_BKLAPP_Pagehost_local_7 --title App --reply 9")
                            .c_str(),
                        "r");
    ASSERT_TRUE(child);
    char line[256];
    ASSERT_TRUE(fgets(line, sizeof line, child));
    ASSERT_EQ(std::string(line).rfind("ready", 0), 0u);

    HWND remote = FindWindowW(L"VT_BKLAPP_Pagehost_local_7", nullptr);
    ASSERT_TRUE(remote);
    EXPECT_TRUE(IsWindow(remote));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(remote, &pid), 0u);
    EXPECT_NE(pid, static_cast<DWORD>(getpid()));
    wchar_t text[64];
    GetClassNameW(remote, text, 64);
    EXPECT_STREQ(text, L"VT_BKLAPP_Pagehost_local_7");
    GetWindowTextW(remote, text, 64);
    EXPECT_STREQ(text, L"App");

    static HWND seen;
    seen = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM) -> BOOL {
            wchar_t cls[64];
            GetClassNameW(hwnd, cls, 64);
            if (std::wstring(cls).rfind(L"VT_BKLAPP_", 0) == 0)
                seen = hwnd;
            return TRUE;
        },
        0);
    EXPECT_EQ(seen, remote);

    std::string payload = "\x01\x02";
    COPYDATASTRUCT cds{3, 2, payload.data()};
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 9);
    ASSERT_TRUE(fgets(line, sizeof line, child));
    EXPECT_STREQ(line, "msg=74 wparam=0 lparam=0 data=0102 dwdata=3\n");

    // Bringing a first instance forward from a second one.
    EXPECT_FALSE(IsWindowVisible(remote));
    ShowWindow(remote, SW_SHOWNORMAL);
    ASSERT_TRUE(fgets(line, sizeof line, child));
    EXPECT_STREQ(line, "msg=24 wparam=1 lparam=0\n");
    EXPECT_TRUE(IsWindowVisible(remote));
    EXPECT_TRUE(SetForegroundWindow(remote));
    EXPECT_EQ(GetForegroundWindow(), remote);

    // The way the shell ends app windows at quit.
    ASSERT_TRUE(PostMessageW(remote, WM_QUIT, 0, 0));
    std::string rest;
    while (fgets(line, sizeof line, child))
        rest += line;
    EXPECT_EQ(rest, "quit\n");
    EXPECT_EQ(pclose(child), 0);
    EXPECT_FALSE(IsWindow(remote));
    EXPECT_EQ(FindWindowW(L"VT_BKLAPP_Pagehost_local_7", nullptr), nullptr);
    EXPECT_FALSE(PostMessageW(remote, WM_QUIT, 0, 0));
}

TEST_F(RemoteTest, ASenderWaitingOnAnotherProcessHandlesItsCallBack) {
    // This thread's window is sent a message by the other process while this
    // thread waits for that process's answer.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = L"VtCallBackTarget";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_USER + 77 ? static_cast<LRESULT>(w) + 100 : DefWindowProcW(h, m, w, l);
    };
    RegisterClassExW(&wc);
    HWND target = CreateWindowExW(0, L"VtCallBackTarget", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(target);
    FILE* child = popen((std::string(VT_WINMSG_PATH) +
                         " host --class VtCallingBack --reply 9 --call-back VtCallBackTarget")
                            .c_str(),
                        "r");
    ASSERT_TRUE(child);
    char line[256];
    ASSERT_TRUE(fgets(line, sizeof line, child));
    HWND remote = FindWindowW(L"VtCallingBack", nullptr);
    ASSERT_TRUE(remote);
    EXPECT_EQ(SendMessageW(remote, WM_USER + 5, 0, 0), (WM_USER + 5) + 100 + 9);
    PostMessageW(remote, WM_CLOSE, 0, 0);
    while (fgets(line, sizeof line, child)) {
    }
    EXPECT_EQ(pclose(child), 0);
    DestroyWindow(target);
}

TEST_F(RemoteTest, DesktopSwitchAndTrayAreSeenFromAnotherProcess) {
    std::string out;
    ASSERT_EQ(Run("desktop", &out), 0);
    EXPECT_EQ(out, "Default\n");
    HDESK safe = CreateDesktopW(L"VezuZozezuv", nullptr, nullptr, 0, GENERIC_ALL_DESKTOP, nullptr);
    ASSERT_TRUE(safe);
    ASSERT_TRUE(SwitchDesktop(safe));
    ASSERT_TRUE(SetThreadDesktop(safe));
    Run("desktop", &out);
    EXPECT_EQ(out, "VezuZozezuv\n");

    // The leave step: open "Default", switch, set the thread, close the thread's handle.
    HDESK def = OpenDesktopW(L"Default", DF_ALLOWOTHERACCOUNTHOOK, TRUE, DESKTOP_SWITCHDESKTOP);
    ASSERT_TRUE(def);
    ASSERT_TRUE(SwitchDesktop(def));
    ASSERT_TRUE(SetThreadDesktop(def));
    HDESK mine = GetThreadDesktop(vt::user::CurrentThreadId());
    ASSERT_TRUE(mine);
    wchar_t name[32];
    DWORD needed = 0;
    ASSERT_TRUE(GetUserObjectInformationW(mine, UOI_NAME, name, sizeof name, &needed));
    EXPECT_STREQ(name, L"Default");
    CloseDesktop(mine);
    EXPECT_TRUE(
        GetThreadDesktop(vt::user::CurrentThreadId()));  // still answers after the caller closed it
    Run("desktop", &out);
    EXPECT_EQ(out, "Default\n");
    EXPECT_EQ(OpenDesktopW(L"NoSuchDesktop", 0, FALSE, 0), nullptr);
    CloseDesktop(def);
    CloseDesktop(safe);

    vt::testing::HostWindow frame({L"VtTrayOwner", L"hub"});
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = frame.hwnd();
    nid.uID = 100;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_USER + 900;
    nid.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(101));
    wcscpy(nid.szTip, L"Bookling");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));
    nid.uFlags = NIF_INFO;
    wcscpy(nid.szInfo, L"balloon");
    wcscpy(nid.szInfoTitle, L"Vantor");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
    Run("tray", &out);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "hwnd=%llx id=100 callback=1924 icon=101 tip=Bookling info=balloon balloons=1\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frame.hwnd())));
    EXPECT_EQ(out, expected);

    auto icon = vt::FindTrayIcon(frame.hwnd(), 100);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->info_title, L"Vantor");
    ASSERT_TRUE(vt::DeliverTrayCallback(*icon, WM_RBUTTONDOWN));
    auto click = frame.WaitFor(WM_USER + 900);
    ASSERT_TRUE(click);
    EXPECT_EQ(click->wparam, 100u);
    EXPECT_EQ(click->lparam, static_cast<LPARAM>(WM_RBUTTONDOWN));

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    EXPECT_FALSE(vt::FindTrayIcon(frame.hwnd(), 100));
    Run("tray", &out);
    EXPECT_EQ(out, "");
}

// A connection to this process's listener, as any program of the user can open one; the
// request's header as the wire has it.
struct WireRequest {
    uint32_t magic = 0x4D555456;
    uint32_t op = 1;  // send
    uint64_t hwnd = 0x1234;
    uint32_t msg = WM_COPYDATA;
    uint32_t cb_data = 0;
    uint64_t wparam = 0;
    int64_t lparam = 0;
    uint64_t dw_data = 0;
};
static_assert(sizeof(WireRequest) == 48);

int ConnectToSelf() {
    const std::string path =
        vt::user::UserRuntimeFolder() + "/procs/" + std::to_string(getpid()) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// Opens a connection that announces `announced` bytes of data and sends `sent` of them; -1 when
// no connection is made.
int SendPart(uint32_t announced, size_t sent) {
    const int fd = ConnectToSelf();
    WireRequest req;
    req.cb_data = announced;
    std::string bytes(reinterpret_cast<const char*>(&req), sizeof req);
    bytes.append(sent, 'd');
    // A connection refused at once may be closed before this: the send then fails, and the
    // connection reads as closed.
    if (fd >= 0) {
        [[maybe_unused]] ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    return fd;
}

// True when the listener closes the connection within `ms`.
bool ClosedByListener(int fd, int ms = 20000) {
    pollfd pfd{fd, POLLIN, 0};
    char byte;
    return ::poll(&pfd, 1, ms) == 1 && ::recv(fd, &byte, 1, 0) <= 0;
}

template <class Condition>
bool WaitUntil(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// This process's resident bytes.
size_t ResidentBytes() {
    FILE* status = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, resident = 0;
    if (status) {
        if (std::fscanf(status, "%lu %lu", &size, &resident) != 2)
            resident = 0;
        std::fclose(status);
    }
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

class RemoteListenerTest : public RemoteTest {
protected:
    void TearDown() override {
        for (int fd : fds_)
            ::close(fd);
        WaitUntil([] { return vt::user::GetRemoteListenerLoad().connections == 0; });
        vt::user::SetRemoteLimits({});
        RemoteTest::TearDown();
    }
    std::vector<int> fds_;
};

// Twenty connections that announce the largest message and send a little of it: no thread and
// no buffer of the announced size for any of them. A message over the size cap, a connection
// past the limit on connections and one past the budget of held bytes are closed at once, and
// the window is still reached, by messages that wait for the one handler allowed.
TEST_F(RemoteListenerTest, HalfSentMessagesCostOnlyWhatArrivedAndLimitsHold) {
    vt::user::RemoteLimits limits;
    limits.maxConnections = 21;
    limits.maxHeldBytes = 20 * 100 + 500;
    limits.readDeadlineMs = 600000;
    vt::user::SetRemoteLimits(limits);
    vt::testing::HostWindow host({L"VtListenerTarget", L"target"});
    host.SetReply(WM_COPYDATA, 5);
    const size_t threads = ThreadCount();
    const size_t resident = ResidentBytes();

    for (int i = 0; i < 20; ++i) {
        fds_.push_back(SendPart(limits.maxMessageBytes, 100));
        ASSERT_GE(fds_.back(), 0);
    }
    ASSERT_TRUE(WaitUntil([] {
        auto load = vt::user::GetRemoteListenerLoad();
        return load.connections == 20 && load.heldBytes == 2000;
    })) << vt::user::GetRemoteListenerLoad().connections
        << " connections hold " << vt::user::GetRemoteListenerLoad().heldBytes << " bytes";
    EXPECT_LE(ThreadCount(), threads);
    EXPECT_LT(ResidentBytes(), resident + (32u << 20)) << "announced are 20 x 16 MiB";

    const int oversized = SendPart(limits.maxMessageBytes + 1, 0);
    EXPECT_TRUE(ClosedByListener(oversized)) << "a message over the size cap";
    ::close(oversized);
    const int tooMuch = SendPart(1000, 600);
    EXPECT_TRUE(ClosedByListener(tooMuch)) << "past the budget of held bytes";
    ::close(tooMuch);
    ASSERT_TRUE(WaitUntil([] { return vt::user::GetRemoteListenerLoad().connections == 20; }));
    fds_.push_back(SendPart(10, 0));
    const int oneTooMany = SendPart(10, 0);
    EXPECT_TRUE(ClosedByListener(oneTooMany)) << "past the limit on connections";
    ::close(oneTooMany);

    for (int fd : fds_)
        ::close(fd);
    fds_.clear();
    ASSERT_TRUE(WaitUntil([] { return vt::user::GetRemoteListenerLoad().connections == 0; }));
    EXPECT_EQ(vt::user::GetRemoteListenerLoad().heldBytes, 0u);
    // With one handler at a time, whole messages wait for it (the first one's window holds it
    // until the others are there) and are all answered.
    limits.maxHandlers = 1;
    vt::user::SetRemoteLimits(limits);
    std::atomic<bool> release{false};
    host.SetReply(WM_COPYDATA, [&release](const vt::testing::HostRecord&) {
        while (!release)
            std::this_thread::yield();
        return static_cast<LRESULT>(5);
    });
    std::vector<FILE*> senders;
    for (int i = 0; i < 4; ++i) {
        senders.push_back(popen((std::string(VT_WINMSG_PATH) +
                                 " send --class VtListenerTarget --msg 74 --copydata 0102")
                                    .c_str(),
                                "r"));
        EXPECT_TRUE(senders.back());
    }
    EXPECT_TRUE(WaitUntil([] { return vt::user::GetRemoteListenerLoad().connections == 3; }));
    release = true;
    for (FILE* sender : senders) {
        if (!sender)
            continue;
        char line[64] = {};
        EXPECT_TRUE(fgets(line, sizeof line, sender));
        EXPECT_STREQ(line, "result=5\n");
        EXPECT_EQ(pclose(sender), 0);
    }
}

// A connection that has not sent its whole message by the read deadline is closed; one that has
// is handled.
TEST_F(RemoteListenerTest, AConnectionIsClosedAtItsReadDeadline) {
    vt::user::RemoteLimits limits;
    limits.readDeadlineMs = 200;
    vt::user::SetRemoteLimits(limits);
    vt::testing::HostWindow host({L"VtDeadlineTarget", L"target"});
    host.SetReply(WM_COPYDATA, 6);
    const int silent = ConnectToSelf();
    ASSERT_GE(silent, 0);
    const int halfHeader = ::send(silent, "VTUM", 4, MSG_NOSIGNAL) == 4 ? silent : -1;
    const int halfData = SendPart(10, 9);
    EXPECT_TRUE(ClosedByListener(halfHeader));
    EXPECT_TRUE(ClosedByListener(halfData));
    ::close(silent);
    ::close(halfData);
    vt::user::SetRemoteLimits({});
    std::string out;
    ASSERT_EQ(Run("send --class VtDeadlineTarget --msg 74 --copydata 0102", &out), 0);
    EXPECT_EQ(out, "result=6\n");
}

}  // namespace
