/*
 * Turns SIGTERM, SIGHUP and SIGINT into a WM_CLOSE on the main window. The handler writes one byte
 * to a pipe. A detached relay thread reads it and calls Deliver, which posts WM_CLOSE under
 * g_mutex. While no window is routed, or the post fails, Deliver sets g_pending instead.
 * RouteQuitSignals stores the window under the same mutex and posts a pending request then.
 */
#include "guarddesk/frame/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/core/debug_output.h"
#include "platform/user/message.h"
#include "public/base/logger.h"

namespace guarddesk {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};

// [0] read by the relay thread, [1] written by the handler (non-blocking: a
// full pipe already holds a request).
int g_pipe[2] = {-1, -1};

std::mutex g_mutex;
HWND g_window = nullptr;
bool g_pending = false;

// Saves and restores errno so the interrupted code sees its own value. A failed write on the full
// non-blocking pipe is dropped, since a request is already queued.
void OnQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(g_pipe[1], &byte, 1);
    errno = saved;
}

void Deliver() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_window != nullptr && PostMessageW(g_window, WM_CLOSE, 0, 0))
        return;
    g_pending = true;
}

void Relay() {
    for (;;) {
        char bytes[16];
        // One read takes up to 16 bytes, so signals that arrive together become one Deliver. EINTR
        // retries; end of file or any other error ends the thread.
        const ssize_t n = read(g_pipe[0], bytes, sizeof bytes);
        if (n > 0) {
            OutputDebugStringW(L"guarddesk: a signal asks to quit\n");
            Deliver();
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

}  // namespace

void InstallQuitSignals() {
    // Returns at once once the pipe exists, so a second call installs no second thread or handler.
    if (g_pipe[0] >= 0)
        return;
    if (pipe2(g_pipe, O_CLOEXEC) != 0) {
        Vantor::LogError(L"The quit signals cannot be taken(%d)", errno);
        return;
    }
    fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    std::thread(Relay).detach();
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kQuitSignals)
        sigaction(signal, &action, nullptr);
}

void RouteQuitSignals(HWND window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_window = window;
    if (g_pending && window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0))
        g_pending = false;
}

}  // namespace guarddesk
