#include "platform/render/x_stacking.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/file.h"
#include "platform/proc/process.h"
#include "platform/render/x_property.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"
#include "platform/user/window_observer.h"

namespace vt::render {
namespace {

std::atomic<unsigned long> g_user_time{0};
// The process shows a desk (a window that keeps its place and covers the screen).
std::atomic<bool> g_desk{false};

// _NET_WM_DESKTOP of a window on every workspace.
constexpr unsigned long kEveryWorkspace = 0xFFFFFFFFul;

// How long a started program's first window is waited for before its startup notification is
// withdrawn (a program that shows no window, or hands its work to a copy already running).
constexpr guint kLaunchSeconds = 20;
// How long its first window is still brought forward when it shows: a program that starts slowly
// (a loaded machine, a sanitizer build) shows it well after its notification went.
constexpr guint kForwardSeconds = 180;

struct Launch {
    pid_t pid = 0;
    std::string id;        // its DESKTOP_STARTUP_ID
    unsigned long time = 0;  // the user's input that started it
    bool announced = true;   // its startup notification was not withdrawn yet
};

struct Launches {
    std::mutex mu;
    std::vector<Launch> pending;
    std::vector<pid_t> started;  // every program started, for the workspaces they are kept on
    unsigned serial = 0;
    std::set<Window> known;  // the window manager's clients at the last look (GTK thread)
    bool looked = false;
};

Launches& L() {
    static auto* launches = new Launches;  // programs may be started until the end
    return *launches;
}

Atom AtomOf(Display* dpy, const char* name) {
    return XInternAtom(dpy, name, False);
}

bool Supports(Display* dpy, const char* what) {
    std::vector<long> supported;
    if (!ReadLongs(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTED", supported, XA_ATOM))
        return false;
    const Atom atom = AtomOf(dpy, what);
    return std::find(supported.begin(), supported.end(), static_cast<long>(atom)) !=
           supported.end();
}

void SendToRoot(Display* dpy, Window window, const char* type, long l0, long l1, long l2,
                long l3 = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = AtomOf(dpy, type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Restacks `window` (`detail` Above or Below, against `sibling` or all windows): asked of the
// window manager as a pager asks it, or done by the X server when none runs.
void Restack(Display* dpy, Window window, int detail, Window sibling) {
    if (Supports(dpy, "_NET_RESTACK_WINDOW")) {
        SendToRoot(dpy, window, "_NET_RESTACK_WINDOW", 2, static_cast<long>(sibling), detail);
        return;
    }
    XWindowChanges changes{};
    changes.stack_mode = detail;
    changes.sibling = sibling;
    XConfigureWindow(dpy, window, CWStackMode | (sibling != None ? CWSibling : 0), &changes);
}

// Whether a window takes the keyboard focus: its hints say it wants input, or it asks for the
// focus itself (WM_TAKE_FOCUS).
bool TakesFocus(Display* dpy, Window window) {
    bool input = true;
    if (XWMHints* hints = XGetWMHints(dpy, window)) {
        if (hints->flags & InputHint)
            input = hints->input != False;
        XFree(hints);
    }
    if (input)
        return true;
    Atom* protocols = nullptr;
    int count = 0;
    bool takes = false;
    if (XGetWMProtocols(dpy, window, &protocols, &count)) {
        const Atom take = AtomOf(dpy, "WM_TAKE_FOCUS");
        takes = std::find(protocols, protocols + count, take) != protocols + count;
        XFree(protocols);
    }
    return takes;
}

// A window of our own on the connection, never shown: the sender of the startup messages, and
// where the server's time is read from a property change.
Window OwnWindow(Display* dpy) {
    static Window own = None;
    if (own == None) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        own = XCreateWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, CopyFromParent,
                            InputOnly, CopyFromParent, CWEventMask, &attributes);
    }
    return own;
}

// A timestamp of the X server's clock now: the time of a property change on our own window (no
// input needs to have happened).
unsigned long ServerTime(Display* dpy) {
    const Window stamp = OwnWindow(dpy);
    const Atom atom = AtomOf(dpy, "_VT_TIMESTAMP");
    XChangeProperty(dpy, stamp, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(dpy, stamp, PropertyChangeMask, &event);
    return event.xproperty.time;
}

unsigned long Timestamp(Display* dpy, unsigned long time) {
    if (time == 0)
        time = g_user_time.load();
    return time != 0 ? time : ServerTime(dpy);
}

// The process that shows `window`: as the window says (_NET_WM_PID), or, for programs that do
// not say, as the X server knows its client. 0 when neither tells.
pid_t ProcessOf(Display* dpy, Window window) {
    std::vector<long> pids;
    if (ReadLongs(dpy, window, "_NET_WM_PID", pids))
        return static_cast<pid_t>(pids[0]);
    return XServerClientPid(dpy, window);
}

// Process `pid`'s parent and process group, from /proc; false when it has ended.
bool ParentAndGroup(pid_t pid, pid_t* parent, pid_t* group) {
    // Plain reads: a process that ends between the open and the read fails the read, which a
    // file stream would throw.
    std::string stat;
    if (!vt::ReadWholeFile(std::string_view("/proc/" + std::to_string(pid) + "/stat"), stat))
        return false;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3)
        return false;
    *parent = static_cast<pid_t>(ppid);
    *group = static_cast<pid_t>(pgrp);
    return true;
}

// Whether `pid` is the started program `launched` or a program it started: one of its process
// group (a started program leads one), or below it among the parents.
bool StartedBy(pid_t pid, pid_t launched) {
    for (int depth = 0; pid > 1 && depth < 16; ++depth) {
        if (pid == launched)
            return true;
        pid_t parent = 0, group = 0;
        if (!ParentAndGroup(pid, &parent, &group))
            return false;
        if (group == launched)
            return true;
        pid = parent;
    }
    return false;
}

// A startup notification message ("new: ..." or "remove: ..."), in the pieces of 20 bytes the
// protocol sends it in, from a window of the sender.
void SendStartupMessage(Display* dpy, const std::string& message) {
    const Window sender = OwnWindow(dpy);
    const std::string text = message + '\0';
    for (size_t at = 0; at < text.size(); at += 20) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = sender;
        event.xclient.message_type =
            AtomOf(dpy, at == 0 ? "_NET_STARTUP_INFO_BEGIN" : "_NET_STARTUP_INFO");
        event.xclient.format = 8;
        std::memcpy(event.xclient.data.b, text.data() + at, std::min<size_t>(20, text.size() - at));
        XSendEvent(dpy, DefaultRootWindow(dpy), False, PropertyChangeMask, &event);
    }
    XFlush(dpy);
}

void Withdraw(const std::string& id) {
    WithDesktopConnection(
        [&](Display* dpy) { SendStartupMessage(dpy, "remove: ID=\"" + id + "\""); });
}

// The startup notification of the launch `data` (its process id) is withdrawn; the launch stays
// pending for its first window.
gboolean EndLaunchNotice(gpointer data) {
    const pid_t pid = static_cast<pid_t>(GPOINTER_TO_INT(data));
    std::string id;
    {
        std::lock_guard<std::mutex> lock(L().mu);
        auto& pending = L().pending;
        auto it = std::find_if(pending.begin(), pending.end(),
                               [&](const Launch& l) { return l.pid == pid && l.announced; });
        if (it == pending.end())
            return G_SOURCE_REMOVE;
        id = it->id;
        it->announced = false;
    }
    Withdraw(id);
    return G_SOURCE_REMOVE;
}

// The launch `data` showed no window in time: no window of it is brought forward any more.
gboolean ExpireLaunch(gpointer data) {
    const pid_t pid = static_cast<pid_t>(GPOINTER_TO_INT(data));
    std::lock_guard<std::mutex> lock(L().mu);
    auto& pending = L().pending;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const Launch& l) { return l.pid == pid; }),
                  pending.end());
    return G_SOURCE_REMOVE;
}

std::vector<std::string> BeforeStart(const std::string& program) {
    unsigned serial;
    {
        std::lock_guard<std::mutex> lock(L().mu);
        serial = ++L().serial;
    }
    const unsigned long time = g_user_time.load();
    std::string name = program.substr(program.rfind('/') + 1);
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '"' || c == ' '; }, '_');
    // Its time is the input that asked for the start, by the protocol's naming rule; a start
    // that no input asked for names none (a time of 0 would keep the focus from its window).
    std::string id = "vantor-" + std::to_string(getpid()) + "-" + std::to_string(serial) + "-" +
                     name;
    if (time != 0)
        id += "_TIME" + std::to_string(time);
    if (!WithDesktopConnection([&](Display* dpy) {
            std::string message = "new: ID=\"" + id + "\" NAME=\"" + name + "\" BIN=\"" + name +
                                  "\" SCREEN=" + std::to_string(DefaultScreen(dpy));
            if (time != 0)
                message += " TIMESTAMP=" + std::to_string(time);
            SendStartupMessage(dpy, message);
        }))
        return {};
    return {"DESKTOP_STARTUP_ID=" + id};
}

void AfterStart(pid_t pid, const std::vector<std::string>& added) {
    if (added.empty())
        return;
    const std::string id = added.front().substr(added.front().find('=') + 1);
    if (pid == 0) {
        Withdraw(id);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(L().mu);
        L().pending.push_back(Launch{pid, id, g_user_time.load()});
        L().started.push_back(pid);
    }
    // Run by the loop of GTK's thread, wherever the program was started from.
    for (auto [seconds, end] : {std::pair<guint, GSourceFunc>{kLaunchSeconds, EndLaunchNotice},
                                std::pair<guint, GSourceFunc>{kForwardSeconds, ExpireLaunch}}) {
        GSource* expiry = g_timeout_source_new_seconds(seconds);
        g_source_set_callback(expiry, end, GINT_TO_POINTER(pid), nullptr);
        g_source_attach(expiry, g_main_context_default());
        g_source_unref(expiry);
    }
}

// The workspace a window is (0xFFFFFFFF: every one); -1 when the window manager does not say.
long DesktopOf(Display* dpy, Window window) {
    std::vector<long> desktop;
    if (!ReadLongs(dpy, window, "_NET_WM_DESKTOP", desktop))
        return -1;
    return static_cast<long>(static_cast<unsigned long>(desktop[0]) & 0xFFFFFFFFul);
}

bool OnEveryWorkspace(Display* dpy, Window window) {
    return static_cast<unsigned long>(DesktopOf(dpy, window)) == kEveryWorkspace;
}

// Puts `window` where the user is: on every workspace in a process that shows a desk, else on
// the current one; asked as a pager asks it.
void ToTheUsersWorkspace(Display* dpy, Window window) {
    if (!Supports(dpy, "_NET_WM_DESKTOP"))
        return;
    long target = static_cast<long>(kEveryWorkspace);
    if (!g_desk) {
        std::vector<long> current;
        if (!ReadLongs(dpy, DefaultRootWindow(dpy), "_NET_CURRENT_DESKTOP", current))
            return;
        target = current[0];
    }
    const long now = DesktopOf(dpy, window);
    if (now == target || static_cast<unsigned long>(now) == kEveryWorkspace)
        return;
    SendToRoot(dpy, window, "_NET_WM_DESKTOP", target, 2, 0);
}

// A desktop the window manager shows in place of the windows (its show-desktop) is withdrawn
// in a process that shows a desk: the desk is the desktop.
void StopShowingTheDesktop(Display* dpy) {
    std::vector<long> showing;
    if (g_desk && ReadLongs(dpy, DefaultRootWindow(dpy), "_NET_SHOWING_DESKTOP", showing) &&
        showing[0] != 0)
        SendToRoot(dpy, DefaultRootWindow(dpy), "_NET_SHOWING_DESKTOP", 0, 0, 0);
}

void Forward(Display* dpy, Window window, unsigned long time) {
    ToTheUsersWorkspace(dpy, window);
    Restack(dpy, window, Above, None);
    if (TakesFocus(dpy, window)) {
        if (Supports(dpy, "_NET_ACTIVE_WINDOW"))
            SendToRoot(dpy, window, "_NET_ACTIVE_WINDOW", 2, static_cast<long>(time), None);
        else
            XSetInputFocus(dpy, window, RevertToParent, time);
    }
    XFlush(dpy);
}

}  // namespace

void NoteUserTime(unsigned long time) {
    unsigned long last = g_user_time.load();
    // Server time wraps after 49 days: a later time is one less than half the range ahead.
    while ((last == 0 || static_cast<long>(time - last) > 0) &&
           !g_user_time.compare_exchange_weak(last, time)) {
    }
}

void PlaceBeforeMapping(HWND hwnd, GtkWidget* widget) {
    if (!vt::KeepsItsPlace(hwnd))
        return;
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const bool coversScreen = rect.left <= monitor.rcMonitor.left &&
                              rect.top <= monitor.rcMonitor.top &&
                              rect.right >= monitor.rcMonitor.right &&
                              rect.bottom >= monitor.rcMonitor.bottom;
    if (coversScreen) {
        gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_DESKTOP);
        g_desk = true;
    } else
        gtk_window_set_keep_below(GTK_WINDOW(widget), TRUE);
}

bool ShowsDesk() {
    return g_desk;
}

void HoldTheWorkspaces() {
    if (!g_desk)
        return;
    std::vector<pid_t> started;
    {
        std::lock_guard<std::mutex> lock(L().mu);
        started = L().started;
    }
    WithDesktopConnection([&](Display* dpy) {
        StopShowingTheDesktop(dpy);
        if (!Supports(dpy, "_NET_WM_DESKTOP"))
            return;
        std::vector<long> clients;
        ReadLongs(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST", clients, XA_WINDOW);
        for (long client : clients) {
            const auto window = static_cast<Window>(client);
            if (OnEveryWorkspace(dpy, window))
                continue;
            const pid_t pid = ProcessOf(dpy, window);
            const bool ours =
                pid > 0 && (pid == getpid() ||
                            std::any_of(started.begin(), started.end(),
                                        [&](pid_t launched) { return StartedBy(pid, launched); }));
            if (ours)
                SendToRoot(dpy, window, "_NET_WM_DESKTOP", static_cast<long>(kEveryWorkspace), 2,
                           0);
        }
        XFlush(dpy);
    });
}

void ShowAgain(unsigned long xid, bool activate, unsigned long time) {
    gdk_display_flush(gdk_display_get_default());
    WithDesktopConnection([&](Display* dpy) {
        StopShowingTheDesktop(dpy);
        ToTheUsersWorkspace(dpy, xid);
        // A map request: window managers show an iconified window again.
        XMapWindow(dpy, xid);
        if (activate)
            Forward(dpy, xid, Timestamp(dpy, time));
        XFlush(dpy);
    });
}

void StackWindow(unsigned long xid, HWND hwnd, unsigned long sibling) {
    const HWND after = vt::StackedAfter(hwnd);
    gdk_display_flush(gdk_display_get_default());  // the window is mapped before it is moved
    WithDesktopConnection([&](Display* dpy) {
        if (after == HWND_BOTTOM)
            Restack(dpy, xid, Below, None);
        else if (sibling != 0)
            Restack(dpy, xid, Below, sibling);
        else
            Restack(dpy, xid, Above, None);
        XFlush(dpy);
    });
}

void ActivateWindow(unsigned long xid) {
    gdk_display_flush(gdk_display_get_default());
    // Its place was asked for already (BringWindowToTop), or it keeps its place.
    WithDesktopConnection([&](Display* dpy) {
        if (Supports(dpy, "_NET_ACTIVE_WINDOW"))
            SendToRoot(dpy, xid, "_NET_ACTIVE_WINDOW", 2, static_cast<long>(Timestamp(dpy, 0)),
                       None);
        else
            XSetInputFocus(dpy, xid, RevertToParent, Timestamp(dpy, 0));
        XFlush(dpy);
    });
}

void BringForward(unsigned long xid, unsigned long time) {
    WithDesktopConnection([&](Display* dpy) { Forward(dpy, xid, Timestamp(dpy, time)); });
}

void WatchProgramStarts() {
    LaunchedWindowsMayHaveAppeared();  // the windows there already are none of them
    vt::SetProgramStartWatch(vt::ProgramStartWatch{BeforeStart, AfterStart});
}

void LaunchedWindowsMayHaveAppeared() {
    struct Found {
        Window window;
        Launch launch;
    };
    std::vector<Found> found;
    WithDesktopConnection([&](Display* dpy) {
        std::vector<long> clients;
        ReadLongs(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST", clients, XA_WINDOW);
        Launches& l = L();
        std::set<Window> now(clients.begin(), clients.end());
        std::vector<Window> added;
        for (Window w : now) {
            if (l.looked && l.known.count(w) == 0)
                added.push_back(w);
        }
        l.known = std::move(now);
        l.looked = true;
        if (added.empty())
            return;
        std::lock_guard<std::mutex> lock(l.mu);
        for (Window w : added) {
            const pid_t pid = ProcessOf(dpy, w);
            if (pid <= 0)
                continue;
            auto it = std::find_if(l.pending.begin(), l.pending.end(),
                                   [&](const Launch& launch) { return StartedBy(pid, launch.pid); });
            if (it == l.pending.end())
                continue;
            found.push_back(Found{w, *it});
            l.pending.erase(it);
        }
        for (const Found& f : found)
            Forward(dpy, f.window, Timestamp(dpy, f.launch.time));
    });
    for (const Found& f : found) {
        if (f.launch.announced)
            Withdraw(f.launch.id);
    }
    HoldTheWorkspaces();
}

}  // namespace vt::render
