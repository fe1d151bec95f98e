#include "platform/render/display_host.h"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/debug_output.h"
#include "platform/core/environment.h"
#include "platform/core/sysinfo.h"
#include "platform/core/text.h"
#include "platform/render/cairo_renderer.h"
#include "platform/render/glib_loop.h"
#include "platform/render/message_box_window.h"
#include "platform/render/tray_icons.h"
#include "platform/render/x_desktop.h"
#include "platform/render/x_stacking.h"
#include "platform/user/window_observer.h"

namespace vt::render {
namespace {

using namespace DuiLib;

// Virtual keys the window layer does not name.
constexpr int kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkInsert = 0x2D,
              kVkF1 = 0x70, kVkProcessKey = 0xE5;

struct HostWindow {
    HWND hwnd = nullptr;
    GtkWidget* widget = nullptr;
    cairo_surface_t* backing = nullptr;
    int frames = 0;         // draws that reached the screen
    bool applying = false;  // our own move or resize, not the user's
    RECT placed{};          // the client rectangle on screen last given to GTK
    GtkWidget* layer = nullptr;  // embedded views (DisplayEmbedLayer), over the client area
};

struct Host {
    std::mutex mu;  // guards `owner` and `started` for other threads
    std::atomic<bool> started{false};
    bool failed = false;                  // no display could be opened: not tried again
    DWORD owner = 0;                      // the thread GTK runs on
    std::map<HWND, HostWindow*> windows;  // GTK thread only
    // Work waiting for the shown windows' first frames (AfterFirstFrames); GTK thread only.
    std::vector<std::function<void()>> afterFirstFrames;
    guint afterFirstFramesBound = 0;  // the source that runs it at the latest
};

Host& H() {
    static Host* host = new Host;  // lives to the end: GTK callbacks may come late
    return *host;
}

HostWindow* Find(HWND hwnd) {
    auto it = H().windows.find(hwnd);
    return it == H().windows.end() ? nullptr : it->second;
}

RECT ClientOnScreen(HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

// A shown window whose first frame has not reached the screen yet (a minimised one gets none).
bool AwaitsFirstFrame() {
    for (const auto& [hwnd, host] : H().windows) {
        if (host->frames == 0 && gtk_widget_get_visible(host->widget) && !IsIconic(hwnd))
            return true;
    }
    return false;
}

gboolean RunAfterFirstFrames(gpointer all) {
    Host& h = H();
    if (all == nullptr && AwaitsFirstFrame())
        return G_SOURCE_REMOVE;  // another window still waits; its frame or the bound runs it
    if (h.afterFirstFramesBound != 0) {
        g_source_remove(h.afterFirstFramesBound);
        h.afterFirstFramesBound = 0;
    }
    std::vector<std::function<void()>> work = std::move(h.afterFirstFrames);
    h.afterFirstFrames.clear();
    for (auto& w : work)
        w();
    return G_SOURCE_REMOVE;
}

// After a first frame, a hidden or a closed window: the waiting work runs once the loop is
// idle (not inside GTK's draw), if no other window still waits.
void FirstFramesMayBeDone() {
    if (!H().afterFirstFrames.empty())
        g_idle_add(RunAfterFirstFrames, nullptr);
}

void Destroy(HWND hwnd) {
    HostWindow* host = Find(hwnd);
    if (!host)
        return;
    H().windows.erase(hwnd);
    MapTopLevel(hwnd, 0);
    g_object_set_data(G_OBJECT(host->widget), "vt-host", nullptr);
    gtk_widget_destroy(host->widget);
    // Sent now rather than with the next frame: the server and the window manager take the
    // window off while this thread paints what it uncovers.
    gdk_display_flush(gdk_display_get_default());
    if (host->backing)
        cairo_surface_destroy(host->backing);
    delete host;
    FirstFramesMayBeDone();
}

HostWindow* FromWidget(GtkWidget* widget) {
    return static_cast<HostWindow*>(g_object_get_data(G_OBJECT(widget), "vt-host"));
}

// An input event that an embedded view (the page of a browser control) did not take bubbles up
// to the window: it is the view's, not the window's.
bool FromEmbeddedView(HostWindow* host, GdkEvent* event) {
    GtkWidget* source = gtk_get_event_widget(event);
    return host->layer && source && source != host->widget && source != host->layer;
}

// ---- input: X events become the window's messages -------------------------------------

int KeyOf(guint keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return static_cast<int>('A' + (keyval - GDK_KEY_a));
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return static_cast<int>('A' + (keyval - GDK_KEY_A));
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return static_cast<int>('0' + (keyval - GDK_KEY_0));
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return kVkF1 + static_cast<int>(keyval - GDK_KEY_F1);
    switch (keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            return VK_RETURN;
        case GDK_KEY_BackSpace:
            return VK_BACK;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            return VK_TAB;
        case GDK_KEY_Escape:
            return VK_ESCAPE;
        case GDK_KEY_space:
            return VK_SPACE;
        case GDK_KEY_Left:
            return VK_LEFT;
        case GDK_KEY_Right:
            return VK_RIGHT;
        case GDK_KEY_Up:
            return VK_UP;
        case GDK_KEY_Down:
            return VK_DOWN;
        case GDK_KEY_Delete:
            return VK_DELETE;
        case GDK_KEY_Home:
            return kVkHome;
        case GDK_KEY_End:
            return kVkEnd;
        case GDK_KEY_Page_Up:
            return kVkPrior;
        case GDK_KEY_Page_Down:
            return kVkNext;
        case GDK_KEY_Insert:
            return kVkInsert;
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R:
            return VK_SHIFT;
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
            return VK_CONTROL;
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
            return VK_MENU;
        default:
            return 0;
    }
}

gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer) {
    HostWindow* host = FromWidget(widget);
    if (!host)
        return FALSE;
    if (event->type == GDK_KEY_PRESS)
        NoteUserTime(event->time);
    if (!IsWindowEnabled(host->hwnd))
        return TRUE;  // a disabled window (the owner of a modal box) takes no input
    if (host->layer && gtk_window_get_focus(GTK_WINDOW(widget)))
        return FALSE;  // an embedded view has the keyboard focus: GTK hands it the key
    const bool down = event->type == GDK_KEY_PRESS;
    const int vk = KeyOf(event->keyval);
    const gunichar ch = gdk_keyval_to_unicode(event->keyval);
    const bool modified = (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0;
    // A printable character goes as the character itself, its key press as
    // the "processed" key (as an input method delivers it), so that the
    // message loop's TranslateMessage does not make it a second time and the
    // characters keep their order.
    const bool printable = ch >= 0x20 && ch != 0x7F && !modified;
    if (down && printable) {
        vt::PostKey(host->hwnd, WM_KEYDOWN, kVkProcessKey);
        PostMessageW(host->hwnd, WM_CHAR, static_cast<WPARAM>(ch), 1);
        return TRUE;
    }
    if (vk == 0)
        return FALSE;
    const bool alt = (event->state & GDK_MOD1_MASK) != 0 || vk == VK_MENU;
    const UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    vt::PostKey(host->hwnd, msg, vk);
    return TRUE;
}

LRESULT HitTest(HostWindow* host, double xRoot, double yRoot) {
    return SendMessageW(host->hwnd, WM_NCHITTEST, 0,
                        MAKELPARAM(static_cast<int>(xRoot), static_cast<int>(yRoot)));
}

bool EdgeOf(LRESULT hit, GdkWindowEdge& edge) {
    switch (hit) {
        case HTLEFT:
            edge = GDK_WINDOW_EDGE_WEST;
            return true;
        case HTRIGHT:
            edge = GDK_WINDOW_EDGE_EAST;
            return true;
        case HTTOP:
            edge = GDK_WINDOW_EDGE_NORTH;
            return true;
        case HTBOTTOM:
            edge = GDK_WINDOW_EDGE_SOUTH;
            return true;
        case HTTOPLEFT:
            edge = GDK_WINDOW_EDGE_NORTH_WEST;
            return true;
        case HTTOPRIGHT:
            edge = GDK_WINDOW_EDGE_NORTH_EAST;
            return true;
        case HTBOTTOMLEFT:
            edge = GDK_WINDOW_EDGE_SOUTH_WEST;
            return true;
        case HTBOTTOMRIGHT:
            edge = GDK_WINDOW_EDGE_SOUTH_EAST;
            return true;
        default:
            return false;
    }
}

// The X window that shows `hwnd`, once it is on the screen; 0 otherwise.
unsigned long ShownXid(HWND hwnd) {
    HostWindow* host = Find(hwnd);
    if (!host || !gtk_widget_get_visible(host->widget))
        return 0;
    GdkWindow* window = gtk_widget_get_window(host->widget);
    return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

// The window a disabled window waits for: the shown window it owns that takes input (a modal
// one), or the window that one waits for in turn (a box over a modal window). Null when none.
HWND AwaitedWindow(HWND disabled) {
    for (int depth = 0; depth < 8; ++depth) {
        HWND owned = nullptr;
        for (const auto& [hwnd, host] : H().windows) {
            if (GetWindow(hwnd, GW_OWNER) != disabled || !IsWindowVisible(hwnd) || IsIconic(hwnd))
                continue;
            if (IsWindowEnabled(hwnd))
                return hwnd;
            owned = hwnd;
        }
        if (!owned)
            return nullptr;
        disabled = owned;
    }
    return nullptr;
}

// The user reached for a disabled window (a click, or the window manager gave it the keys): the
// window it waits for is shown again above it with the keys, wherever a window manager put it
// (iconified, on another workspace, hidden to show the desktop), so that nobody is left before a
// window that answers nothing.
void ShowAwaitedWindow(HWND disabled, unsigned long time) {
    const HWND awaited = AwaitedWindow(disabled);
    if (const unsigned long xid = awaited ? ShownXid(awaited) : 0)
        ShowAgain(xid, true, time);
}

gboolean OnButton(GtkWidget* widget, GdkEventButton* event, gpointer) {
    HostWindow* host = FromWidget(widget);
    if (!host || (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE))
        return FALSE;  // the double-click events come as a second press anyway
    if (event->type == GDK_BUTTON_PRESS)
        NoteUserTime(event->time);
    if (!IsWindowEnabled(host->hwnd)) {
        if (event->type == GDK_BUTTON_PRESS)
            ShowAwaitedWindow(host->hwnd, event->time);
        return TRUE;
    }
    if (FromEmbeddedView(host, reinterpret_cast<GdkEvent*>(event)))
        return FALSE;
    const bool down = event->type == GDK_BUTTON_PRESS;
    const POINT pt{static_cast<LONG>(event->x), static_cast<LONG>(event->y)};
    // A press on the window's own area takes the keyboard back from an embedded view.
    if (down && host->layer)
        gtk_window_set_focus(GTK_WINDOW(widget), nullptr);
    if (down && event->button == 1) {
        // The window's own hit test decides whether the press drags or sizes it.
        const LRESULT hit = HitTest(host, event->x_root, event->y_root);
        GdkWindowEdge edge;
        if (hit == HTCAPTION) {
            gtk_window_begin_move_drag(GTK_WINDOW(widget), 1, static_cast<int>(event->x_root),
                                       static_cast<int>(event->y_root), event->time);
            return TRUE;
        }
        if (EdgeOf(hit, edge)) {
            gtk_window_begin_resize_drag(GTK_WINDOW(widget), edge, 1,
                                         static_cast<int>(event->x_root),
                                         static_cast<int>(event->y_root), event->time);
            return TRUE;
        }
    }
    UINT msg = 0;
    switch (event->button) {
        case 1:
            msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            break;
        case 2:
            msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            break;
        case 3:
            msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            break;
        default:
            return FALSE;
    }
    vt::PostMouse(host->hwnd, msg, pt);
    return TRUE;
}

gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
    HostWindow* host = FromWidget(widget);
    if (!host || FromEmbeddedView(host, reinterpret_cast<GdkEvent*>(event)))
        return FALSE;
    vt::PostMouse(host->hwnd, WM_MOUSEMOVE,
                  POINT{static_cast<LONG>(event->x), static_cast<LONG>(event->y)});
    return TRUE;
}

gboolean OnLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer) {
    HostWindow* host = FromWidget(widget);
    if (!host || event->mode != GDK_CROSSING_NORMAL)
        return FALSE;
    PostMessageW(host->hwnd, WM_MOUSELEAVE, 0, 0);
    return FALSE;
}

gboolean OnScroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
    HostWindow* host = FromWidget(widget);
    if (!host || FromEmbeddedView(host, reinterpret_cast<GdkEvent*>(event)))
        return FALSE;
    int delta = 0;
    switch (event->direction) {
        case GDK_SCROLL_UP:
            delta = 120;
            break;
        case GDK_SCROLL_DOWN:
            delta = -120;
            break;
        case GDK_SCROLL_SMOOTH:
            delta = static_cast<int>(-event->delta_y * 120);
            break;
        default:
            return FALSE;
    }
    if (delta != 0) {
        vt::PostMouse(host->hwnd, WM_MOUSEWHEEL,
                      POINT{static_cast<LONG>(event->x), static_cast<LONG>(event->y)}, delta);
    }
    return TRUE;
}

gboolean OnDelete(GtkWidget* widget, GdkEvent*, gpointer) {
    HostWindow* host = FromWidget(widget);
    if (!host)
        return TRUE;
    // The window manager's close (its key binding, its window menu, its close button) reaches
    // the window as the user's own way to close it would: the close box of a window with a
    // caption and a system menu, which the window manager draws; for any other window, Alt+F4,
    // which a window that swallows system keys (a full-screen shell) never turns into a close.
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(host->hwnd, GWL_STYLE));
    if ((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU)) {
        PostMessageW(host->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        vt::PostKey(host->hwnd, WM_SYSKEYDOWN, VK_MENU);
        vt::PostKey(host->hwnd, WM_SYSKEYDOWN, VK_F4);
        vt::PostKey(host->hwnd, WM_SYSKEYUP, VK_F4);
        vt::PostKey(host->hwnd, WM_SYSKEYUP, VK_MENU);
    }
    return TRUE;
}

gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer) {
    HostWindow* host = FromWidget(widget);
    if (!host || host->applying || IsIconic(host->hwnd))
        return FALSE;
    const RECT now = ClientOnScreen(host->hwnd);
    const bool moved = event->x != now.left || event->y != now.top;
    const bool sized =
        event->width != now.right - now.left || event->height != now.bottom - now.top;
    if (!moved && !sized)
        return FALSE;
    // The user (or the window manager) moved or sized the window: the window
    // layer follows, keeping the frame around the client area.
    RECT frame{};
    GetWindowRect(host->hwnd, &frame);
    const int dx = event->x - now.left, dy = event->y - now.top;
    const int dw = event->width - (now.right - now.left),
              dh = event->height - (now.bottom - now.top);
    host->placed = RECT{event->x, event->y, event->x + event->width, event->y + event->height};
    host->applying = true;
    SetWindowPos(host->hwnd, nullptr, frame.left + dx, frame.top + dy,
                 frame.right - frame.left + dw, frame.bottom - frame.top + dh,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    host->applying = false;
    return FALSE;
}

gboolean OnFocus(GtkWidget* widget, GdkEventFocus* event, gpointer) {
    HostWindow* host = FromWidget(widget);
    if (host && event->in) {
        SetActiveWindow(host->hwnd);
        if (!IsWindowEnabled(host->hwnd))
            ShowAwaitedWindow(host->hwnd, 0);
    }
    return FALSE;
}

// The window manager hid a window that keeps its place in a process that shows a desk (the
// desk: iconified, or taken to another workspace with a window it owns): it is shown again at
// once, on every workspace, unless the program hid or minimised it itself.
void KeepTheDeskShown(HostWindow* host) {
    if (!ShowsDesk() || !IsWindowVisible(host->hwnd) || IsIconic(host->hwnd) ||
        !vt::KeepsItsPlace(host->hwnd))
        return;
    if (const unsigned long xid = ShownXid(host->hwnd)) {
        HoldTheWorkspaces();
        ShowAgain(xid, false);
    }
}

gboolean OnUnmap(GtkWidget* widget, GdkEvent*, gpointer) {
    if (HostWindow* host = FromWidget(widget))
        KeepTheDeskShown(host);
    return FALSE;
}

gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    HostWindow* host = FromWidget(widget);
    if (host && (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED))
        KeepTheDeskShown(host);
    return FALSE;
}

// Whether the window's pixels reach the screen with their alpha: an RGBA
// visual under a compositing manager.
bool ShowsAlpha(GtkWidget* widget) {
    return gdk_visual_get_depth(gtk_widget_get_visual(widget)) == 32 &&
           gdk_screen_is_composited(gtk_widget_get_screen(widget));
}

// The window's own background: its layout's background colour, opaque, or
// else the desktop theme's window background.
void PaintBackdrop(GtkWidget* widget, cairo_t* cr, HWND hwnd, int width, int height) {
    CPaintManagerUI* manager = CPaintManagerUI::FromWindow(hwnd);
    const CControlUI* root = manager ? manager->GetRoot() : nullptr;
    const DWORD color = root ? root->GetBkColor() : 0;
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if ((color >> 24) != 0) {
        cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                             (color & 0xFF) / 255.0);
        cairo_paint(cr);
        return;
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0, width, height);
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
    HostWindow* host = FromWidget(widget);
    if (!host)
        return FALSE;
    const RECT client = ClientOnScreen(host->hwnd);
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (!host->backing || cairo_image_surface_get_width(host->backing) != width ||
        cairo_image_surface_get_height(host->backing) != height) {
        // Nothing painted at this size yet: ask the window for a paint.
        InvalidateRect(host->hwnd, nullptr, FALSE);
    } else {
        if (ShowsAlpha(widget)) {
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        } else {
            // Without a compositor the X window cannot be see-through: what the
            // window leaves transparent shows its own background, never black.
            PaintBackdrop(widget, cr, host->hwnd, width, height);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        }
        cairo_set_source_surface(cr, host->backing, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        if (++host->frames == 1)
            FirstFramesMayBeDone();
    }
    // The window's paint replaces GTK's own, so its embedded views are drawn here, on top.
    if (host->layer)
        gtk_container_propagate_draw(GTK_CONTAINER(widget), host->layer, cr);
    return TRUE;
}

// ---- following the window layer ------------------------------------------------------------

HostWindow* Create(HWND hwnd) {
    auto* host = new HostWindow;
    host->hwnd = hwnd;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    host->widget = widget;
    g_object_set_data(G_OBJECT(widget), "vt-host", host);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto exstyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    // The UI library's windows draw their own caption.
    gtk_window_set_decorated(GTK_WINDOW(widget), (style & WS_CAPTION) == WS_CAPTION);
    gtk_window_set_resizable(GTK_WINDOW(widget), TRUE);
    gtk_widget_set_app_paintable(widget, TRUE);
    CPaintManagerUI* manager = CPaintManagerUI::FromWindow(hwnd);
    const bool wantsAlpha =
        (exstyle & WS_EX_LAYERED) ||
        (manager && (manager->IsBackgroundTransparent() || manager->GetRoundCorner().cx > 0));
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (wantsAlpha && gdk_screen_is_composited(screen)) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(widget, visual);
    }
    if (exstyle & WS_EX_TOPMOST)
        gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
    // An owned window stays above its owner (a modal box above the window it blocks).
    HostWindow* owner = Find(GetWindow(hwnd, GW_OWNER));
    if (owner)
        gtk_window_set_transient_for(GTK_WINDOW(widget), GTK_WINDOW(owner->widget));
    // A dialog of a desk (an owned window without a minimise box) is one to the window manager
    // too, which then offers no minimise or maximise for it (set once it is realised).
    const bool deskDialog = owner && ShowsDesk() && !(style & WS_MINIMIZEBOX);
    if (deskDialog)
        gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_DIALOG);
    if (exstyle & WS_EX_TOOLWINDOW)
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(widget), TRUE);
    PlaceBeforeMapping(hwnd, widget);
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                      GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                      GDK_KEY_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                      GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(widget, "draw", G_CALLBACK(OnDraw), nullptr);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButton), nullptr);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(OnButton), nullptr);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(OnMotion), nullptr);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(OnLeave), nullptr);
    g_signal_connect(widget, "scroll-event", G_CALLBACK(OnScroll), nullptr);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(OnKey), nullptr);
    g_signal_connect(widget, "key-release-event", G_CALLBACK(OnKey), nullptr);
    g_signal_connect(widget, "delete-event", G_CALLBACK(OnDelete), nullptr);
    g_signal_connect(widget, "configure-event", G_CALLBACK(OnConfigure), nullptr);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnFocus), nullptr);
    g_signal_connect(widget, "unmap-event", G_CALLBACK(OnUnmap), nullptr);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(OnWindowState), nullptr);
    gtk_widget_realize(widget);
    if (GdkWindow* window = gtk_widget_get_window(widget); window && GDK_IS_X11_WINDOW(window))
        MapTopLevel(hwnd, gdk_x11_window_get_xid(window));
    if (deskDialog) {
        if (GdkWindow* window = gtk_widget_get_window(widget))
            gdk_window_set_functions(window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE |
                                                                        GDK_FUNC_CLOSE));
    }
    H().windows[hwnd] = host;
    return host;
}

void Sync(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        Destroy(hwnd);
        return;
    }
    if (GetWindowThreadProcessId(hwnd, nullptr) != H().owner)
        return;  // GTK belongs to one thread; other threads' windows stay headless
    HostWindow* host = Find(hwnd);
    const bool visible = IsWindowVisible(hwnd) != FALSE;
    if (!host) {
        if (!visible)
            return;
        host = Create(hwnd);
    }
    GtkWindow* window = GTK_WINDOW(host->widget);
    wchar_t title[512] = {};
    GetWindowTextW(hwnd, title, 511);
    const std::string utf8 = vt::WideToUtf8String(title);
    if (std::strcmp(gtk_window_get_title(window) ? gtk_window_get_title(window) : "",
                    utf8.c_str()) != 0)
        gtk_window_set_title(window, utf8.c_str());
    if (!visible) {
        gtk_widget_hide(host->widget);
        gdk_display_flush(gdk_display_get_default());
        FirstFramesMayBeDone();
        return;
    }
    // The window manager's state is only asked to change where it differs: GDK restacks a
    // mapped window on top when it is asked to show it again, which a deiconify does.
    if (IsIconic(hwnd)) {
        gtk_widget_show(host->widget);
        gtk_window_iconify(window);
        FirstFramesMayBeDone();
        return;
    }
    gtk_window_deiconify(window);
    const RECT client = ClientOnScreen(hwnd);
    const bool same = std::memcmp(&client, &host->placed, sizeof(RECT)) == 0;
    if (!same && !host->applying) {
        host->applying = true;
        host->placed = client;
        gtk_window_move(window, client.left, client.top);
        gtk_window_resize(window, std::max(1, static_cast<int>(client.right - client.left)),
                          std::max(1, static_cast<int>(client.bottom - client.top)));
        host->applying = false;
    }
    if (IsZoomed(hwnd))
        gtk_window_maximize(window);
    else
        gtk_window_unmaximize(window);
    if (!gtk_widget_get_visible(host->widget)) {
        // A window shown without being activated (SWP_NOACTIVATE) takes no focus when it maps.
        gtk_window_set_focus_on_map(window, GetActiveWindow() == hwnd);
        gtk_widget_show(host->widget);
    }
}

void Apply(HWND hwnd, vt::WindowChange change) {
    Sync(hwnd);
    if (change != vt::WindowChange::kStacked && change != vt::WindowChange::kForeground)
        return;
    const unsigned long xid = ShownXid(hwnd);
    if (xid == 0)
        return;  // it is placed when it is shown
    if (change == vt::WindowChange::kForeground) {
        ActivateWindow(xid);
        return;
    }
    HostWindow* host = Find(hwnd);
    const auto exstyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    gtk_window_set_keep_above(GTK_WINDOW(host->widget), (exstyle & WS_EX_TOPMOST) != 0);
    const HWND after = vt::StackedAfter(hwnd);
    const bool placedAfter = after != HWND_TOP && after != HWND_BOTTOM && after != HWND_TOPMOST &&
                             after != HWND_NOTOPMOST;
    StackWindow(xid, hwnd, placedAfter ? ShownXid(after) : 0);
}

struct LaterChange {
    HWND hwnd;
    vt::WindowChange change;
};

gboolean ApplyLater(gpointer data) {
    auto* later = static_cast<LaterChange*>(data);
    Apply(later->hwnd, later->change);
    return G_SOURCE_REMOVE;
}

void Observe(HWND hwnd, vt::WindowChange change) {
    if (!H().started) {
        // GTK starts on the first thread that shows a window.
        if (change != vt::WindowChange::kChanged || !IsWindowVisible(hwnd) ||
            GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId() || !StartDisplay())
            return;
    }
    if (GetCurrentThreadId() == H().owner) {
        Apply(hwnd, change);
        return;
    }
    // Another thread changed the window: GTK hears of it on its own thread
    // (an idle source always runs in the loop that owns the context).
    GSource* later = g_idle_source_new();
    g_source_set_callback(later, ApplyLater, new LaterChange{hwnd, change},
                          [](gpointer data) { delete static_cast<LaterChange*>(data); });
    g_source_attach(later, g_main_context_default());
    g_source_unref(later);
}

const bool kObserving = [] {
    // Boxes ask for the display when they are shown.
    vt::SetMessageBoxPresenter(ShowMessageBoxWindow);
    InstallDesktopShell();
    if (DisplayWanted()) {
        vt::SetWindowObserver(Observe);
        InstallDesktopQueries();
    }
    return true;
}();

}  // namespace

bool DisplayWanted() {
    const char* setting = vt::EnvironmentValue("VT_REAL_WINDOWS");
    const char* display = vt::EnvironmentValue("DISPLAY");
    return setting && std::strcmp(setting, "1") == 0 && display && *display;
}

bool StartDisplay() {
    Host& host = H();
    std::lock_guard<std::mutex> lock(host.mu);
    if (host.started)
        return host.owner == GetCurrentThreadId();
    if (host.failed)
        return false;
    // The fonts' configuration loads on a thread of its own once the font map exists: made
    // first, it loads while GTK opens the display and reads its theme, rather than holding up
    // the first text the windows lay out.
    pango_cairo_font_map_get_default();
    if (!gtk_init_check(nullptr, nullptr)) {
        host.failed = true;
        OutputDebugStringW(L"render: no display can be opened; windows stay headless\n");
        return false;
    }
    host.owner = GetCurrentThreadId();
    vt::InstallGlibLoop(g_main_context_default());
    vt::SetWindowObserver(Observe);
    host.started = true;
    InstallDesktopQueries();
    WatchDesktop();
    WatchProgramStarts();
    return true;
}

bool DisplayStarted() {
    return H().started;
}

GtkWidget* DisplayEmbedLayer(HWND hwnd) {
    if (!H().started && !(DisplayWanted() && StartDisplay()))
        return nullptr;
    if (GetCurrentThreadId() != H().owner || !IsWindow(hwnd) ||
        GetWindowThreadProcessId(hwnd, nullptr) != H().owner ||
        (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD))
        return nullptr;
    // Real windows may have started just now: the window's real window shows what it is.
    Sync(hwnd);
    HostWindow* host = Find(hwnd);
    if (!host)
        host = Create(hwnd);  // hidden yet: shown with the window
    if (!host->layer) {
        // A layout: its children get the places and sizes they are given, and never size the
        // window. It selects no pointer or key input, so the window keeps hearing it.
        host->layer = gtk_layout_new(nullptr, nullptr);
        gtk_widget_set_app_paintable(host->layer, TRUE);
        gtk_container_add(GTK_CONTAINER(host->widget), host->layer);
        gtk_widget_show(host->layer);
    }
    return host->layer;
}

int DisplayFrames(HWND hwnd) {
    if (!H().started || GetCurrentThreadId() != H().owner)
        return -1;
    HostWindow* host = Find(hwnd);
    return host ? host->frames : -1;
}

void AfterFirstFrames(std::function<void()> work) {
    Host& h = H();
    if (h.afterFirstFrames.empty() && !AwaitsFirstFrame()) {
        work();
        return;
    }
    h.afterFirstFrames.push_back(std::move(work));
    if (h.afterFirstFramesBound == 0) {
        // A window that never draws (its program paints nothing) holds nothing up for long.
        h.afterFirstFramesBound = g_timeout_add(
            2000,
            [](gpointer) -> gboolean {
                H().afterFirstFramesBound = 0;
                RunAfterFirstFrames(GINT_TO_POINTER(1));
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }
}

void PaintOnDisplay(CPaintManagerUI& manager, HWND hwnd, const RECT& rcPaint) {
    if (!H().started || GetCurrentThreadId() != H().owner)
        return;
    HostWindow* host = Find(hwnd);
    if (!host)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    RECT area = rcPaint;
    if (!host->backing || cairo_image_surface_get_width(host->backing) != client.right ||
        cairo_image_surface_get_height(host->backing) != client.bottom) {
        if (host->backing)
            cairo_surface_destroy(host->backing);
        host->backing =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, client.right, client.bottom);
        // A new backing holds nothing yet: all of it is painted, whatever was invalidated.
        area = client;
    }
    if (area.right <= area.left || area.bottom <= area.top)
        area = client;
    cairo_t* cr = cairo_create(host->backing);
    cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    PaintTree(manager, cr, area);
    cairo_destroy(cr);
    const int opacity = manager.GetTransparent();
    gtk_widget_set_opacity(host->widget, opacity >= 255 ? 1.0 : opacity / 255.0);
    gtk_widget_queue_draw_area(host->widget, area.left, area.top, area.right - area.left,
                               area.bottom - area.top);
}

}  // namespace vt::render
