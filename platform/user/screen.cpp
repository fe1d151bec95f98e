// Screen metrics, the single monitor, cursor and key state.
#include "platform/user/screen.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include "platform/core/test_settings.h"
#include "platform/proc/clock.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace {

// kTaskBar is taken off the bottom of the model's work area; kCaption is the caption height
// reported by the metrics.
constexpr int kTaskBar = 40;
constexpr int kCaption = 23;

// The per-process screen and input model. Every field is read and written only under `mu`.
struct ScreenState {
    std::mutex mu;
    SIZE screen{1366, 768};
    POINT origin{0, 0};  // of the primary monitor
    RECT work{0, 0, 1366, 768 - kTaskBar};
    POINT cursor{0, 0};
    // Per-key arrays indexed by the virtual key masked to 0..255: held now, toggle state, and
    // pressed since the last GetAsyncKeyState.
    std::array<bool, 256> down{};
    std::array<bool, 256> toggled{};
    std::array<bool, 256> pressed_since{};
    // Stays false until the first key press, SetLastInputTick or GetLastInputInfo gives last_input
    // a value.
    bool input_set = false;
    DWORD last_input = 0;
    bool fixed = false;         // VT_SCREEN_SIZE or a test set the screen: the display is not asked
    bool display_read = false;  // the screen was read from the display
    vt::DisplayQueries display;
};

// Built once (static init is thread-safe) and never freed, so it outlives other statics.
// VT_SCREEN_SIZE "800x600" gives screen 800x600, work {0,0,800,560} and fixed; a malformed or
// non-positive value keeps the 1366x768 default.
ScreenState& State() {
    static ScreenState* state = [] {
        auto* s = new ScreenState();
        if (const char* v = vt::TestSetting("VT_SCREEN_SIZE")) {
            int w = 0, h = 0;
            if (std::sscanf(v, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
                s->screen = SIZE{w, h};
                s->work = RECT{0, 0, w, h - kTaskBar};
                s->fixed = true;
            }
        }
        return s;
    }();
    return *state;
}

// A constant non-null handle; it is the only handle GetMonitorInfoW accepts.
HMONITOR PrimaryMonitor() {
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x10001));
}

// Half-open test: right and bottom edges are outside.
bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The display's queries, copied out so that none runs under the state's lock.
vt::DisplayQueries Queries() {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.display;
}

// Reads the screen from the display the first time anyone asks.
ScreenState& Current() {
    auto& s = State();
    bool ask = false;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        ask = s.display.screen && !s.fixed && !s.display_read;
    }
    if (ask)
        vt::RefreshDisplay();
    return s;
}

// EnumWindows callback: posts a copy of the MSG in `param` only to windows owned by this process,
// and returns TRUE so enumeration goes on.
BOOL PostToOwnWindow(HWND hwnd, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == static_cast<DWORD>(getpid())) {
        const auto* message = reinterpret_cast<const MSG*>(param);
        PostMessageW(hwnd, message->message, message->wParam, message->lParam);
    }
    return TRUE;
}

}  // namespace

// Values derive from the work area: with work {0,0,1366,728}, SM_CYFULLSCREEN is 728-23=705 and
// SM_CXMAXIMIZED is 1366+8=1374. Unknown indexes give 0.
int GetSystemMetrics(int index) {
    auto& s = Current();
    std::lock_guard<std::mutex> lock(s.mu);
    int work_w = s.work.right - s.work.left, work_h = s.work.bottom - s.work.top;
    switch (index) {
        case SM_CXSCREEN:
            return s.screen.cx;
        case SM_CYSCREEN:
            return s.screen.cy;
        case SM_CXFULLSCREEN:
            return work_w;
        case SM_CYFULLSCREEN:
            return work_h - kCaption;
        case SM_CXMAXIMIZED:
            return work_w + 8;
        case SM_CYMAXIMIZED:
            return work_h + 8;
        case SM_CYCAPTION:
            return kCaption;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 17;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        case SM_CMONITORS:
            return 1;
        default:
            return 0;
    }
}

HMONITOR MonitorFromWindow(HWND, DWORD) {
    return PrimaryMonitor();
}

// The point is tested against a rectangle at (0,0) of the screen's size; with any flag other than
// MONITOR_DEFAULTTONULL the primary monitor is returned.
HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    SIZE screen = vt::ScreenSize();
    if (flags == MONITOR_DEFAULTTONULL && !Inside(RECT{0, 0, screen.cx, screen.cy}, point))
        return nullptr;
    return PrimaryMonitor();
}

// A null rect gives null whatever the flags. Overlap uses strict comparisons, so a rect that only
// touches an edge does not overlap.
HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
    if (!rect)
        return nullptr;
    SIZE screen = vt::ScreenSize();
    bool overlaps =
        rect->left < screen.cx && rect->right > 0 && rect->top < screen.cy && rect->bottom > 0;
    if (flags == MONITOR_DEFAULTTONULL && !overlaps)
        return nullptr;
    return PrimaryMonitor();
}

// rcMonitor is built from the origin and size, so after a display reading it follows the display's
// position.
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    if (monitor != PrimaryMonitor() || !info)
        return FALSE;
    auto& s = Current();
    std::lock_guard<std::mutex> lock(s.mu);
    info->rcMonitor =
        RECT{s.origin.x, s.origin.y, s.origin.x + s.screen.cx, s.origin.y + s.screen.cy};
    info->rcWork = s.work;
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

// Only SPI_GETWORKAREA is answered; every other action returns FALSE without touching pvparam.
BOOL SystemParametersInfoW(UINT action, UINT, void* pvparam, UINT) {
    if (action == SPI_GETWORKAREA && pvparam) {
        *static_cast<RECT*>(pvparam) = vt::WorkArea();
        return TRUE;
    }
    return FALSE;
}

// The display's pointer wins when it answers; otherwise the model's cursor is returned.
BOOL GetCursorPos(LPPOINT point) {
    if (!point)
        return FALSE;
    if (auto query = Queries().pointer; query && query(*point))
        return TRUE;
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    *point = s.cursor;
    return TRUE;
}

// The model is updated even when a display moved the pointer, so the fallback in GetCursorPos
// agrees with it.
BOOL SetCursorPos(int x, int y) {
    if (auto move = Queries().move_pointer)
        move(POINT{x, y});
    vt::SetCursorPosition(POINT{x, y});
    return TRUE;
}

// High bit while held, low bit for the toggle state: a held, toggled key gives 0x8001.
SHORT GetKeyState(int virtual_key) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto k = static_cast<size_t>(virtual_key & 0xFF);
    return static_cast<SHORT>((s.down[k] ? 0x8000 : 0) | (s.toggled[k] ? 1 : 0));
}

// The low bit reports a press since the previous call and is cleared by this read, so two calls
// after one press give 0x0001 (released) and then 0.
SHORT GetAsyncKeyState(int virtual_key) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto k = static_cast<size_t>(virtual_key & 0xFF);
    SHORT value = static_cast<SHORT>((s.down[k] ? 0x8000 : 0) | (s.pressed_since[k] ? 1 : 0));
    s.pressed_since[k] = false;
    return value;
}

// A display idle time is converted to a tick: at tick 50000 with 2000 ms idle, dwTime is 48000.
BOOL GetLastInputInfo(PLASTINPUTINFO info) {
    if (!info)
        return FALSE;
    DWORD idle = 0;
    if (auto query = Queries().idle; query && query(idle)) {
        info->dwTime = GetTickCount() - idle;
        return TRUE;
    }
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.input_set) {
        // No input yet: count the idle time from the first question.
        s.last_input = GetTickCount();
        s.input_set = true;
    }
    info->dwTime = s.last_input;
    return TRUE;
}

namespace vt {

// Clearing display_read makes the next Current ask the new display.
void SetDisplayQueries(DisplayQueries queries) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.display = std::move(queries);
    s.display_read = false;
}

// The query runs outside the lock. A fixed screen ignores the display. A moved origin counts as a
// resize. The first reading only fills the model, so it returns false and posts nothing; later
// readings post only what changed.
bool RefreshDisplay() {
    auto& s = State();
    auto query = Queries().screen;
    RECT monitor{}, work{};
    if (!query || !query(monitor, work))
        return false;
    bool resized = false, moved_work = false;
    SIZE size{};
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (s.fixed)
            return false;
        size = SIZE{monitor.right - monitor.left, monitor.bottom - monitor.top};
        const bool first = !s.display_read;
        resized = s.screen.cx != size.cx || s.screen.cy != size.cy;
        moved_work = s.work.left != work.left || s.work.top != work.top ||
                     s.work.right != work.right || s.work.bottom != work.bottom;
        resized = resized || s.origin.x != monitor.left || s.origin.y != monitor.top;
        s.screen = size;
        s.origin = POINT{monitor.left, monitor.top};
        s.work = work;
        s.display_read = true;
        if (first)
            return false;  // the first reading replaces the model; nobody has seen a change
    }
    // Programs lay their windows out again on the display change; those that
    // follow the work area alone hear the setting change too.
    MSG message{};
    if (resized || moved_work) {
        message.message = WM_DISPLAYCHANGE;
        // 32 bits per pixel, as the header promises.
        message.wParam = 32;
        message.lParam = MAKELPARAM(size.cx, size.cy);
        EnumWindows(PostToOwnWindow, reinterpret_cast<LPARAM>(&message));
    }
    if (moved_work) {
        message.message = WM_SETTINGCHANGE;
        message.wParam = SPI_SETWORKAREA;
        message.lParam = 0;
        EnumWindows(PostToOwnWindow, reinterpret_cast<LPARAM>(&message));
    }
    return resized || moved_work;
}

// False without a display query; with one, its answer and `top` are passed through.
bool DisplayTopLevelAt(POINT point, HWND& top) {
    auto query = Queries().top_level_at;
    return query && query(point, top);
}

// A pid of 0 is refused before the display is asked.
bool ActivateProcessWindow(DWORD pid) {
    auto query = Queries().activate_process_window;
    return query && pid != 0 && query(pid);
}

SIZE ScreenSize() {
    auto& s = Current();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.screen;
}

RECT WorkArea() {
    auto& s = Current();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.work;
}

// Fixes the screen so no display reading replaces it: 1024x768 gives work {0,0,1024,728}.
void SetScreenSize(int width, int height) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.screen = SIZE{width, height};
    s.work = RECT{0, 0, width, height - kTaskBar};
    s.fixed = true;
}

// Also marks the screen fixed, so a display can no longer override the work area.
void SetWorkArea(const RECT& work_area) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.work = work_area;
    s.fixed = true;
}

void SetCursorPosition(POINT point) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.cursor = point;
}

// Only a change from up to down flips the toggle, sets pressed_since and records input; a repeated
// down while held changes nothing but `down`.
void SetKeyDown(int virtual_key, bool down) {
    DWORD now = GetTickCount();
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto k = static_cast<size_t>(virtual_key & 0xFF);
    if (down && !s.down[k]) {
        s.toggled[k] = !s.toggled[k];
        s.pressed_since[k] = true;
        s.last_input = now;
        s.input_set = true;
    }
    s.down[k] = down;
}

// Also sets input_set, so GetLastInputInfo reports this tick instead of starting its own.
void SetLastInputTick(DWORD tick) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.last_input = tick;
    s.input_set = true;
}

}  // namespace vt
