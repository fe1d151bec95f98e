#include "testing/display/private_display.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/user/message.h"
#include "testing/display/x_screen.h"

namespace vt::testing {

PrivateDisplay::PrivateDisplay(const char* screen) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        missing_ = true;
        return;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return;
    xvfb_ = fork();
    if (xvfb_ == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        // -noreset: without it the server resets whenever its last client leaves, and a client
        // that connects during the reset (a window manager started while the test polls for it)
        // fails to open the display.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char ch;
    while (poll(&wait, 1, 60000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n')
        number += ch;
    close(fds[0]);
    if (number.empty())
        return;
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus in a test display
    started_ = true;
}

PrivateDisplay::~PrivateDisplay() {
    if (xvfb_ > 0) {
        kill(xvfb_, SIGTERM);
        waitpid(xvfb_, nullptr, 0);
    }
}

bool PrivateDisplay::PumpUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // A GLib timer wakes the loop now and then, so the deadline is seen.
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return TRUE; }, nullptr);
    bool ok = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ok = false;
            break;
        }
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message != WM_QUIT) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            continue;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return ok;
}

RECT PrivateDisplay::ScreenRectOfColour(unsigned rgb) {
    RECT found{};
    const ScreenImage shot = CaptureScreen();
    bool any = false;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (shot.At(x, y) != rgb)
                continue;
            if (!any) {
                found = RECT{x, y, x + 1, y + 1};
                any = true;
            }
            found.left = std::min<LONG>(found.left, x);
            found.top = std::min<LONG>(found.top, y);
            found.right = std::max<LONG>(found.right, x + 1);
            found.bottom = std::max<LONG>(found.bottom, y + 1);
        }
    }
    return found;
}

namespace {

// How each window manager is started: the programs it needs on the path and its command line.
// Each runs without a session manager and without a compositor (the tests read the screen's
// pixels from the root window). xfwm4 keeps its settings behind a session bus, so it gets one
// of its own.
struct WindowManagerStart {
    const char* name;
    std::vector<const char*> needs;
    std::vector<const char*> command;
    const char* announces;  // the name it gives its check window (_NET_WM_NAME)
};

const WindowManagerStart kWindowManagers[] = {
    {"openbox", {"openbox"}, {"openbox", "--sm-disable"}, "Openbox"},
    {"xfwm4",
     {"xfwm4", "dbus-run-session"},
     {"dbus-run-session", "--", "xfwm4", "--compositor=off"},
     "Xfwm4"},
    {"metacity", {"metacity"}, {"metacity", "--sm-disable", "--no-composite"}, "Metacity"},
};

const WindowManagerStart* FindWindowManager(const std::string& name) {
    for (const WindowManagerStart& wm : kWindowManagers) {
        if (name == wm.name)
            return &wm;
    }
    return nullptr;
}

}  // namespace

const std::vector<std::string>& TestedWindowManagers() {
    static const std::vector<std::string> names{"openbox", "metacity"};
    return names;
}

WindowManager::WindowManager(const std::string& name, int seconds, const std::string& display)
    : name_(name) {
    const WindowManagerStart* wm = FindWindowManager(name);
    missing_ = wm == nullptr;
    for (size_t i = 0; wm && i < wm->needs.size() && !missing_; ++i) {
        missing_ = std::system(("command -v " + std::string(wm->needs[i]) +
                                " >/dev/null 2>&1").c_str()) != 0;
    }
    if (missing_)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        // A process group of its own: the session bus and what it starts end with it.
        setpgid(0, 0);
        if (!display.empty())
            setenv("DISPLAY", display.c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        std::vector<char*> argv;
        for (const char* arg : wm->command)
            argv.push_back(const_cast<char*>(arg));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid_ < 0)
        return;
    setpgid(pid_, pid_);  // also here, so the group exists whichever side runs first
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!(started_ = RunningWindowManager(display) == wm->announces) &&
           std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;  // it ended
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

WindowManager::~WindowManager() {
    if (pid_ <= 0)
        return;
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    // The rest of its group (a session bus and what that started) ends too, before another
    // window manager may take the screen; whatever does not, is killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (GroupRuns(pid_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (GroupRuns(pid_))
        kill(-pid_, SIGKILL);
}

bool GroupRuns(pid_t group) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    bool runs = false;
    while (dirent* entry = readdir(proc)) {
        if (runs || entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        // Read with plain calls: a process that ends between the open and the read makes the
        // read fail (ESRCH), which a stream buffer would throw out of this destructor's helper.
        char buffer[512];
        const int fd =
            open((std::string("/proc/") + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t got = read(fd, buffer, sizeof(buffer) - 1);
        ::close(fd);
        if (got <= 0)
            continue;
        const std::string stat(buffer, static_cast<size_t>(got));
        // After the name's closing parenthesis: state, parent, process group.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &pgrp) == 3)
            runs = pgrp == group && state != 'Z';
    }
    closedir(proc);
    return runs;
}

}  // namespace vt::testing
