/*
 * Answers the window layer's desktop questions through a private Xlib connection opened lazily
 * once and guarded by one mutex: the primary monitor and work area, the pointer, idle time, the
 * top window at a point, activating another process's window, and whether a tray host exists.
 * Every query takes the mutex, gets the connection from Dpy, then asks X. MapTopLevel records
 * which X windows belong to this process, and TopLevelAt and OursWithin read that record. On GTK's
 * thread, WatchDesktop filters root property changes and screen signals and has the window layer
 * ask again.
 */
#include "platform/render/x_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/debug_output.h"
#include "platform/render/x_property.h"
#include "platform/render/x_stacking.h"
#include "platform/user/screen.h"

namespace vt::render {
namespace {

// Every field is guarded by mu. tried makes the open happen once, and a failed open is remembered,
// so later questions return false at once.
struct Connection {
    std::mutex mu;
    Display* dpy = nullptr;
    bool tried = false;
    bool randr = false;     // RandR 1.5: monitors and the primary one
    bool saver = false;     // the screen-saver extension: idle time
    // Written by MapTopLevel and read by OursWithin, both under mu.
    std::map<Window, HWND> ours;  // X windows of this process's top-level windows
};

Connection& C() {
    static auto* connection = new Connection;  // asked until the process ends
    return *connection;
}

// The handler that was installed before OnXError, captured once when the connection opens.
XErrorHandler g_previous_handler = nullptr;

// A window that vanished between two questions is no reason to end the
// process: errors on this connection are ignored, others go where they went.
int OnXError(Display* dpy, XErrorEvent* error) {
    // Xlib's error handler is process-wide, so it also sees errors from other connections such as
    // GDK's. Those go to the previous handler, and with none they are ignored.
    if (dpy == C().dpy)
        return 0;
    return g_previous_handler ? g_previous_handler(dpy, error) : 0;
}

// The open connection; C().mu held.
Display* Dpy() {
    Connection& c = C();
    if (c.tried)
        return c.dpy;
    c.tried = true;
    c.dpy = XOpenDisplay(nullptr);
    if (!c.dpy) {
        OutputDebugStringW(L"render: the display cannot be asked; the screen stays a model\n");
        return nullptr;
    }
    g_previous_handler = XSetErrorHandler(OnXError);
    int event = 0, error = 0, major = 0, minor = 0;
    // Needs RandR 1.5 or later: 1.6 and 2.0 pass, 1.4 fails.
    c.randr = XRRQueryExtension(c.dpy, &event, &error) && XRRQueryVersion(c.dpy, &major, &minor) &&
              (major > 1 || (major == 1 && minor >= 5));
    c.saver = XScreenSaverQueryExtension(c.dpy, &event, &error) != 0;
    return c.dpy;
}

}  // namespace

bool ReadLongs(Display* dpy, Window window, const char* name, std::vector<long>& out, Atom type) {
    // only_if_exists is True: an atom that was never interned cannot name a property, so the
    // function returns false without creating it.
    const Atom atom = XInternAtom(dpy, name, True);
    if (atom == None)
        return false;
    Atom found = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads up to 1024 32-bit items of the requested type, without deleting. A property of another
    // type returns no items, so count 0 makes it false.
    if (XGetWindowProperty(dpy, window, atom, 0, 1024, False, type, &found, &format, &count, &after,
                           &data) != Success ||
        !data)
        return false;
    const bool ok = format == 32 && count > 0;
    if (ok) {
        // Xlib hands format-32 data back as an array of long, whatever long's width.
        const auto* values = reinterpret_cast<const long*>(data);  // format 32 is long
        out.assign(values, values + count);
    }
    XFree(data);
    return ok;
}

namespace {

bool Screen(RECT& monitor, RECT& work) {
    Connection& c = C();
    std::lock_guard<std::mutex> lock(c.mu);
    Display* dpy = Dpy();
    if (!dpy)
        return false;
    const Window root = DefaultRootWindow(dpy);
    bool found = false;
    if (c.randr) {
        int count = 0;
        // True asks for active monitors only. The primary one is chosen, else the first.
        if (XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root, True, &count)) {
            int pick = 0;
            for (int i = 0; i < count; ++i) {
                if (monitors[i].primary) {
                    pick = i;
                    break;
                }
            }
            if (count > 0) {
                const XRRMonitorInfo& m = monitors[pick];
                monitor = RECT{m.x, m.y, m.x + m.width, m.y + m.height};
                found = m.width > 0 && m.height > 0;
            }
            XRRFreeMonitors(monitors);
        }
    }
    // Without RandR, or when the picked monitor has zero size, the root window's size is used at
    // origin 0,0.
    if (!found) {
        Window unused;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(dpy, root, &unused, &x, &y, &width, &height, &border, &depth))
            return false;
        monitor = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    }
    // The work area the window manager computed from the panels' struts, for
    // the current desktop; none without a window manager.
    work = monitor;
    std::vector<long> area, desktop;
    if (ReadLongs(dpy, root, "_NET_WORKAREA", area)) {
        // _NET_WORKAREA holds four longs per desktop: x, y, width, height. Eight values (two
        // desktops) with current desktop 1 use values 4..7. Desktop 3 would need index 15, which
        // is at least 8, so desktop 0 is used.
        size_t index = ReadLongs(dpy, root, "_NET_CURRENT_DESKTOP", desktop) ? desktop[0] : 0;
        if (index * 4 + 3 >= area.size())
            index = 0;
        if (area.size() >= 4) {
            // Converts x, y, width, height into edges.
            const RECT reserved{static_cast<LONG>(area[index * 4]),
                                static_cast<LONG>(area[index * 4 + 1]),
                                static_cast<LONG>(area[index * 4 + 0] + area[index * 4 + 2]),
                                static_cast<LONG>(area[index * 4 + 1] + area[index * 4 + 3])};
            // Intersects with the monitor. Monitor 0,0,1920,1080 and work area 0,32,1920,1048 give
            // 0,32,1920,1080. An empty intersection keeps the whole monitor.
            const RECT both{std::max(monitor.left, reserved.left),
                            std::max(monitor.top, reserved.top),
                            std::min(monitor.right, reserved.right),
                            std::min(monitor.bottom, reserved.bottom)};
            if (both.right > both.left && both.bottom > both.top)
                work = both;
        }
    }
    return true;
}

bool Pointer(POINT& at) {
    std::lock_guard<std::mutex> lock(C().mu);
    Display* dpy = Dpy();
    if (!dpy)
        return false;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return false;  // the pointer is on another screen
    // Coordinates relative to the root window.
    at = POINT{rx, ry};
    return true;
}

bool MovePointer(POINT at) {
    std::lock_guard<std::mutex> lock(C().mu);
    Display* dpy = Dpy();
    if (!dpy)
        return false;
    // A source of None moves the pointer to the absolute root position at.x, at.y.
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, at.x, at.y);
    // Requests are buffered, and nothing else may send on this connection soon, so the warp is
    // flushed now.
    XFlush(dpy);
    return true;
}

bool Idle(DWORD& idle_ms) {
    Connection& c = C();
    std::lock_guard<std::mutex> lock(c.mu);
    Display* dpy = Dpy();
    if (!dpy || !c.saver)
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return false;
    const bool ok = XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info) != 0;
    if (ok)
        idle_ms = static_cast<DWORD>(info->idle);
    XFree(info);
    return ok;
}

// The window of this process at or below `window` (a window manager's frame
// holds the program's window a level or two down); null when none.
HWND OursWithin(Display* dpy, Window window, int depth) {
    // The caller holds mu, since c.ours is read here. depth counts levels below `window`: 0 checks
    // only the window itself.
    Connection& c = C();
    if (auto it = c.ours.find(window); it != c.ours.end())
        return it->second;
    if (depth == 0)
        return nullptr;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
        return nullptr;
    HWND found = nullptr;
    // Depth first, stopping at the first child subtree that holds one of ours.
    for (unsigned i = 0; i < count && !found; ++i)
        found = OursWithin(dpy, children[i], depth - 1);
    if (children)
        XFree(children);
    return found;
}

bool TopLevelAt(POINT at, HWND& top) {
    std::lock_guard<std::mutex> lock(C().mu);
    Display* dpy = Dpy();
    if (!dpy)
        return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return false;
    // The result stays true even when nothing of this process lies under the point: top is then
    // null. False means only no connection or an unreadable tree.
    top = nullptr;
    // Children come bottom to top: the first shown one holding the point from
    // the end is what the user sees there.
    for (unsigned i = count; i-- > 0;) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(dpy, children[i], &attributes) ||
            attributes.map_state != IsViewable || attributes.c_class == InputOnly)
            continue;
        // x and y are the outer corner, and width and height exclude the border. For x = 100,
        // width 200, border 1, right is 302, so x = 301 is inside and 302 is not.
        const int right = attributes.x + attributes.width + 2 * attributes.border_width;
        const int bottom = attributes.y + attributes.height + 2 * attributes.border_width;
        if (at.x < attributes.x || at.y < attributes.y || at.x >= right || at.y >= bottom)
            continue;
        // Only the topmost window holding the point is examined. If it is not ours, top stays null
        // and lower windows are not tried. Depth 3 searches up to three levels below it.
        top = OursWithin(dpy, children[i], 3);
        break;
    }
    if (children)
        XFree(children);
    return true;
}

// Whether `window` belongs to process `pid`: as the window says (_NET_WM_PID), or, for programs
// that do not say (the Athena widget programs), as the X server knows its client's process.
bool OfProcess(Display* dpy, Window window, DWORD pid) {
    std::vector<long> pids;
    // The first value of _NET_WM_PID decides.
    if (ReadLongs(dpy, window, "_NET_WM_PID", pids))
        return static_cast<DWORD>(pids[0]) == pid;
    return XServerClientPid(dpy, window) == static_cast<pid_t>(pid);
}

// The window manager's clients (mapping order; a minimized one among them), or without one
// the root's shown children (bottom to top): a program's hidden helper windows are no choice.
std::vector<Window> Candidates(Display* dpy, Window root) {
    std::vector<long> clients;
    // Read as XA_WINDOW, and each long converts to a Window.
    if (ReadLongs(dpy, root, "_NET_CLIENT_LIST", clients, XA_WINDOW))
        return std::vector<Window>(clients.begin(), clients.end());
    std::vector<Window> out;
    Window unused = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &unused, &unused, &children, &count))
        return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(dpy, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            out.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return out;
}

bool ActivateWindowOf(DWORD pid) {
    Window found = 0;
    {
        std::lock_guard<std::mutex> lock(C().mu);
        Display* dpy = Dpy();
        if (!dpy)
            return false;
        for (Window window : Candidates(dpy, DefaultRootWindow(dpy))) {
            XWindowAttributes attributes{};
            // Every candidate is checked, and a later match replaces an earlier one.
            if (OfProcess(dpy, window, pid) && XGetWindowAttributes(dpy, window, &attributes) &&
                attributes.c_class == InputOutput)
                found = window;  // the latest mapped of the process
        }
    }
    if (!found)
        return false;
    // As a pager asks it, which also restores a minimized window; raised as well, since a
    // window that takes no keyboard focus is not raised by its activation.
    BringForward(found);
    return true;
}

GdkFilterReturn OnRootEvent(GdkXEvent* native, GdkEvent*, gpointer) {
    const auto* event = static_cast<XEvent*>(native);
    // Runs on GTK's thread as a filter on the root window, and compares atoms from GDK's display,
    // not this file's connection.
    if (event->type == PropertyNotify) {
        const Atom atom = event->xproperty.atom;
        GdkDisplay* display = gdk_display_get_default();
        const auto is = [&](const char* name) {
            return atom == gdk_x11_get_xatom_by_name_for_display(display, name);
        };
        // A _NET_CURRENT_DESKTOP change both refreshes the display here and, since it is not
        // _NET_CLIENT_LIST, reaches HoldTheWorkspaces below.
        if (is("_NET_WORKAREA") || is("_NET_CURRENT_DESKTOP"))
            vt::RefreshDisplay();
        if (is("_NET_CLIENT_LIST"))
            LaunchedWindowsMayHaveAppeared();
        else if (is("_NET_CURRENT_DESKTOP") || is("_NET_ACTIVE_WINDOW") ||
                 is("_NET_SHOWING_DESKTOP"))
            HoldTheWorkspaces();
    }
    // CONTINUE lets GDK process the event as well.
    return GDK_FILTER_CONTINUE;
}

void OnScreenChanged(GdkScreen*, gpointer) {
    vt::RefreshDisplay();
}

}  // namespace

void InstallDesktopQueries() {
    vt::DisplayQueries queries;
    queries.screen = Screen;
    queries.pointer = Pointer;
    queries.move_pointer = MovePointer;
    queries.idle = Idle;
    queries.top_level_at = TopLevelAt;
    queries.activate_process_window = ActivateWindowOf;
    vt::SetDisplayQueries(std::move(queries));
}

void WatchDesktop() {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen)
        return;
    g_signal_connect(screen, "size-changed", G_CALLBACK(OnScreenChanged), nullptr);
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(OnScreenChanged), nullptr);
    GdkWindow* root = gdk_screen_get_root_window(screen);
    // Without PROPERTY_CHANGE_MASK, X sends no PropertyNotify for the root. The mask is ORed in to
    // keep the events GDK already asked for.
    gdk_window_set_events(root,
                          static_cast<GdkEventMask>(gdk_window_get_events(root) |
                                                    GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, OnRootEvent, nullptr);
    // A change between the first question and now is not missed.
    vt::RefreshDisplay();
}

void MapTopLevel(HWND hwnd, unsigned long xid) {
    Connection& c = C();
    std::lock_guard<std::mutex> lock(c.mu);
    // An hwnd keeps at most one X window: its old entries go before the new one is added. An xid
    // of 0 therefore only forgets.
    for (auto it = c.ours.begin(); it != c.ours.end();) {
        if (it->second == hwnd)
            it = c.ours.erase(it);
        else
            ++it;
    }
    if (xid != 0)
        c.ours[xid] = hwnd;
}

// `work` runs with the mutex held, so it must not call functions here that lock it, because
// std::mutex is not recursive.
bool WithDesktopConnection(const std::function<void(Display*)>& work) {
    std::lock_guard<std::mutex> lock(C().mu);
    Display* dpy = Dpy();
    if (!dpy)
        return false;
    work(dpy);
    return true;
}

// Takes no lock and uses the connection it is given (OfProcess calls it under the lock). Returns
// the first positive pid, or 0 when the server cannot tell.
pid_t XServerClientPid(Display* dpy, Window window) {
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(dpy, 1, &spec, &count, &ids) != Success)
        return 0;
    pid_t pid = 0;
    for (long i = 0; i < count && pid <= 0; ++i)
        pid = XResGetClientPid(&ids[i]);
    XResClientIdsDestroy(count, ids);
    return pid > 0 ? pid : 0;
}

bool TrayHostPresent() {
    std::lock_guard<std::mutex> lock(C().mu);
    Display* dpy = Dpy();
    if (!dpy)
        return false;
    // Screen 0 gives _NET_SYSTEM_TRAY_S0. A tray host owns that selection while it runs.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
    // False creates the atom if needed, so the owner query always has a valid atom.
    const Atom selection = XInternAtom(dpy, name.c_str(), False);
    return XGetSelectionOwner(dpy, selection) != None;
}

}  // namespace vt::render
