// Test helpers for real windows on a private Xvfb (testing/display): programs
// started on it (a window manager, a tray host) and ended by process id, waits
// for what they announce on the root window, and the bounded loop.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/render/x_property.h"
#include "testing/display/private_display.h"

namespace vt::render::testing {

inline bool OnPath(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Starts `argv` with DISPLAY set to `display`, its output dropped.
inline pid_t StartOn(const std::string& display, const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

inline void Stop(pid_t& pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// Waits until `ready` holds for the root window of `display` (`seconds` at
// most): a window manager names itself in _NET_SUPPORTING_WM_CHECK, a tray host
// owns the tray selection. The bound is generous: a program that starts GTK
// under sanitizers on a loaded machine takes well over ten seconds to get there.
inline bool WaitForRoot(const std::string& display, const std::function<bool(Display*)>& ready,
                        int seconds = 90) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return false;
    XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask | StructureNotifyMask);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool ok = false;
    while (!(ok = ready(dpy))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Wake on any event of the root, or every 100 ms for what sends none.
        pollfd wait{ConnectionNumber(dpy), POLLIN, 0};
        poll(&wait, 1, std::min<long>(left.count(), 100));
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
        }
    }
    XCloseDisplay(dpy);
    return ok;
}

// Whether the root window has `property` with a value (what a window manager
// announces there is of format 32).
inline bool RootHas(Display* dpy, const char* property) {
    std::vector<long> values;
    return vt::render::ReadLongs(dpy, DefaultRootWindow(dpy), property, values, AnyPropertyType);
}

inline bool SelectionOwned(Display* dpy, const char* selection) {
    return XGetSelectionOwner(dpy, XInternAtom(dpy, selection, False)) != None;
}

// Runs the thread's one loop (messages and GLib) until `done` or the deadline
// (a guard that a busy machine's X server and xdotool stay well inside).
inline bool PumpUntil(const std::function<bool()>& done, int seconds = 30) {
    return vt::testing::PrivateDisplay::PumpUntil(done, seconds);
}

}  // namespace vt::render::testing
