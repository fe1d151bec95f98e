// Focus, activation and capture as recorded state; regions and icons as
// records; window search across this process and the announced windows of
// other processes.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/core/last_error.h"
#include "platform/user/internal.h"
#include "platform/user/message.h"
#include "platform/user/rect.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"

using namespace vt::user;

namespace {
// Focus and activation messages go only to windows of the calling thread: on
// Windows each thread keeps its own focus, and a thread that does not pump must
// not stall another that moves the focus.
bool OnThisThread(HWND hwnd) {
    // Null or unknown handles give false. Otherwise the window's queue must be the calling
    // thread's queue.
    auto w = hwnd ? FindLocal(hwnd) : nullptr;
    return w && w->queue == CurrentQueue();
}
}  // namespace

// Focus and activation are recorded under the lock, and the messages are sent after it is
// released, because procedures may call back in. A disabled window returns null and changes
// nothing. A null hwnd clears the focus but leaves the active window as it was. Asking again for
// the focused window sends nothing.
HWND SetFocus(HWND hwnd) {
    std::shared_ptr<Window> w;
    HWND previous;
    {
        vt::MutexLock lock(Reg().mu);
        previous = Reg().focus;
        if (hwnd) {
            w = FindLocalLocked(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            if (w->style & WS_DISABLED)
                return nullptr;
        }
        if (previous == hwnd)
            return previous;
        Reg().focus = hwnd;
        if (w) {
            auto root = w;
            // Walks up through WS_CHILD parents that are still registered. For example, an edit in
            // a panel in a dialog makes the dialog active.
            while ((root->style & WS_CHILD) && FindLocalLocked(root->parent))
                root = FindLocalLocked(root->parent);
            Reg().active = root->hwnd;
        }
    }
    // WM_KILLFOCUS goes to the old window before WM_SETFOCUS goes to the new one.
    if (OnThisThread(previous))
        SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (OnThisThread(hwnd))
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus() {
    vt::MutexLock lock(Reg().mu);
    return Reg().focus;
}

// An unknown handle returns null without setting an error. The old window is deactivated before
// the new one is activated.
HWND SetActiveWindow(HWND hwnd) {
    HWND previous;
    {
        vt::MutexLock lock(Reg().mu);
        if (!FindLocalLocked(hwnd))
            return nullptr;
        previous = Reg().active;
        if (previous == hwnd)
            return previous;
        Reg().active = hwnd;
    }
    if (OnThisThread(previous)) {
        SendMessageW(previous, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    }
    if (OnThisThread(hwnd)) {
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    }
    return previous;
}

HWND GetActiveWindow() {
    vt::MutexLock lock(Reg().mu);
    return Reg().active;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!FindLocal(hwnd)) {
        // A remote window is recorded as the foreground here, and the request is forwarded as
        // kForegroundFromOutside for its own process to carry out.
        if (IsRemoteHandle(hwnd)) {
            {
                vt::MutexLock lock(Reg().mu);
                Reg().foreground = hwnd;
            }
            return RemoteSend(hwnd, kForegroundFromOutside, 0, 0, nullptr) ? TRUE : FALSE;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The window is raised first. Then its root is recorded as the foreground, activated and
    // reported to the observer, so a click on a child reports the top-level window.
    BringWindowToTop(hwnd);
    HWND root = GetAncestor(hwnd, GA_ROOT);
    {
        vt::MutexLock lock(Reg().mu);
        Reg().foreground = root;
    }
    SetActiveWindow(root);
    ObserveWindow(root, vt::WindowChange::kForeground);
    return TRUE;
}

HWND GetForegroundWindow() {
    vt::MutexLock lock(Reg().mu);
    return Reg().foreground;
}

BOOL BringWindowToTop(HWND hwnd) {
    // A remote handle goes through SetForegroundWindow. Any other handle gets a move to the top
    // with position and size kept.
    if (!FindLocal(hwnd) && IsRemoteHandle(hwnd))
        return SetForegroundWindow(hwnd);
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND SetCapture(HWND hwnd) {
    vt::MutexLock lock(Reg().mu);
    HWND previous = Reg().capture;
    // An unknown handle leaves the capture as it was, but the previous capture is still returned.
    if (FindLocalLocked(hwnd))
        Reg().capture = hwnd;
    return previous;
}

BOOL ReleaseCapture() {
    HWND previous;
    {
        vt::MutexLock lock(Reg().mu);
        previous = Reg().capture;
        Reg().capture = nullptr;
    }
    // Always returns TRUE. WM_CAPTURECHANGED is sent only when the old capture window is on this
    // thread.
    if (OnThisThread(previous))
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    vt::MutexLock lock(Reg().mu);
    return Reg().capture;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT event) {
    // No pointer leaves a headless window by itself; tests send WM_MOUSELEAVE.
    return event && IsWindow(event->hwndTrack) ? TRUE : FALSE;
}

// ---- regions ----

// A region is a heap object. Until it is given to a window it is its maker's and
// sits in the table of free regions, which DeleteObject frees from; SetWindowRgn
// takes it out of the table and the window alone frees it, when it gets another
// region or is destroyed. So a region is freed once, and a sanitizer build sees a
// second free or a lost region.
struct HRGN__ {
    vt::RegionInfo info;
};

namespace {

struct Regions {
    // mu guards both the free-region set and the deleter used for handles that are not free
    // regions.
    std::mutex mu;
    std::set<HRGN> unowned;
    std::function<bool(HGDIOBJ)> deleter;
};

Regions& Rgn() {
    static Regions* r = new Regions();
    return *r;
}

HRGN NewRegion(const vt::RegionInfo& info) {
    // A new region starts in the free-region table, owned by its maker.
    HRGN region = new HRGN__{info};
    std::lock_guard<std::mutex> lock(Rgn().mu);
    Rgn().unowned.insert(region);
    return region;
}

// Takes a region out of the table of free regions for a window; false when it is
// not one (unknown, freed, or another window's).
bool AdoptRegion(HRGN region) {
    std::lock_guard<std::mutex> lock(Rgn().mu);
    // erase returns the number removed, so a region that is unknown, already freed or already
    // adopted gives false.
    return Rgn().unowned.erase(region) > 0;
}

}  // namespace

namespace vt::user {

void FreeWindowRegion(HRGN region) {
    delete region;
}

}  // namespace vt::user

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width_ellipse,
                        int height_ellipse) {
    // The rectangle and ellipse sizes are stored as given, with no normalisation.
    return NewRegion(vt::RegionInfo{RECT{left, top, right, bottom}, width_ellipse, height_ellipse});
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return NewRegion(vt::RegionInfo{RECT{left, top, right, bottom}, 0, 0});
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL) {
    auto w = FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    HRGN old;
    {
        vt::MutexLock lock(Reg().mu);
        // Setting the same region again returns 1 and changes nothing, so the region is neither
        // adopted twice nor freed.
        if (region == w->region)
            return 1;
        // A null region just removes and frees the old one. A region that cannot be adopted fails,
        // and the window keeps its old region.
        if (region && !AdoptRegion(region)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        old = w->region;
        w->region = region;
    }
    // The window owns its region from now on and frees the one it had.
    FreeWindowRegion(old);
    return 1;
}

// A free region is deleted here. Any other handle goes to the installed deleter, which is copied
// out and called without Rgn().mu held, so it may call back into this code.
BOOL DeleteObject(HGDIOBJ object) {
    if (!object)
        return FALSE;
    std::function<bool(HGDIOBJ)> deleter;
    {
        std::lock_guard<std::mutex> lock(Rgn().mu);
        auto it = Rgn().unowned.find(static_cast<HRGN>(object));
        if (it != Rgn().unowned.end()) {
            delete *it;
            Rgn().unowned.erase(it);
            return TRUE;
        }
        deleter = Rgn().deleter;
    }
    // A region a window holds is the window's: freeing it here fails, as with
    // any other handle this layer does not know.
    return deleter && deleter(object) ? TRUE : FALSE;
}

namespace vt {

RegionInfo WindowRegion(HWND hwnd) {
    // FindLocal takes and releases the registry lock, and the region is then read under a second
    // lock. A window with no region, or no window, gives an empty RegionInfo.
    if (auto w = user::FindLocal(hwnd)) {
        vt::MutexLock lock(user::Reg().mu);
        if (w->region)
            return w->region->info;
    }
    return RegionInfo{};
}

void SetRoundRegion(HWND hwnd, const RECT& rect, SIZE corner) {
    // The right and bottom edges are widened by one. For example, rect {0,0,200,100} becomes a
    // region of {0,0,201,101}.
    SetWindowRgn(hwnd,
                 CreateRoundRectRgn(rect.left, rect.top, rect.right + 1, rect.bottom + 1, corner.cx,
                                    corner.cy),
                 TRUE);
}

void RoundWindowCorners(HWND hwnd, SIZE corner) {
    // Corners of zero width and zero height, or a minimised window, leave the region untouched.
    if ((corner.cx == 0 && corner.cy == 0) || IsIconic(hwnd))
        return;
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    // The window rectangle is made window-relative. For example, (300,200)-(700,500) becomes
    // (0,0)-(400,300), and then a region of (0,0)-(401,301).
    OffsetRect(&rect, -rect.left, -rect.top);
    SetRoundRegion(hwnd, rect, corner);
}

void SetGdiObjectDeleter(std::function<bool(HGDIOBJ)> deleter) {
    std::lock_guard<std::mutex> lock(Rgn().mu);
    Rgn().deleter = std::move(deleter);
}

UINT IconResourceId(HICON icon) {
    auto value = reinterpret_cast<uintptr_t>(icon);
    // Only handles made by LoadIconW pass this test. The low 16 bits hold the id, so LoadIconW
    // with id 101 yields a handle that gives back 101. Any other handle gives 0.
    return (value & ~uintptr_t{0xFFFF}) == 0x7E0000 ? static_cast<UINT>(value & 0xFFFF) : 0;
}

namespace {
// Maps a resource id to a picture path. Setting an id again overwrites the path, and an unknown id
// reads back as an empty string.
struct IconPictures {
    std::mutex mu;
    std::map<UINT, std::wstring> paths;
};
IconPictures& Pictures() {
    static auto* pictures = new IconPictures;
    return *pictures;
}
}  // namespace

void SetIconPicture(UINT resource, const std::wstring& path) {
    std::lock_guard<std::mutex> lock(Pictures().mu);
    Pictures().paths[resource] = path;
}

std::wstring IconPicture(UINT resource) {
    std::lock_guard<std::mutex> lock(Pictures().mu);
    auto it = Pictures().paths.find(resource);
    return it == Pictures().paths.end() ? std::wstring() : it->second;
}

}  // namespace vt

// ---- icons and cursors: records of the resource id ----

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
    if (!name)
        return nullptr;
    // A string name gives id 0. Cursors use the same encoding, so an icon and a cursor with the
    // same id get equal handles.
    WORD id = IS_INTRESOURCE(name) ? static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)) : 0;
    return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x7E0000 | id));
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    return LoadIconW(instance, name);
}
// Nothing is freed, because the handle holds only a value.
BOOL DestroyIcon(HICON) {
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    // Only the last cursor is remembered. The previous one is returned.
    static std::atomic<HCURSOR> current{nullptr};
    return current.exchange(cursor);
}

// ---- search ----

namespace {

// A snapshot copied under the lock, so matching and callbacks run without holding it.
struct Candidate {
    HWND hwnd;
    std::wstring cls;
    std::wstring title;
};

// Top-level windows in z-order: this process first, then the others'.
std::vector<Candidate> TopLevelCandidates(bool include_remote) {
    // Windows being destroyed are skipped. Remote windows follow all local ones.
    std::vector<Candidate> out;
    {
        vt::MutexLock lock(Reg().mu);
        for (HWND h : Reg().top_level) {
            auto w = FindLocalLocked(h);
            if (w && !w->destroying)
                out.push_back({h, w->cls->name, w->text});
        }
    }
    if (include_remote) {
        for (auto& r : ListRemote())
            out.push_back({r.hwnd, r.cls, r.title});
    }
    return out;
}

// An atom is resolved in this process's class table and then compared by name, so a remote window
// matches when its class name equals that local class's name. This takes Reg().mu itself, so
// callers must not hold it.
bool ClassMatches(LPCWSTR wanted, const std::wstring& cls) {
    if (!wanted)
        return true;
    if (IS_INTRESOURCE(wanted)) {
        vt::MutexLock lock(Reg().mu);
        auto c = FindClassLocked(wanted);
        return c && SameText(c->name, cls);
    }
    return SameText(wanted, cls);
}

bool TitleMatches(LPCWSTR wanted, const std::wstring& title) {
    return !wanted || SameText(wanted, title);
}

}  // namespace

// Returns the first match in candidate order. Titles are compared whole and case-insensitively.
// When nothing matches, the result is null with ERROR_FILE_NOT_FOUND.
HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
    for (auto& c : TopLevelCandidates(true)) {
        if (ClassMatches(class_name, c.cls) && TitleMatches(window_name, c.title))
            return c.hwnd;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR window_name) {
    std::vector<Candidate> list;
    // A null parent or the desktop searches top-level windows, remote ones included. HWND_MESSAGE
    // searches message-only windows in registry map order. Any other parent searches only its
    // direct children.
    if (!parent || parent == GetDesktopWindow()) {
        list = TopLevelCandidates(true);
    } else {
        vt::MutexLock lock(Reg().mu);
        if (parent == HWND_MESSAGE) {
            for (auto& [key, w] : Reg().windows) {
                if (w->message_only)
                    list.push_back({w->hwnd, w->cls->name, w->text});
            }
        } else if (auto p = FindLocalLocked(parent)) {
            for (HWND h : p->children) {
                if (auto c = FindLocalLocked(h))
                    list.push_back({h, c->cls->name, c->text});
            }
        }
    }
    // Matching starts after child_after. For example, with children A, B and C and child_after A,
    // only B and C are tried. A child_after that is not in the list matches nothing.
    bool started = child_after == nullptr;
    for (auto& c : list) {
        if (!started) {
            started = c.hwnd == child_after;
            continue;
        }
        if (ClassMatches(class_name, c.cls) && TitleMatches(window_name, c.title))
            return c.hwnd;
    }
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    if (!proc)
        return FALSE;
    // Stops at the first callback that returns FALSE and returns FALSE. Windows created during the
    // walk are not in the snapshot.
    for (auto& c : TopLevelCandidates(true)) {
        if (!proc(c.hwnd, param))
            return FALSE;
    }
    return TRUE;
}

namespace {
// Depth-first: each child is followed by all of its descendants before the next sibling. The lock
// is held only while copying one level's child list. An unknown parent adds nothing.
void CollectChildren(HWND parent, std::vector<HWND>& out) {
    std::vector<HWND> children;
    {
        vt::MutexLock lock(Reg().mu);
        if (auto p = FindLocalLocked(parent))
            children = p->children;
    }
    for (HWND c : children) {
        out.push_back(c);
        CollectChildren(c, out);
    }
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
    if (!proc)
        return FALSE;
    std::vector<HWND> all;
    CollectChildren(parent, all);
    for (HWND h : all) {
        // Windows destroyed since the snapshot was taken are skipped.
        if (IsWindow(h) && !proc(h, param))
            return FALSE;
    }
    return TRUE;
}

BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC proc, LPARAM param) {
    if (!proc)
        return FALSE;
    std::vector<HWND> list;
    {
        vt::MutexLock lock(Reg().mu);
        // Only this process's top-level windows are searched. Remote windows and children are not.
        for (HWND h : Reg().top_level) {
            auto w = FindLocalLocked(h);
            if (w && w->thread_id == thread_id)
                list.push_back(h);
        }
    }
    for (HWND h : list) {
        if (!proc(h, param))
            return FALSE;
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
    // A local window reports this process's id. A remote one reports the ids read from its
    // announcement. Otherwise the result is 0 with ERROR_INVALID_WINDOW_HANDLE.
    if (auto w = FindLocal(hwnd)) {
        if (process_id)
            *process_id = static_cast<DWORD>(getpid());
        return w->thread_id;
    }
    if (IsRemoteHandle(hwnd)) {
        if (auto r = ReadRemote(hwnd)) {
            if (process_id)
                *process_id = r->pid;
            return r->tid;
        }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

// ---- points, properties, menus ----

namespace {

bool ContainsLocked(const std::shared_ptr<Window>& w, POINT screen) VT_REQUIRES(Reg().mu) {
    // Screen rectangle of a window, walking up its parents' client origins.
    RECT r = w->rect;
    auto p = w;
    // For example, a child with rect {10,20,110,60} in a parent at left 100, top 50 with client
    // origin (8,30) is offset by (108,80), giving {118,100,218,140}.
    while ((p->style & WS_CHILD) && (p = FindLocalLocked(p->parent))) {
        OffsetRect(&r, p->rect.left + p->client.left, p->rect.top + p->client.top);
    }
    return PtInRect(&r, screen) != FALSE;
}

// hwnd must be in the registry. It descends into the first visible child, in children order, that
// contains the point, and returns hwnd when no child does.
HWND DeepestLocked(HWND hwnd, POINT screen) VT_REQUIRES(Reg().mu) {
    auto w = FindLocalLocked(hwnd);
    for (HWND child : w->children) {
        auto c = FindLocalLocked(child);
        if (c && (c->style & WS_VISIBLE) && ContainsLocked(c, screen))
            return DeepestLocked(child, screen);
    }
    return hwnd;
}

}  // namespace

HWND WindowFromPoint(POINT point) {
    // On a display the X server knows what is on top there, other programs included.
    HWND shown = nullptr;
    // The display is asked before the registry lock is taken.
    const bool asked = vt::DisplayTopLevelAt(point, shown);
    vt::MutexLock lock(Reg().mu);
    if (asked) {
        auto w = shown ? FindLocalLocked(shown) : nullptr;
        // When the display answered, its answer decides. Another process's window or a hidden
        // window gives null rather than a local search.
        return w && (w->style & WS_VISIBLE) ? DeepestLocked(shown, point) : nullptr;
    }
    // Without a display, the first visible top-level window in top_level order that contains the
    // point wins.
    for (HWND top : Reg().top_level) {
        auto w = FindLocalLocked(top);
        if (w && (w->style & WS_VISIBLE) && ContainsLocked(w, point))
            return DeepestLocked(top, point);
    }
    return nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT client_point) {
    POINT screen = client_point;
    if (!ClientToScreen(parent, &screen))
        return nullptr;
    vt::MutexLock lock(Reg().mu);
    auto p = FindLocalLocked(parent);
    if (!p)
        return nullptr;
    // Only one level is searched, and visibility is not checked. A point outside both the children
    // and the parent gives null.
    for (HWND child : p->children) {
        auto c = FindLocalLocked(child);
        if (c && ContainsLocked(c, screen))
            return child;
    }
    return ContainsLocked(p, screen) ? parent : nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID));
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w || !name)
        return FALSE;
    // Keyed by the name's text. Setting a name again replaces its data.
    w->props[name] = data;
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w || !name)
        return nullptr;
    auto it = w->props.find(name);
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w || !name)
        return nullptr;
    auto it = w->props.find(name);
    if (it == w->props.end())
        return nullptr;
    HANDLE data = it->second;
    w->props.erase(it);
    return data;
}

HMENU GetMenu(HWND hwnd) {
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    return w ? w->menu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    vt::MutexLock lock(Reg().mu);
    auto w = FindLocalLocked(hwnd);
    if (!w)
        return FALSE;
    w->menu = menu;
    return TRUE;
}

UINT GetDoubleClickTime() {
    // A fixed 500 milliseconds.
    return 500;
}
// Plays nothing and always succeeds.
BOOL MessageBeep(UINT) {
    return TRUE;
}
