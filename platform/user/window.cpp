// Window creation and destruction, the default procedure, window longs, text,
// geometry, show state and relations.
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

constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr int kCaption = 23;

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
    POINT p{w->rect.left + w->client.left, w->rect.top + w->client.top};
    if (w->style & WS_CHILD) {
        if (auto parent = FindLocalLocked(w->parent)) {
            POINT po = ClientOriginLocked(parent);
            p.x += po.x;
            p.y += po.y;
        }
    }
    return p;
}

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

std::vector<HWND>& SiblingsLocked(const std::shared_ptr<Window>& w) {
    if (w->style & WS_CHILD) {
        if (auto parent = FindLocalLocked(w->parent))
            return parent->children;
    }
    return Reg().top_level;
}

void Unlink(std::vector<HWND>& list, HWND hwnd) {
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
}

void NotifyQueue(const std::shared_ptr<Window>& w) {
    {
        std::lock_guard<std::mutex> lock(w->queue->mu);
        w->queue->paint_hint = true;
    }
    w->queue->cv.notify_all();
}

// Asks the procedure for the client area of `rect` (parent coordinates).
RECT ComputeClient(HWND hwnd, const RECT& rect) {
    NCCALCSIZE_PARAMS params{};
    params.rgrc[0] = rect;
    params.rgrc[1] = rect;
    params.rgrc[2] = rect;
    WINDOWPOS pos{hwnd, nullptr, rect.left, rect.top, Width(rect), Height(rect), 0};
    params.lppos = &pos;
    SendMessageW(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    RECT c = params.rgrc[0];
    c.left = std::clamp(c.left, rect.left, rect.right);
    c.right = std::clamp(c.right, c.left, rect.right);
    c.top = std::clamp(c.top, rect.top, rect.bottom);
    c.bottom = std::clamp(c.bottom, c.top, rect.bottom);
    return RECT{c.left - rect.left, c.top - rect.top, c.right - rect.left, c.bottom - rect.top};
}

void Reannounce(const std::shared_ptr<Window>& w) {
    bool announced;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        announced = w->announced;
    }
    if (announced)
        Announce(w);
}

void DestroyTree(HWND hwnd) {
    auto window = FindLocal(hwnd);
    if (!window)
        return;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        window->destroying = true;
        auto& reg = Reg();
        if (reg.focus == hwnd)
            reg.focus = nullptr;
        if (reg.active == hwnd)
            reg.active = window->owner;  // activation falls back to the owner
        if (reg.capture == hwnd)
            reg.capture = nullptr;
        if (reg.foreground == hwnd)
            reg.foreground = nullptr;
    }
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        children = window->children;
    }
    for (HWND child : children)
        DestroyTree(child);
    HRGN region = nullptr;
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        Reg().windows.erase(reinterpret_cast<uintptr_t>(hwnd));
        Unlink(Reg().top_level, hwnd);
        if (auto parent = FindLocalLocked(window->parent))
            Unlink(parent->children, hwnd);
        region = window->region;
        window->region = nullptr;
    }
    if (region)
        DeleteObject(region);
    ReleaseWindowState(window);
}

}  // namespace
}  // namespace vt::user

using namespace vt::user;

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    auto queue = CurrentQueue();
    auto window = std::make_shared<Window>();
    std::wstring class_text;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        auto cls = FindClassLocked(class_name);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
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
        auto& reg = Reg();
        uintptr_t value = (static_cast<uintptr_t>(getpid()) << 24) | (reg.next_index++ & 0xFFFFFF);
        window->hwnd = reinterpret_cast<HWND>(value);
        window->queue = queue;
        window->thread_id = queue->thread_id;
        window->cls = cls;
        window->proc = cls->proc;
        window->style = style & ~WS_VISIBLE;
        window->exstyle = ex_style;
        window->instance = instance;
        window->extra.assign(static_cast<size_t>(std::max(0, cls->wnd_extra)), 0);
        class_text = cls->name;
        if (style & WS_CHILD) {
            window->parent = parent;
            window->id = reinterpret_cast<LONG_PTR>(menu);
            parent_window->children.insert(parent_window->children.begin(), window->hwnd);
        } else {
            // A top-level window's "parent" is its owner, which is always a top-level window.
            std::shared_ptr<Window> owner = parent_window;
            while (owner && (owner->style & WS_CHILD))
                owner = FindLocalLocked(owner->parent);
            window->owner = owner ? owner->hwnd : nullptr;
            window->menu = menu;
            if (!window->message_only)
                reg.top_level.insert(reg.top_level.begin(), window->hwnd);
        }
        SIZE screen = vt::ScreenSize();
        bool overlapped = !(style & (WS_CHILD | WS_POPUP));
        if (x == CW_USEDEFAULT) {
            x = 0;
            y = 0;
        }
        if (width == CW_USEDEFAULT) {
            width = overlapped ? screen.cx * 3 / 4 : 0;
            height = overlapped ? screen.cy * 3 / 4 : 0;
        }
        window->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
        window->normal = window->rect;
        window->client = RECT{0, 0, std::max(0, width), std::max(0, height)};
        reg.windows[value] = window;
    }
    HWND hwnd = window->hwnd;
    std::wstring title = window_name ? window_name : L"";
    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = Width(window->rect);
    cs.cy = Height(window->rect);
    cs.x = window->rect.left;
    cs.y = window->rect.top;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = title.c_str();
    cs.lpszClass = class_text.c_str();
    cs.dwExStyle = ex_style;

    if (!(style & WS_CHILD)) {
        MINMAXINFO mmi{};
        SIZE screen = vt::ScreenSize();
        mmi.ptMaxSize = POINT{screen.cx, screen.cy};
        mmi.ptMaxTrackSize = POINT{screen.cx, screen.cy};
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    }
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
        std::lock_guard<std::mutex> lock(Reg().mu);
        Reg().windows.erase(reinterpret_cast<uintptr_t>(hwnd));
        Unlink(Reg().top_level, hwnd);
        if (auto p = FindLocalLocked(window->parent))
            Unlink(p->children, hwnd);
        return nullptr;
    }
    RECT client = ComputeClient(hwnd, window->rect);
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        window->client = client;
    }
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    bool top = !(style & WS_CHILD) && !window->message_only;
    if (top) {
        {
            std::lock_guard<std::mutex> lock(Reg().mu);
            window->announced = true;
        }
        Announce(window);
    }
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(client), Height(client)));
    SendMessageW(hwnd, WM_MOVE, 0,
                 MAKELPARAM(window->rect.left + client.left, window->rect.top + client.top));
    if ((style & WS_CHILD) && !(ex_style & WS_EX_NOPARENTNOTIFY)) {
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<int>(window->id)),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    if (!IsWindow(hwnd))
        return nullptr;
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
    if (window->queue != CurrentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    HWND parent = nullptr;
    bool notify_parent;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        if (window->destroying)
            return FALSE;
        window->destroying = true;
        notify_parent = (window->style & WS_CHILD) && !(window->exstyle & WS_EX_NOPARENTNOTIFY);
        parent = window->parent;
    }
    if (notify_parent) {
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<int>(window->id)),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    // Owned windows go first, as on Windows.
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        for (auto& [key, w] : Reg().windows) {
            if (w->owner == hwnd && !w->destroying)
                owned.push_back(w->hwnd);
        }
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
    if (IsRemoteHandle(hwnd))
        return ReadRemote(hwnd).has_value() ? TRUE : FALSE;
    return FALSE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
                std::lock_guard<std::mutex> lock(Reg().mu);
                if (auto w = FindLocalLocked(hwnd))
                    w->text = cs->lpszName;
            }
            return TRUE;
        }
        case WM_NCCALCSIZE: {
            DWORD style = 0, exstyle = 0;
            {
                std::lock_guard<std::mutex> lock(Reg().mu);
                auto w = FindLocalLocked(hwnd);
                if (!w)
                    return 0;
                style = w->style;
                exstyle = w->exstyle;
            }
            RECT* r = wparam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0]
                             : reinterpret_cast<RECT*>(lparam);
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
            std::lock_guard<std::mutex> lock(Reg().mu);
            auto w = FindLocalLocked(hwnd);
            if (!w)
                return HTNOWHERE;
            RECT wr = ScreenRectLocked(w);
            if (p.x < wr.left || p.x >= wr.right || p.y < wr.top || p.y >= wr.bottom)
                return HTNOWHERE;
            POINT co = ClientOriginLocked(w);
            if (p.x >= co.x && p.x < co.x + Width(w->client) && p.y >= co.y &&
                p.y < co.y + Height(w->client)) {
                return HTCLIENT;
            }
            return p.y < co.y && (w->style & WS_CAPTION) == WS_CAPTION ? HTCAPTION : HTBORDER;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETTEXT: {
            auto* text = reinterpret_cast<LPCWSTR>(lparam);
            std::shared_ptr<Window> w;
            {
                std::lock_guard<std::mutex> lock(Reg().mu);
                w = FindLocalLocked(hwnd);
                if (!w)
                    return FALSE;
                w->text = text ? text : L"";
            }
            Reannounce(w);
            return TRUE;
        }
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<LPWSTR>(lparam);
            if (!buffer || wparam == 0)
                return 0;
            std::lock_guard<std::mutex> lock(Reg().mu);
            auto w = FindLocalLocked(hwnd);
            if (!w)
                return 0;
            size_t n = std::min<size_t>(w->text.size(), wparam - 1);
            std::wmemcpy(buffer, w->text.data(), n);
            buffer[n] = L'\0';
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard<std::mutex> lock(Reg().mu);
            auto w = FindLocalLocked(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_WINDOWPOSCHANGED: {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
            RECT client{}, rect{};
            DWORD style = 0;
            {
                std::lock_guard<std::mutex> lock(Reg().mu);
                auto w = FindLocalLocked(hwnd);
                if (!w || !pos)
                    return 0;
                client = w->client;
                rect = w->rect;
                style = w->style;
            }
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
            ValidateRect(hwnd, nullptr);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_ACTIVATE:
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

bool LongIndexValid(const std::shared_ptr<Window>& w, int index, size_t size) {
    return index >= 0 && static_cast<size_t>(index) + size <= w->extra.size();
}

LONG_PTR GetLong(HWND hwnd, int index, size_t size) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWL_STYLE:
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
            return reinterpret_cast<LONG_PTR>(w->owner);
        default:
            break;
    }
    if (!LongIndexValid(w, index, size)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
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
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        std::shared_ptr<Window> w = FindLocal(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        STYLESTRUCT ss{};
        {
            std::lock_guard<std::mutex> lock(Reg().mu);
            ss.styleOld = index == GWL_STYLE ? w->style : w->exstyle;
        }
        ss.styleNew = static_cast<DWORD>(value);
        SendMessageW(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&ss));
        bool visibility_changed = false;
        {
            std::lock_guard<std::mutex> lock(Reg().mu);
            if (index == GWL_STYLE) {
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
        return static_cast<LONG>(ss.styleOld);
    }
    std::lock_guard<std::mutex> lock(Reg().mu);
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
            return old;
        case GWLP_USERDATA:
            old = w->user_data;
            w->user_data = value;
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
            w->owner = reinterpret_cast<HWND>(value);
            return old;
        default:
            break;
    }
    if (!LongIndexValid(w, index, size)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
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
    size_t n = std::min<size_t>(text.size(), static_cast<size_t>(max_count - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}
}  // namespace

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count) {
    if (!buffer || max_count <= 0)
        return 0;
    buffer[0] = L'\0';
    std::wstring text;
    if (auto w = FindLocal(hwnd)) {
        // Another thread's window answers from the record, like Windows does for
        // other processes, so a hung owner cannot block the caller.
        if (w->queue == CurrentQueue()) {
            return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max_count),
                                                 reinterpret_cast<LPARAM>(buffer)));
        }
        std::lock_guard<std::mutex> lock(Reg().mu);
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
    if (auto w = FindLocal(hwnd)) {
        std::lock_guard<std::mutex> lock(Reg().mu);
        return static_cast<int>(w->text.size());
    }
    if (auto remote = IsRemoteHandle(hwnd) ? ReadRemote(hwnd) : std::nullopt) {
        return static_cast<int>(remote->title.size());
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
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
        name = w->cls->name;
    } else if (auto remote = IsRemoteHandle(hwnd) ? ReadRemote(hwnd) : std::nullopt) {
        name = remote->cls;
    } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyText(name, buffer, max_count);
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect)
        return FALSE;
    if (hwnd == GetDesktopWindow()) {
        SIZE s = vt::ScreenSize();
        *rect = RECT{0, 0, s.cx, s.cy};
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = ScreenRectLocked(w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect)
        return FALSE;
    if (hwnd == GetDesktopWindow())
        return GetWindowRect(hwnd, rect);
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, Width(w->client), Height(w->client)};
    return TRUE;
}

namespace {
bool ClientOrigin(HWND hwnd, POINT* origin) {
    if (hwnd == nullptr || hwnd == GetDesktopWindow()) {
        *origin = POINT{0, 0};
        return true;
    }
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    *origin = ClientOriginLocked(w);
    return true;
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
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELPARAM(dx, dy);
}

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
        if (IsRemoteHandle(hwnd) && (flags & SWP_SHOWWINDOW)) {
            return RemoteSend(hwnd, kShowFromOutside, SW_SHOW, 0, nullptr) ? TRUE : FALSE;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    WINDOWPOS pos{hwnd, insert_after, x, y, cx, cy, flags};
    if (!(flags & SWP_NOSENDCHANGING)) {
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    }
    flags = pos.flags;
    RECT old_rect, new_rect;
    bool shown = false, hidden = false;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        if (!FindLocalLocked(hwnd))
            return FALSE;
        old_rect = w->rect;
        new_rect = old_rect;
        if (!(flags & SWP_NOMOVE)) {
            new_rect.left = pos.x;
            new_rect.top = pos.y;
        }
        LONG width = (flags & SWP_NOSIZE) ? Width(old_rect) : std::max(0, pos.cx);
        LONG height = (flags & SWP_NOSIZE) ? Height(old_rect) : std::max(0, pos.cy);
        new_rect.right = new_rect.left + width;
        new_rect.bottom = new_rect.top + height;
        if (!(flags & SWP_NOZORDER)) {
            auto& siblings = SiblingsLocked(w);
            Unlink(siblings, hwnd);
            HWND after = pos.hwndInsertAfter;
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
    if (sized || (flags & SWP_FRAMECHANGED)) {
        RECT client = ComputeClient(hwnd, new_rect);
        std::lock_guard<std::mutex> lock(Reg().mu);
        w->client = client;
    }
    pos.x = new_rect.left;
    pos.y = new_rect.top;
    pos.cx = Width(new_rect);
    pos.cy = Height(new_rect);
    pos.flags = flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (shown || sized)
        InvalidateRect(hwnd, nullptr, TRUE);
    if (shown || hidden)
        Reannounce(w);
    // Showing a top-level window activates it, and activation gives it the focus.
    if (shown && !(flags & SWP_NOACTIVATE) && !(w->style & WS_CHILD) && !w->message_only)
        SetActiveWindow(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL ShowWindow(HWND hwnd, int command) {
    auto w = FindLocal(hwnd);
    if (!w) {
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
        std::lock_guard<std::mutex> lock(Reg().mu);
        style = w->style;
        normal = w->normal;
    }
    bool was_visible = (style & WS_VISIBLE) != 0;
    bool iconic = (style & WS_MINIMIZE) != 0;
    bool zoomed = (style & WS_MAXIMIZE) != 0;
    UINT activate = 0;
    switch (command) {
        case SW_HIDE:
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
                std::lock_guard<std::mutex> lock(Reg().mu);
                if (!iconic && !zoomed)
                    w->normal = w->rect;
                w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            }
            SetWindowPos(hwnd, nullptr, -32000, -32000, 160, 28,
                         SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
            return was_visible ? TRUE : FALSE;
        }
        case SW_SHOWMAXIMIZED: {
            if (!was_visible)
                SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            RECT work = vt::WorkArea();
            MINMAXINFO mmi{};
            mmi.ptMaxPosition = POINT{work.left, work.top};
            mmi.ptMaxSize = POINT{Width(work), Height(work)};
            mmi.ptMaxTrackSize = mmi.ptMaxSize;
            SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
            {
                std::lock_guard<std::mutex> lock(Reg().mu);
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
                    std::lock_guard<std::mutex> lock(Reg().mu);
                    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
                }
                SetWindowPos(hwnd, nullptr, normal.left, normal.top, Width(normal), Height(normal),
                             SWP_SHOWWINDOW | SWP_NOZORDER | SWP_FRAMECHANGED);
            } else {
                SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                             SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
            }
            return was_visible ? TRUE : FALSE;
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA:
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
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w) {
        if (!IsRemoteHandle(hwnd))
            return FALSE;
        auto remote = ReadRemote(hwnd);
        return remote && remote->visible ? TRUE : FALSE;
    }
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
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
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
        std::lock_guard<std::mutex> lock(Reg().mu);
        was_disabled = (w->style & WS_DISABLED) != 0;
        if (enable) {
            w->style &= ~WS_DISABLED;
        } else {
            w->style |= WS_DISABLED;
            if (Reg().focus == hwnd)
                Reg().focus = nullptr;
        }
    }
    if (was_disabled == !enable)
        return was_disabled ? TRUE : FALSE;
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto w = FindLocal(hwnd);
    return w && !(StyleOf(hwnd) & WS_DISABLED) ? TRUE : FALSE;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    auto w = FindLocal(hwnd);
    if (!w)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        w->invalid = true;
    }
    NotifyQueue(w);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
    auto w = FindLocal(hwnd);
    if (!w)
        return FALSE;
    std::lock_guard<std::mutex> lock(Reg().mu);
    w->invalid = false;
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    auto w = FindLocal(hwnd);
    if (!w)
        return FALSE;
    std::lock_guard<std::mutex> lock(Reg().mu);
    if (rect)
        *rect = w->invalid ? RECT{0, 0, Width(w->client), Height(w->client)} : RECT{0, 0, 0, 0};
    return w->invalid ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    auto w = FindLocal(hwnd);
    if (!w)
        return FALSE;
    bool needs_paint;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        needs_paint = w->invalid && (w->style & WS_VISIBLE);
    }
    if (needs_paint) {
        SendMessageW(hwnd, WM_PAINT, 0, 0);
        ValidateRect(hwnd, nullptr);
    }
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (paint) {
        *paint = PAINTSTRUCT{};
        GetUpdateRect(hwnd, &paint->rcPaint, FALSE);
    }
    ValidateRect(hwnd, nullptr);
    return nullptr;  // headless: no device context; the UI library paints through its renderer
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) {
    return TRUE;
}

HWND GetParent(HWND hwnd) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w)
        return nullptr;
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
        std::lock_guard<std::mutex> lock(Reg().mu);
        std::shared_ptr<Window> parent;
        if (new_parent && new_parent != GetDesktopWindow()) {
            parent = FindLocalLocked(new_parent);
            if (!parent) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        old = (w->style & WS_CHILD) ? w->parent : GetDesktopWindow();
        Unlink(SiblingsLocked(w), child);
        if (parent) {
            w->parent = new_parent;
            w->style |= WS_CHILD;
            parent->children.insert(parent->children.begin(), child);
            unannounce = w->announced;
            w->announced = false;
        } else {
            w->parent = nullptr;
            w->style &= ~WS_CHILD;
            Reg().top_level.insert(Reg().top_level.begin(), child);
            announce = !w->announced && !w->message_only;
            w->announced = w->announced || announce;
        }
    }
    if (unannounce)
        Unannounce(child);
    if (announce)
        Announce(w);
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w)
        return nullptr;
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
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w)
        return nullptr;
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
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
}

BOOL IsChild(HWND parent, HWND hwnd) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == parent)
            return TRUE;
        w = FindLocalLocked(w->parent);
    }
    return FALSE;
}

HWND GetLastActivePopup(HWND hwnd) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    if (!FindLocalLocked(hwnd))
        return nullptr;
    HWND active = Reg().active;
    auto a = FindLocalLocked(active);
    if (a && a->owner == hwnd && (a->style & WS_VISIBLE) && !(a->style & WS_DISABLED))
        return active;
    for (HWND top : Reg().top_level) {
        auto t = FindLocalLocked(top);
        if (t && t->owner == hwnd && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED))
            return top;
    }
    return hwnd;
}
