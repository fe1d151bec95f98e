// Window creation and destruction, the default procedure, window longs and text.
#include "platform/user/window.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/core/last_error.h"
#include "platform/user/internal.h"
#include "platform/user/message.h"
#include "platform/user/screen.h"

namespace vt::user {
namespace {

// Windows error numbers, reported through SetLastError.
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
// Runs in a fixed order. It first marks the window destroying and drops it as focus, active,
// capture or foreground. It then notifies observers, sends WM_DESTROY, destroys the children
// depth-first and sends WM_NCDESTROY. Only after that does the record leave the registry and get
// released, so handlers of both messages can still find the window.
void DestroyTree(HWND hwnd) {
    auto window = FindLocal(hwnd);
    if (!window)
        return;
    HWND reactivate = nullptr;
    {
        vt::MutexLock lock(Reg().mu);
        window->destroying = true;
        if (Reg().focus == hwnd)
            Reg().focus = nullptr;
        if (Reg().active == hwnd) {
            // Activation falls back to the owner, which is activated again once the window is
            // gone (as a modal box closes: its owner gets the keys back).
            auto owner = FindLocalLocked(window->owner);
            // The owner is re-activated only if it shares this window's thread queue, is visible
            // and is not itself going away.
            if (owner && owner->queue == window->queue && (owner->style & WS_VISIBLE) &&
                !owner->destroying)
                reactivate = owner->hwnd;
            // When the owner qualifies, active is cleared now and SetActiveWindow runs after
            // removal. Otherwise the owner handle, possibly null, is stored directly with no call.
            Reg().active = reactivate ? nullptr : window->owner;
        }
        if (Reg().capture == hwnd)
            Reg().capture = nullptr;
        if (Reg().foreground == hwnd)
            Reg().foreground = nullptr;
    }
    ObserveWindow(hwnd, vt::WindowChange::kDestroyed);
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        vt::MutexLock lock(Reg().mu);
        // The list is copied under the lock because each recursive DestroyTree unlinks its child
        // from this very vector.
        children = window->children;
    }
    for (HWND child : children)
        DestroyTree(child);
    HRGN region = nullptr;
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    {
        vt::MutexLock lock(Reg().mu);
        Reg().windows.erase(reinterpret_cast<uintptr_t>(hwnd));
        // Bumping the generation voids every thread's cached GWLP_USERDATA read in GetLong, so a
        // stale value is never served for a reused handle.
        Reg().windows_generation.fetch_add(1, std::memory_order_release);
        Unlink(Reg().top_level, hwnd);
        if (auto parent = FindLocalLocked(window->parent))
            Unlink(parent->children, hwnd);
        region = window->region;
        window->region = nullptr;
    }
    // The region is freed after the mutex is released.
    FreeWindowRegion(region);
    ReleaseWindowState(window);
    // WM_DESTROY and WM_NCDESTROY handlers may already have destroyed the owner, so it is checked
    // again.
    if (reactivate && IsWindow(reactivate)) {
        SetActiveWindow(reactivate);
        ObserveWindow(reactivate, vt::WindowChange::kForeground);
    }
}

}  // namespace
}  // namespace vt::user

using namespace vt::user;

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    // The window belongs to the calling thread's queue; DestroyWindow later refuses any other
    // thread.
    auto queue = CurrentQueue();
    auto window = std::make_shared<Window>();
    std::wstring class_text;
    RECT created{};
    bool message_only = false;
    {
        vt::MutexLock lock(Reg().mu);
        auto cls = FindClassLocked(class_name);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // The message-only parent is dropped, and WS_CHILD is cleared so the parentless-child
        // check below does not reject the window.
        if (parent == HWND_MESSAGE) {
            window->message_only = true;
            parent = nullptr;
            style &= ~WS_CHILD;
        }
        std::shared_ptr<Window> parent_window;
        if (parent) {
            parent_window = FindLocalLocked(parent);
            if (!parent_window) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        if ((style & WS_CHILD) && !parent_window) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        // The handle packs the process id above a 24-bit counter. For pid 0x4D2 and next_index 7
        // it is 0x4D2000007; only the counter's low 24 bits are kept.
        uintptr_t value =
            (static_cast<uintptr_t>(getpid()) << 24) | (Reg().next_index++ & 0xFFFFFF);
        window->hwnd = reinterpret_cast<HWND>(value);
        window->queue = queue;
        window->thread_id = queue->thread_id;
        window->cls = cls;
        window->proc = cls->proc;
        // The window is stored hidden even if WS_VISIBLE was asked for; the ShowWindow calls at
        // the end show it after the creation messages.
        window->style = style & ~WS_VISIBLE;
        window->exstyle = ex_style;
        window->instance = instance;
        // Extra bytes start zeroed, and a negative class size gives none.
        window->extra.assign(static_cast<size_t>(std::max(0, cls->wnd_extra)), 0);
        class_text = cls->name;
        if (style & WS_CHILD) {
            window->parent = parent;
            window->id = reinterpret_cast<LONG_PTR>(menu);
            // A new child goes to the front of its parent's list, and a new top-level window goes
            // to the front of top_level.
            parent_window->children.insert(parent_window->children.begin(), window->hwnd);
        } else {
            // A top-level window's "parent" is its owner, which is always a top-level window.
            std::shared_ptr<Window> owner = parent_window;
            // The owner climbs from the given parent to its nearest non-child ancestor. Passing a
            // button inside dialog D therefore makes D the owner.
            while (owner && (owner->style & WS_CHILD))
                owner = FindLocalLocked(owner->parent);
            window->owner = owner ? owner->hwnd : nullptr;
            window->menu = menu;
            if (!window->message_only)
                Reg().top_level.insert(Reg().top_level.begin(), window->hwnd);
        }
        SIZE screen = vt::ScreenSize();
        bool overlapped = !(style & (WS_CHILD | WS_POPUP));
        // A default position becomes (0, 0), and the caller's y is overwritten too.
        if (x == CW_USEDEFAULT) {
            x = 0;
            y = 0;
        }
        if (width == CW_USEDEFAULT) {
            // Overlapped windows default to three quarters of the screen, e.g. 1440x810 on
            // 1920x1080. Popups and children default to 0x0.
            width = overlapped ? screen.cx * 3 / 4 : 0;
            height = overlapped ? screen.cy * 3 / 4 : 0;
        }
        // Negative sizes are clamped to zero.
        window->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
        window->normal = window->rect;
        window->client = RECT{0, 0, std::max(0, width), std::max(0, height)};
        Reg().windows[value] = window;
        Reg().windows_generation.fetch_add(1, std::memory_order_release);
        created = window->rect;
        message_only = window->message_only;
    }
    HWND hwnd = window->hwnd;
    std::wstring title = window_name ? window_name : L"";
    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = Width(created);
    cs.cy = Height(created);
    cs.x = created.left;
    cs.y = created.top;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = title.c_str();
    cs.lpszClass = class_text.c_str();
    cs.dwExStyle = ex_style;

    // Only top-level windows get WM_GETMINMAXINFO, seeded with the screen size, and it is sent
    // before WM_NCCREATE.
    if (!(style & WS_CHILD)) {
        MINMAXINFO mmi{};
        SIZE screen = vt::ScreenSize();
        mmi.ptMaxSize = POINT{screen.cx, screen.cy};
        mmi.ptMaxTrackSize = POINT{screen.cx, screen.cy};
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    }
    // Returning 0 from WM_NCCREATE aborts creation with WM_NCDESTROY but no WM_DESTROY.
    // DefWindowProcW stores the title at this step, so a procedure that does not pass it on leaves
    // the text empty.
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
        vt::MutexLock lock(Reg().mu);
        Reg().windows.erase(reinterpret_cast<uintptr_t>(hwnd));
        Reg().windows_generation.fetch_add(1, std::memory_order_release);
        Unlink(Reg().top_level, hwnd);
        if (auto p = FindLocalLocked(window->parent))
            Unlink(p->children, hwnd);
        return nullptr;
    }
    // The client rectangle is computed only after WM_NCCREATE has run.
    RECT client = ComputeClient(hwnd, created);
    {
        vt::MutexLock lock(Reg().mu);
        window->client = client;
    }
    // A -1 from WM_CREATE goes through DestroyWindow, which, unlike a WM_NCCREATE failure, sends
    // WM_DESTROY.
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // Message-only windows and children are never announced.
    bool top = !(style & WS_CHILD) && !message_only;
    if (top) {
        {
            vt::MutexLock lock(Reg().mu);
            window->announced = true;
        }
        Announce(window);
    }
    // WM_MOVE reports the client origin on screen. A window at (100, 50) with client offset (8,
    // 31) gets (108, 81).
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(client), Height(client)));
    RECT moved{};
    LONG_PTR id = 0;
    {
        vt::MutexLock lock(Reg().mu);
        // The rectangle is read again because the WM_CREATE or WM_SIZE handlers may have moved the
        // window.
        moved = window->rect;
        id = window->id;
    }
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(moved.left + client.left, moved.top + client.top));
    if ((style & WS_CHILD) && !(ex_style & WS_EX_NOPARENTNOTIFY)) {
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<int>(id)),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    // Any handler above may have destroyed the window, and then creation reports null.
    if (!IsWindow(hwnd))
        return nullptr;
    // Maximize wins over minimize, which wins over plain visibility.
    if (style & WS_MAXIMIZE) {
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    } else if (style & WS_MINIMIZE) {
        ShowWindow(hwnd, SW_SHOWMINIMIZED);
    } else if (style & WS_VISIBLE) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    auto window = FindLocal(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the thread whose queue owns the window may destroy it.
    if (window->queue != CurrentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    HWND parent = nullptr;
    bool notify_parent;
    LONG_PTR id = 0;
    {
        vt::MutexLock lock(Reg().mu);
        // A repeated call during destruction returns FALSE without setting an error.
        if (window->destroying)
            return FALSE;
        window->destroying = true;
        notify_parent = (window->style & WS_CHILD) && !(window->exstyle & WS_EX_NOPARENTNOTIFY);
        parent = window->parent;
        id = window->id;
    }
    if (notify_parent) {
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<int>(id)),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    // Owned windows go first, as on Windows.
    std::vector<HWND> owned;
    {
        vt::MutexLock lock(Reg().mu);
        // Owned windows are gathered under the lock and destroyed first; each recursive call does
        // the same for windows they own.
        for (auto& [key, w] : Reg().windows) {
            if (w->owner == hwnd && !w->destroying)
                owned.push_back(w->hwnd);
        }
        // The window is hidden before its owned windows and tree go, so it no longer counts as
        // visible while they are destroyed.
        window->style &= ~WS_VISIBLE;
    }
    for (HWND o : owned)
        DestroyWindow(o);
    DestroyTree(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    if (!hwnd)
        return FALSE;
    if (hwnd == GetDesktopWindow())
        return TRUE;
    if (FindLocal(hwnd))
        return TRUE;
    // Handles outside this process's registry count as windows only if ReadRemote still finds a
    // record for them.
    if (IsRemoteHandle(hwnd))
        return ReadRemote(hwnd).has_value() ? TRUE : FALSE;
    return FALSE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
            // A name that is a resource id is not text and is not stored.
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
                vt::MutexLock lock(Reg().mu);
                if (auto w = FindLocalLocked(hwnd))
                    w->text = cs->lpszName;
            }
            return TRUE;
        }
        case WM_NCCALCSIZE: {
            DWORD style = 0, exstyle = 0;
            {
                vt::MutexLock lock(Reg().mu);
                auto w = FindLocalLocked(hwnd);
                if (!w)
                    return 0;
                style = w->style;
                exstyle = w->exstyle;
            }
            // With wParam set, lParam is an NCCALCSIZE_PARAMS and its first rectangle is adjusted;
            // otherwise lParam is a bare RECT.
            RECT* r = wparam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0]
                             : reinterpret_cast<RECT*>(lparam);
            // A minimized window keeps its whole rectangle as client.
            if (r && !(style & WS_MINIMIZE)) {
                RECT m = FrameMargins(style, exstyle);
                r->left += m.left;
                r->top += m.top;
                r->right -= m.right;
                r->bottom -= m.bottom;
            }
            return 0;
        }
        case WM_NCHITTEST: {
            POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            vt::MutexLock lock(Reg().mu);
            auto w = FindLocalLocked(hwnd);
            if (!w)
                return HTNOWHERE;
            RECT wr = ScreenRectLocked(w);
            // Right and bottom are exclusive, so a point at x == wr.right is HTNOWHERE.
            if (p.x < wr.left || p.x >= wr.right || p.y < wr.top || p.y >= wr.bottom)
                return HTNOWHERE;
            POINT co = ClientOriginLocked(w);
            if (p.x >= co.x && p.x < co.x + Width(w->client) && p.y >= co.y &&
                p.y < co.y + Height(w->client)) {
                return HTCLIENT;
            }
            // A frame point above the client area is HTCAPTION only with both caption bits. Every
            // other frame point, including the sides and bottom, is HTBORDER.
            return p.y < co.y && (w->style & WS_CAPTION) == WS_CAPTION ? HTCAPTION : HTBORDER;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETTEXT: {
            auto* text = reinterpret_cast<LPCWSTR>(lparam);
            std::shared_ptr<Window> w;
            {
                vt::MutexLock lock(Reg().mu);
                w = FindLocalLocked(hwnd);
                if (!w)
                    return FALSE;
                // A null text clears the title.
                w->text = text ? text : L"";
            }
            Reannounce(w);
            ObserveWindow(hwnd, vt::WindowChange::kChanged);
            return TRUE;
        }
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<LPWSTR>(lparam);
            if (!buffer || wparam == 0)
                return 0;
            vt::MutexLock lock(Reg().mu);
            auto w = FindLocalLocked(hwnd);
            if (!w)
                return 0;
            // wParam is the buffer size including the NUL. With wParam 4 and text "Hello", "Hel"
            // is copied and 3 is returned.
            size_t n = std::min<size_t>(w->text.size(), wparam - 1);
            std::wmemcpy(buffer, w->text.data(), n);
            buffer[n] = L'\0';
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            vt::MutexLock lock(Reg().mu);
            auto w = FindLocalLocked(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_WINDOWPOSCHANGED: {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
            RECT client{}, rect{};
            DWORD style = 0;
            {
                vt::MutexLock lock(Reg().mu);
                auto w = FindLocalLocked(hwnd);
                if (!w || !pos)
                    return 0;
                client = w->client;
                rect = w->rect;
                style = w->style;
            }
            // WM_MOVE and WM_SIZE are built from the stored rectangles, not from the fields of
            // pos; only its flags are read.
            if (!(pos->flags & SWP_NOMOVE)) {
                SendMessageW(hwnd, WM_MOVE, 0,
                             MAKELPARAM(rect.left + client.left, rect.top + client.top));
            }
            if (!(pos->flags & SWP_NOSIZE)) {
                WPARAM kind = (style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                              : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                      : SIZE_RESTORED;
                SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(Width(client), Height(client)));
            }
            return 0;
        }
        case WM_SYSCOMMAND:
            switch (wparam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessageW(hwnd, WM_CLOSE, 0, 0);
                    break;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    break;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_MAXIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_SYSKEYDOWN:
            // Alt+F4 asks the window to close; Alt is bit 29 of lParam.
            if (wparam == VK_F4 && (lparam & (1 << 29)))
                PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_PAINT:
            // Validating the whole window stops WM_PAINT from coming again for the same area.
            ValidateRect(hwnd, nullptr);
            return 0;
        case WM_SETICON:
        case WM_GETICON: {
            // ICON_SMALL is 0, ICON_BIG 1.
            vt::MutexLock lock(Reg().mu);
            auto w = FindLocalLocked(hwnd);
            if (!w)
                return 0;
            // A wParam of 0 means the small icon and any other value the big one; WM_SETICON
            // returns the icon it replaced.
            HICON& slot = wparam == 0 ? w->icon_small : w->icon_big;
            HICON previous = slot;
            if (msg == WM_SETICON)
                slot = reinterpret_cast<HICON>(lparam);
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_ACTIVATE:
            // Activation moves focus to the window unless it is minimized.
            if (LOWORD(wparam) != WA_INACTIVE && !IsIconic(hwnd))
                SetFocus(hwnd);
            return 0;
        case WM_NCACTIVATE:
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_MOUSEACTIVATE:
            return 1;  // MA_ACTIVATE
        default:
            return 0;
    }
}

namespace {

bool LongIndexValid(const std::shared_ptr<Window>& w, int index, size_t size)
    VT_REQUIRES(Reg().mu) {
    // The whole value must fit in the extra bytes. With 16 extra bytes, an 8-byte read at 8 is
    // valid and one at 12 is not.
    return index >= 0 && static_cast<size_t>(index) + size <= w->extra.size();
}

LONG_PTR GetLong(HWND hwnd, int index, size_t size) {
    // A window procedure finds its object by the user data on every message: the value this
    // thread read last stands while no window came, went, or had its user data or procedure
    // set since (Registry::windows_generation).
    struct LastUserData {
        HWND hwnd = nullptr;
        LONG_PTR value = 0;
        uint64_t generation = ~uint64_t{0};
    };
    // The cache is per thread, so the unlocked fast path below never races with other readers of
    // the same cache.
    thread_local LastUserData last;
    const bool userData = index == GWLP_USERDATA;
    // This hit is served without the mutex; the acquire load pairs with the release increments
    // made on every change that could stale it.
    if (userData && last.hwnd == hwnd &&
        last.generation == Reg().windows_generation.load(std::memory_order_acquire))
        return last.value;
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (userData) {
        // A relaxed load is enough here because the mutex is held, and each shown increment also
        // happens under it.
        last = LastUserData{hwnd, w->user_data,
                            Reg().windows_generation.load(std::memory_order_relaxed)};
        return w->user_data;
    }
    switch (index) {
        case GWL_STYLE:
            // Through the LONG cast a style sign-extends, so WS_POPUP reads back negative from
            // GetWindowLongPtrW.
            return static_cast<LONG>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exstyle);
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_USERDATA:
            return w->user_data;
        case GWLP_ID:
            return w->id;
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT:
            // Reading GWLP_HWNDPARENT gives the owner, not the parent.
            return reinterpret_cast<LONG_PTR>(w->owner);
        default:
            break;
    }
    if (!LongIndexValid(w, index, size)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // The size picks a 4- or 8-byte slot; memcpy reads offsets that need not be aligned.
    if (size == sizeof(LONG)) {
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

LONG_PTR SetLong(HWND hwnd, int index, LONG_PTR value, size_t size) {
    // Neither style message is sent with the mutex held. A WM_STYLECHANGING handler may rewrite
    // ss.styleNew, and whatever it leaves is stored.
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        std::shared_ptr<Window> w = FindLocal(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        STYLESTRUCT ss{};
        {
            vt::MutexLock lock(Reg().mu);
            ss.styleOld = index == GWL_STYLE ? w->style : w->exstyle;
        }
        ss.styleNew = static_cast<DWORD>(value);
        SendMessageW(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&ss));
        bool visibility_changed = false;
        {
            vt::MutexLock lock(Reg().mu);
            if (index == GWL_STYLE) {
                // Only a flip of WS_VISIBLE, e.g. 0x10CF0000 to 0x00CF0000, makes the window be
                // re-announced.
                visibility_changed = ((w->style ^ ss.styleNew) & WS_VISIBLE) != 0;
                w->style = ss.styleNew;
            } else {
                w->exstyle = ss.styleNew;
            }
        }
        SendMessageW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&ss));
        if (visibility_changed)
            Reannounce(w);
        // The old style is returned as a LONG, so the top bit sign-extends as in GetLong.
        return static_cast<LONG>(ss.styleOld);
    }
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            // Only procedure and user-data changes bump the generation, which is all GetLong's
            // cache depends on.
            Reg().windows_generation.fetch_add(1, std::memory_order_release);
            return old;
        case GWLP_USERDATA:
            old = w->user_data;
            w->user_data = value;
            Reg().windows_generation.fetch_add(1, std::memory_order_release);
            return old;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            return old;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            return old;
        case GWLP_HWNDPARENT:
            old = reinterpret_cast<LONG_PTR>(w->owner);
            // Setting GWLP_HWNDPARENT replaces the owner; the parent and the child lists stay as
            // they are.
            w->owner = reinterpret_cast<HWND>(value);
            return old;
        default:
            break;
    }
    if (!LongIndexValid(w, index, size)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // The 4-byte form stores only the low 32 bits of value and returns the previous 4 bytes.
    if (size == sizeof(LONG)) {
        LONG prev;
        LONG v = static_cast<LONG>(value);
        std::memcpy(&prev, w->extra.data() + index, sizeof prev);
        std::memcpy(w->extra.data() + index, &v, sizeof v);
        return prev;
    }
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
}

}  // namespace

// Pointer-sized fields come back truncated to 32 bits through this form.
LONG GetWindowLongW(HWND hwnd, int index) {
    return static_cast<LONG>(GetLong(hwnd, index, sizeof(LONG)));
}
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetLong(hwnd, index, value, sizeof(LONG)));
}
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    return GetLong(hwnd, index, sizeof(LONG_PTR));
}
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    return SetLong(hwnd, index, value, sizeof(LONG_PTR));
}

namespace {
// Copies as much as fits with the terminating NUL; returns the characters copied.
int CopyText(const std::wstring& text, LPWSTR buffer, int max_count) {
    // The caller must pass max_count of at least 1. With max_count 1, only the NUL is written and
    // 0 is returned.
    size_t n = std::min<size_t>(text.size(), static_cast<size_t>(max_count - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}
}  // namespace

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count) {
    if (!buffer || max_count <= 0)
        return 0;
    // The buffer is emptied first so every failure path leaves an empty string.
    buffer[0] = L'\0';
    std::wstring text;
    if (auto w = FindLocal(hwnd)) {
        // Another thread's window answers from the record, like Windows does for
        // other processes, so a hung owner cannot block the caller.
        if (w->queue == CurrentQueue()) {
            // On the owning thread the text comes through WM_GETTEXT, so a window procedure can
            // supply its own answer.
            return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max_count),
                                                 reinterpret_cast<LPARAM>(buffer)));
        }
        vt::MutexLock lock(Reg().mu);
        text = w->text;
    } else if (auto remote = IsRemoteHandle(hwnd) ? ReadRemote(hwnd) : std::nullopt) {
        text = remote->title;
    } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyText(text, buffer, max_count);
}

int GetWindowTextLengthW(HWND hwnd) {
    // Here the stored text is read directly, with no message, even on the owning thread.
    if (auto w = FindLocal(hwnd)) {
        vt::MutexLock lock(Reg().mu);
        return static_cast<int>(w->text.size());
    }
    if (auto remote = IsRemoteHandle(hwnd) ? ReadRemote(hwnd) : std::nullopt) {
        return static_cast<int>(remote->title.size());
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    // Only this process's windows can be renamed; remote handles are refused.
    if (!FindLocal(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count) {
    if (!buffer || max_count <= 0)
        return 0;
    std::wstring name;
    if (auto w = FindLocal(hwnd)) {
        vt::MutexLock lock(Reg().mu);
        // The class name is copied under the lock, then copied to the buffer after it is released.
        name = w->cls->name;
    } else if (auto remote = IsRemoteHandle(hwnd) ? ReadRemote(hwnd) : std::nullopt) {
        name = remote->cls;
    } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyText(name, buffer, max_count);
}
