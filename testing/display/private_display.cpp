#include "testing/display/private_display.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>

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

WindowManager::WindowManager(int seconds) {
    if (std::system("command -v openbox >/dev/null 2>&1") != 0) {
        missing_ = true;
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execlp("openbox", "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!(started_ = WindowManagerRuns()) && std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;  // it ended
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

WindowManager::~WindowManager() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace vt::testing
