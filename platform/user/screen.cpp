// Screen metrics, the single monitor, cursor and key state.
#include "platform/user/screen.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/proc/clock.h"

namespace {

constexpr int kTaskBar = 40;
constexpr int kCaption = 23;

struct ScreenState {
    std::mutex mu;
    SIZE screen{1366, 768};
    RECT work{0, 0, 1366, 768 - kTaskBar};
    POINT cursor{0, 0};
    std::array<bool, 256> down{};
    std::array<bool, 256> toggled{};
    std::array<bool, 256> pressed_since{};
    bool input_set = false;
    DWORD last_input = 0;
};

ScreenState& State() {
    static ScreenState* state = [] {
        auto* s = new ScreenState();
        if (const char* v = std::getenv("VT_SCREEN_SIZE")) {
            int w = 0, h = 0;
            if (std::sscanf(v, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
                s->screen = SIZE{w, h};
                s->work = RECT{0, 0, w, h - kTaskBar};
            }
        }
        return s;
    }();
    return *state;
}

HMONITOR PrimaryMonitor() {
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x10001));
}

bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

int GetSystemMetrics(int index) {
    auto& s = State();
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

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    SIZE screen = vt::ScreenSize();
    if (flags == MONITOR_DEFAULTTONULL && !Inside(RECT{0, 0, screen.cx, screen.cy}, point))
        return nullptr;
    return PrimaryMonitor();
}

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

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    if (monitor != PrimaryMonitor() || !info)
        return FALSE;
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    info->rcMonitor = RECT{0, 0, s.screen.cx, s.screen.cy};
    info->rcWork = s.work;
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT, void* pvparam, UINT) {
    if (action == SPI_GETWORKAREA && pvparam) {
        *static_cast<RECT*>(pvparam) = vt::WorkArea();
        return TRUE;
    }
    return FALSE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point)
        return FALSE;
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    *point = s.cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    vt::SetCursorPosition(POINT{x, y});
    return TRUE;
}

SHORT GetKeyState(int virtual_key) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto k = static_cast<size_t>(virtual_key & 0xFF);
    return static_cast<SHORT>((s.down[k] ? 0x8000 : 0) | (s.toggled[k] ? 1 : 0));
}

SHORT GetAsyncKeyState(int virtual_key) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto k = static_cast<size_t>(virtual_key & 0xFF);
    SHORT value = static_cast<SHORT>((s.down[k] ? 0x8000 : 0) | (s.pressed_since[k] ? 1 : 0));
    s.pressed_since[k] = false;
    return value;
}

BOOL GetLastInputInfo(PLASTINPUTINFO info) {
    if (!info)
        return FALSE;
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

SIZE ScreenSize() {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.screen;
}

RECT WorkArea() {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.work;
}

void SetScreenSize(int width, int height) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.screen = SIZE{width, height};
    s.work = RECT{0, 0, width, height - kTaskBar};
}

void SetWorkArea(const RECT& work_area) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.work = work_area;
}

void SetCursorPosition(POINT point) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.cursor = point;
}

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

void SetLastInputTick(DWORD tick) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.last_input = tick;
    s.input_set = true;
}

}  // namespace vt
