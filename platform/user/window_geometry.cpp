// Window geometry, show state, painting flags and relations.
#include <algorithm>

#include "platform/core/last_error.h"
#include "platform/user/internal.h"
#include "platform/user/message.h"
#include "platform/user/rect.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"

namespace vt::user {

namespace {
constexpr int kCaption = 23;
}  // namespace

// Computes the frame thickness around the client area for a style pair. A thick frame gives 4, a
// full caption or dialog frame gives 3, and a plain border gives 1. WS_EX_CLIENTEDGE adds 2, and a
// full caption adds kCaption to the top only. Example: WS_OVERLAPPEDWINDOW, which has a thick
// frame and a caption, yields {4, 27, 4, 4}; with a client edge it yields {6, 29, 6, 6}.
RECT FrameMargins(DWORD style, DWORD exstyle) {
    int edge = 0;
    if (style & WS_THICKFRAME) {
        edge = 4;
    } else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME)) {
        edge = 3;
    } else if (style & WS_BORDER) {
        edge = 1;
    }
    if (exstyle & WS_EX_CLIENTEDGE)
        edge += 2;
    int top = edge + ((style & WS_CAPTION) == WS_CAPTION ? kCaption : 0);
    return RECT{edge, top, edge, edge};
}

LONG Width(const RECT& r) {
    return r.right - r.left;
}
LONG Height(const RECT& r) {
    return r.bottom - r.top;
}

// Screen position of a window's client origin, registry lock held.
POINT ClientOriginLocked(const std::shared_ptr<Window>& w) {
    // rect is in the parent's client coordinates and client is relative to rect. Adding them gives
    // the origin within the parent's client area.
    POINT p{w->rect.left + w->client.left, w->rect.top + w->client.top};
    if (w->style & WS_CHILD) {
        // Recurses up the chain of child windows, adding each parent's client origin. Example:
        // parent at x 100 with client left 4, and child at x 10 with client left 2, gives a screen
        // x of 116. A child whose parent is not found here stays in the coordinates it has.
        if (auto parent = FindLocalLocked(w->parent)) {
            POINT po = ClientOriginLocked(parent);
            p.x += po.x;
            p.y += po.y;
        }
    }
    return p;
}

// Offsets the whole window rectangle, not its client, by the parent's client origin. A top-level
// window's rect is already in screen coordinates.
RECT ScreenRectLocked(const std::shared_ptr<Window>& w) {
    RECT r = w->rect;
    if ((w->style & WS_CHILD)) {
        if (auto parent = FindLocalLocked(w->parent)) {
            POINT po = ClientOriginLocked(parent);
            r.left += po.x;
            r.right += po.x;
            r.top += po.y;
            r.bottom += po.y;
        }
    }
    return r;
}

// Returns the z-ordered list a window sits in: its parent's children, or the registry's top-level
// list. The front of the list is the top (see GW_HWNDFIRST below). A child whose parent cannot be
// found falls back to the top-level list.
std::vector<HWND>& SiblingsLocked(const std::shared_ptr<Window>& w) {
    if (w->style & WS_CHILD) {
        if (auto parent = FindLocalLocked(w->parent))
            return parent->children;
    }
    return Reg().top_level;
}

void Unlink(std::vector<HWND>& list, HWND hwnd) {
    // Removes every occurrence of the handle. A handle that is absent leaves the list unchanged.
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
}

void NotifyQueue(const std::shared_ptr<Window>& w) {
    // Marks the window's queue as owing a paint and computes the wake-up while holding the queue
    // mutex. The wake-up is delivered only after that mutex is released.
    Wakeup wakeup;
    {
        vt::MutexLock lock(w->queue->mu);
        w->queue->paint_hint = true;
        wakeup = NoteArrival(w->queue);
    }
    wakeup.Deliver();
}

// Asks the procedure for the client area of `rect` (parent coordinates).
RECT ComputeClient(HWND hwnd, const RECT& rect) {
    // All three rectangles start as the proposed window rectangle, so a procedure that ignores
    // WM_NCCALCSIZE leaves a client equal to the whole window.
    NCCALCSIZE_PARAMS params{};
    params.rgrc[0] = rect;
    params.rgrc[1] = rect;
    params.rgrc[2] = rect;
    WINDOWPOS pos{hwnd, nullptr, rect.left, rect.top, Width(rect), Height(rect), 0};
    params.lppos = &pos;
    // Sends a message, so it must run without the registry lock. SetWindowPos calls it between its
    // two locked sections.
    SendMessageW(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    RECT c = params.rgrc[0];
    // Clamps the answer into the window and keeps left <= right and top <= bottom, so the client
    // never has a negative size. Example: rect {100,50,500,350} with an answer of {104,77,496,346}
    // becomes a client of {4,27,396,296}.
    c.left = std::clamp(c.left, rect.left, rect.right);
    c.right = std::clamp(c.right, c.left, rect.right);
    c.top = std::clamp(c.top, rect.top, rect.bottom);
    c.bottom = std::clamp(c.bottom, c.top, rect.bottom);
    return RECT{c.left - rect.left, c.top - rect.top, c.right - rect.left, c.bottom - rect.top};
}

void Reannounce(const std::shared_ptr<Window>& w) {
    // Reads the flag under the registry lock but calls Announce outside it. Windows never
    // announced, such as children and message-only windows, are skipped.
    bool announced;
    {
        vt::MutexLock lock(Reg().mu);
        announced = w->announced;
    }
    if (announced)
        Announce(w);
}

}  // namespace vt::user

using namespace vt::user;

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect)
        return FALSE;
    // The desktop handle has no record here. Its rectangle is the screen size at the origin.
    if (hwnd == GetDesktopWindow()) {
        SIZE s = vt::ScreenSize();
        *rect = RECT{0, 0, s.cx, s.cy};
        return TRUE;
    }
    auto read = [&](const auto& w) VT_REQUIRES(Reg().mu) { *rect = ScreenRectLocked(w); };
    return WithWindowLocked(hwnd, read) ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect)
        return FALSE;
    if (hwnd == GetDesktopWindow())
        return GetWindowRect(hwnd, rect);
    // The client is stored relative to the window, so only its size is reported, always with a 0,0
    // origin.
    auto read = [&](const auto& w) VT_REQUIRES(Reg().mu) {
        *rect = RECT{0, 0, Width(w->client), Height(w->client)};
    };
    return WithWindowLocked(hwnd, read) ? TRUE : FALSE;
}

namespace {
bool ClientOrigin(HWND hwnd, POINT* origin) {
    // A null handle or the desktop means screen coordinates, origin 0,0. This lets the conversions
    // below map to and from the screen.
    if (hwnd == nullptr || hwnd == GetDesktopWindow()) {
        *origin = POINT{0, 0};
        return true;
    }
    auto read = [&](const auto& w) VT_REQUIRES(Reg().mu) { *origin = ClientOriginLocked(w); };
    // Returns false for a handle not found locally, and the callers then fail without touching the
    // points.
    return WithWindowLocked(hwnd, read);
}
}  // namespace

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    POINT o;
    if (!point || !ClientOrigin(hwnd, &o))
        return FALSE;
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    POINT o;
    if (!point || !ClientOrigin(hwnd, &o))
        return FALSE;
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a, b;
    if (!ClientOrigin(from, &a) || !ClientOrigin(to, &b))
        return 0;
    // Example: from a client origin of (110,60) to (10,10) gives dx 100 and dy 50. Each point gets
    // +100,+50, and the return value packs dx in the low word and dy in the high word.
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELPARAM(dx, dy);
}

// The menu flag is ignored, so the margins depend only on the style pair. Example: client
// {0,0,640,480} with WS_OVERLAPPEDWINDOW becomes {-4,-27,644,484}.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD ex_style) {
    if (!rect)
        return FALSE;
    RECT m = FrameMargins(style, ex_style);
    rect->left -= m.left;
    rect->top -= m.top;
    rect->right += m.right;
    rect->bottom += m.bottom;
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    auto w = FindLocal(hwnd);
    if (!w) {
        // For another process's window only SWP_SHOWWINDOW has an effect: it is forwarded as a
        // show request with SW_SHOW, and every other change is dropped.
        if (IsRemoteHandle(hwnd) && (flags & SWP_SHOWWINDOW)) {
            return RemoteSend(hwnd, kShowFromOutside, SW_SHOW, 0, nullptr) ? TRUE : FALSE;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    WINDOWPOS pos{hwnd, insert_after, x, y, cx, cy, flags};
    if (!(flags & SWP_NOSENDCHANGING)) {
        // The procedure may rewrite pos during WM_WINDOWPOSCHANGING. From here on its fields,
        // including flags, are used instead of the arguments.
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    }
    flags = pos.flags;
    RECT old_rect, new_rect;
    bool shown = false, hidden = false, stacked = false;
    {
        vt::MutexLock lock(Reg().mu);
        // The message above may have destroyed the window, so its presence is checked again under
        // the lock.
        if (!FindLocalLocked(hwnd))
            return FALSE;
        old_rect = w->rect;
        new_rect = old_rect;
        if (!(flags & SWP_NOMOVE)) {
            new_rect.left = pos.x;
            new_rect.top = pos.y;
        }
        // A negative width or height is raised to 0. With SWP_NOSIZE the old size is kept and the
        // rectangle moves with its top-left corner.
        LONG width = (flags & SWP_NOSIZE) ? Width(old_rect) : std::max(0, pos.cx);
        LONG height = (flags & SWP_NOSIZE) ? Height(old_rect) : std::max(0, pos.cy);
        new_rect.right = new_rect.left + width;
        new_rect.bottom = new_rect.top + height;
        // Re-stacking first removes the window, then inserts it. HWND_BOTTOM puts it last, and a
        // sibling found in the list puts it just after that sibling. HWND_TOP, HWND_TOPMOST,
        // HWND_NOTOPMOST and any handle not among the siblings put it first.
        if (!(flags & SWP_NOZORDER)) {
            auto& siblings = SiblingsLocked(w);
            Unlink(siblings, hwnd);
            HWND after = pos.hwndInsertAfter;
            w->stacked_after = after;
            stacked = true;
            if (after == HWND_TOPMOST)
                w->exstyle |= WS_EX_TOPMOST;
            if (after == HWND_NOTOPMOST)
                w->exstyle &= ~WS_EX_TOPMOST;
            if (after == HWND_BOTTOM) {
                siblings.push_back(hwnd);
            } else {
                auto it = std::find(siblings.begin(), siblings.end(), after);
                if (it != siblings.end() && after != HWND_TOP) {
                    siblings.insert(it + 1, hwnd);
                } else {
                    siblings.insert(siblings.begin(), hwnd);
                }
            }
        }
        if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
            w->style |= WS_VISIBLE;
            shown = true;
        }
        if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
            w->style &= ~WS_VISIBLE;
            hidden = true;
        }
        w->rect = new_rect;
    }
    bool moved = new_rect.left != old_rect.left || new_rect.top != old_rect.top;
    bool sized = Width(new_rect) != Width(old_rect) || Height(new_rect) != Height(old_rect);
    // The client is asked for again only on a size change or SWP_FRAMECHANGED. A pure move keeps
    // the stored client, which is relative to the window anyway.
    if (sized || (flags & SWP_FRAMECHANGED)) {
        RECT client = ComputeClient(hwnd, new_rect);
        vt::MutexLock lock(Reg().mu);
        w->client = client;
    }
    pos.x = new_rect.left;
    pos.y = new_rect.top;
    pos.cx = Width(new_rect);
    pos.cy = Height(new_rect);
    // WM_WINDOWPOSCHANGED reports the final rectangle. It adds SWP_NOMOVE or SWP_NOSIZE when
    // nothing changed, so a call that only moved the window arrives with SWP_NOSIZE set.
    pos.flags = flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (shown || sized)
        InvalidateRect(hwnd, nullptr, TRUE);
    if (shown || hidden)
        Reannounce(w);
    // Showing a top-level window activates it, and activation gives it the focus; an observer
    // hears of the window shown once it is active (or not, with SWP_NOACTIVATE).
    bool top_level = false;
    {
        vt::MutexLock lock(Reg().mu);
        top_level = !(w->style & WS_CHILD) && !w->message_only;
    }
    if (shown && !(flags & SWP_NOACTIVATE) && top_level)
        SetActiveWindow(hwnd);
    // A change of z-order alone is reported only as kStacked. A call that both moves and re-stacks
    // reports both kChanged and kStacked, in that order.
    if (shown || hidden || moved || sized || (flags & SWP_FRAMECHANGED))
        ObserveWindow(hwnd, vt::WindowChange::kChanged);
    if (stacked)
        ObserveWindow(hwnd, vt::WindowChange::kStacked);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL ShowWindow(HWND hwnd, int command) {
    auto w = FindLocal(hwnd);
    if (!w) {
        // For another process's window the raw command is forwarded as a show request. Its result
        // only says whether the request got through.
        if (IsRemoteHandle(hwnd))
            return RemoteSend(hwnd, kShowFromOutside, static_cast<WPARAM>(command), 0, nullptr)
                       ? TRUE
                       : FALSE;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    DWORD style;
    RECT normal;
    {
        vt::MutexLock lock(Reg().mu);
        style = w->style;
        normal = w->normal;
    }
    bool was_visible = (style & WS_VISIBLE) != 0;
    bool iconic = (style & WS_MINIMIZE) != 0;
    bool zoomed = (style & WS_MAXIMIZE) != 0;
    UINT activate = 0;
    switch (command) {
        case SW_HIDE:
            // Hiding an already hidden window sends nothing and returns FALSE.
            if (!was_visible)
                return FALSE;
            SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE: {
            if (!was_visible)
                SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            {
                vt::MutexLock lock(Reg().mu);
                // The normal placement is saved only from a plain state. Going from maximised to
                // minimised keeps the placement from before the maximise, so a restore returns
                // there.
                if (!iconic && !zoomed)
                    w->normal = w->rect;
                // The style is set before SetWindowPos so that the WM_NCCALCSIZE sent for
                // SWP_FRAMECHANGED already sees WS_MINIMIZE.
                w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            }
            // A minimised window is parked off-screen at -32000,-32000 as a 160x28 box and is
            // never activated.
            SetWindowPos(hwnd, nullptr, -32000, -32000, 160, 28,
                         SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
            // This return value and the ones below report whether the window was visible before
            // the call, not whether the call succeeded.
            return was_visible ? TRUE : FALSE;
        }
        case SW_SHOWMAXIMIZED: {
            if (!was_visible)
                SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            RECT work = vt::WorkArea();
            // The maximised size is seeded with the work area. The procedure's WM_GETMINMAXINFO
            // answer decides the final position and size.
            MINMAXINFO mmi{};
            mmi.ptMaxPosition = POINT{work.left, work.top};
            mmi.ptMaxSize = POINT{Width(work), Height(work)};
            mmi.ptMaxTrackSize = mmi.ptMaxSize;
            SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
            {
                vt::MutexLock lock(Reg().mu);
                if (!iconic && !zoomed)
                    w->normal = w->rect;
                w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
            }
            SetWindowPos(hwnd, nullptr, mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxSize.x,
                         mmi.ptMaxSize.y, SWP_SHOWWINDOW | SWP_NOZORDER | SWP_FRAMECHANGED);
            return was_visible ? TRUE : FALSE;
        }
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            if (!was_visible)
                SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            if (iconic || zoomed) {
                {
                    vt::MutexLock lock(Reg().mu);
                    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
                }
                // Restoring uses the normal rectangle read at the start of the call. A window that
                // is neither minimised nor maximised is only shown, keeping its place.
                SetWindowPos(hwnd, nullptr, normal.left, normal.top, Width(normal), Height(normal),
                             SWP_SHOWWINDOW | SWP_NOZORDER | SWP_FRAMECHANGED);
            } else {
                SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                             SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
            }
            return was_visible ? TRUE : FALSE;
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA:
            // These commands differ from SW_SHOW only by not activating. Any command not listed
            // above is also treated as SW_SHOW.
            activate = SWP_NOACTIVATE;
            [[fallthrough]];
        case SW_SHOW:
        default:
            if (!was_visible)
                SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | activate);
            return was_visible ? TRUE : FALSE;
    }
}

BOOL IsWindowVisible(HWND hwnd) {
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w) {
        if (!IsRemoteHandle(hwnd))
            return FALSE;
        auto remote = ReadRemote(hwnd);
        // For another process's window only its own announced visibility is known, not that of any
        // ancestors.
        return remote && remote->visible ? TRUE : FALSE;
    }
    // A child counts as visible only when it and every ancestor up to the first non-child window
    // are visible. If a parent cannot be found, the walk ends and the window counts as visible.
    while (w) {
        if (!(w->style & WS_VISIBLE))
            return FALSE;
        if (!(w->style & WS_CHILD))
            return TRUE;
        w = FindLocalLocked(w->parent);
    }
    return TRUE;
}

namespace {
DWORD StyleOf(HWND hwnd) {
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    // An unknown handle yields 0, so IsIconic and IsZoomed return FALSE for it.
    return w ? w->style : 0;
}
}  // namespace

BOOL IsIconic(HWND hwnd) {
    return (StyleOf(hwnd) & WS_MINIMIZE) ? TRUE : FALSE;
}
BOOL IsZoomed(HWND hwnd) {
    return (StyleOf(hwnd) & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto w = FindLocal(hwnd);
    if (!w)
        return FALSE;
    bool was_disabled;
    {
        vt::MutexLock lock(Reg().mu);
        was_disabled = (w->style & WS_DISABLED) != 0;
        if (enable) {
            w->style &= ~WS_DISABLED;
        } else {
            w->style |= WS_DISABLED;
            // Disabling the focused window clears the recorded focus directly, without sending any
            // focus message.
            if (Reg().focus == hwnd)
                Reg().focus = nullptr;
        }
    }
    // WM_ENABLE is sent only when the state actually changes. Either way the result is the
    // previous disabled state, not success.
    if (was_disabled == !enable)
        return was_disabled ? TRUE : FALSE;
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto w = FindLocal(hwnd);
    return w && !(StyleOf(hwnd) & WS_DISABLED) ? TRUE : FALSE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
    auto w = FindLocal(hwnd);
    if (!w)
        return FALSE;
    {
        vt::MutexLock lock(Reg().mu);
        // whole is the client in client coordinates. When the client has no size, any rectangle is
        // accepted and the window still becomes invalid with an empty update.
        const RECT whole{0, 0, Width(w->client), Height(w->client)};
        RECT added = whole;
        // A rectangle outside a client that has a size has nothing to paint.
        if (rect != nullptr && !IsRectEmpty(&whole) && !IntersectRect(&added, rect, &whole))
            return TRUE;
        // Further invalidations grow the pending update to the union. Example: {0,0,10,10} then
        // {20,20,30,30} leaves {0,0,30,30}.
        if (w->invalid)
            UnionRect(&w->update, &w->update, &added);
        else
            w->update = added;
        w->invalid = true;
    }
    NotifyQueue(w);
    return TRUE;
}

// Validating a part leaves the window invalid unless the part holds all that was invalid.
BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    auto w = FindLocal(hwnd);
    if (!w)
        return FALSE;
    vt::MutexLock lock(Reg().mu);
    RECT covered{};
    // Example: with an update of {0,0,100,100}, validating {0,0,50,100} covers only part of it, so
    // the window stays invalid with its update unchanged. A null rectangle always validates
    // everything.
    if (rect == nullptr || (IntersectRect(&covered, &w->update, rect) &&
                            EqualRect(&covered, &w->update))) {
        w->invalid = false;
        w->update = RECT{};
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    auto w = FindLocal(hwnd);
    if (!w)
        return FALSE;
    vt::MutexLock lock(Reg().mu);
    if (rect) {
        const RECT whole{0, 0, Width(w->client), Height(w->client)};
        // An update that became empty (the window shrank) still asks for one paint.
        if (!w->invalid || !IntersectRect(rect, &w->update, &whole))
            *rect = w->invalid ? whole : RECT{0, 0, 0, 0};
    }
    return w->invalid ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    auto w = FindLocal(hwnd);
    if (!w)
        return FALSE;
    bool needs_paint;
    {
        vt::MutexLock lock(Reg().mu);
        // A hidden window keeps its invalid state and gets no WM_PAINT until it is shown.
        needs_paint = w->invalid && (w->style & WS_VISIBLE);
    }
    if (needs_paint) {
        // WM_PAINT is sent directly to the procedure, bypassing the queue. Validation afterwards
        // ends the invalid state even if the procedure never called BeginPaint.
        SendMessageW(hwnd, WM_PAINT, 0, 0);
        ValidateRect(hwnd, nullptr);
    }
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (paint) {
        *paint = PAINTSTRUCT{};
        // rcPaint receives the clipped update before everything is validated. Calling
        // GetUpdateRect after BeginPaint therefore reports nothing.
        GetUpdateRect(hwnd, &paint->rcPaint, FALSE);
    }
    ValidateRect(hwnd, nullptr);
    return nullptr;  // headless: no device context; the UI library paints through its renderer
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) {
    return TRUE;
}

HWND GetParent(HWND hwnd) {
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w)
        return nullptr;
    // A child reports its parent and a popup its owner. Any other top-level window reports null,
    // even if it has an owner.
    if (w->style & WS_CHILD)
        return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND SetParent(HWND child, HWND new_parent) {
    auto w = FindLocal(child);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    bool announce = false, unannounce = false;
    HWND old;
    {
        vt::MutexLock lock(Reg().mu);
        std::shared_ptr<Window> parent;
        // The new parent is checked before anything is unlinked, so a bad handle leaves the window
        // where it was.
        if (new_parent && new_parent != GetDesktopWindow()) {
            parent = FindLocalLocked(new_parent);
            if (!parent) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        // The previous parent is returned, or the desktop for a window that was top-level.
        old = (w->style & WS_CHILD) ? w->parent : GetDesktopWindow();
        Unlink(SiblingsLocked(w), child);
        if (parent) {
            w->parent = new_parent;
            w->style |= WS_CHILD;
            // A window that becomes a child goes to the top of its new parent's children and is
            // withdrawn from other processes.
            parent->children.insert(parent->children.begin(), child);
            unannounce = w->announced;
            w->announced = false;
        } else {
            w->parent = nullptr;
            w->style &= ~WS_CHILD;
            Reg().top_level.insert(Reg().top_level.begin(), child);
            // A window that becomes top-level goes first in the top-level list. It is announced
            // unless it is message-only or was announced already.
            announce = !w->announced && !w->message_only;
            w->announced = w->announced || announce;
        }
    }
    // Both calls run after the registry lock is released.
    if (unannounce)
        Unannounce(child);
    if (announce)
        Announce(w);
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w)
        return nullptr;
    // Any flag other than GA_PARENT climbs the parent chain to the top-level window. GA_ROOTOWNER
    // then also follows owners as far as they can be found locally.
    if (flags == GA_PARENT)
        return (w->style & WS_CHILD) ? w->parent : GetDesktopWindow();
    while ((w->style & WS_CHILD) && FindLocalLocked(w->parent))
        w = FindLocalLocked(w->parent);
    if (flags == GA_ROOTOWNER) {
        while (w->owner && FindLocalLocked(w->owner))
            w = FindLocalLocked(w->owner);
    }
    return w->hwnd;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w)
        return nullptr;
    // GW_CHILD gives the first child in z-order, and GW_OWNER the owner with no lookup. The other
    // relations search the window's own sibling list.
    if (relation == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER)
        return w->owner;
    auto& siblings = SiblingsLocked(w);
    auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (relation) {
        case GW_HWNDFIRST:
            return siblings.empty() ? nullptr : siblings.front();
        case GW_HWNDLAST:
            return siblings.empty() ? nullptr : siblings.back();
        case GW_HWNDNEXT:
            return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
        case GW_HWNDPREV:
            return (it == siblings.end() || it == siblings.begin()) ? nullptr : *(it - 1);
        default:
            return nullptr;
    }
}

HWND GetDesktopWindow() {
    // A fixed handle that the functions here compare against to recognise the desktop.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
}

BOOL IsChild(HWND parent, HWND hwnd) {
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    // Only the chain of child windows counts. The walk stops at the first top-level window, so an
    // owned popup is never a child of its owner.
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == parent)
            return TRUE;
        w = FindLocalLocked(w->parent);
    }
    return FALSE;
}

HWND GetLastActivePopup(HWND hwnd) {
    vt::MutexLock lock(Reg().mu);
    if (!FindLocalLocked(hwnd))
        return nullptr;
    HWND active = Reg().active;
    auto a = FindLocalLocked(active);
    // The active window wins if hwnd owns it directly and it is visible and enabled. Otherwise the
    // first such owned window in top-level z-order is used, and failing both, hwnd itself is
    // returned.
    if (a && a->owner == hwnd && (a->style & WS_VISIBLE) && !(a->style & WS_DISABLED))
        return active;
    for (HWND top : Reg().top_level) {
        auto t = FindLocalLocked(top);
        if (t && t->owner == hwnd && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED))
            return top;
    }
    return hwnd;
}
