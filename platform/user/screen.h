// The screen and the input state: system metrics, the one monitor and its work
// area, the cursor position, key states and the time of the last input.
//
// Without a display the screen is a model: its size comes from the setting
// the test setting VT_SCREEN_SIZE (test_settings.h; "WIDTHxHEIGHT", default 1366x768) and the work area leaves a
// 40-pixel task bar at the bottom; tests change any of it with the vt::Set*
// functions. On a display, the layer that shows real windows installs
// DisplayQueries: the primary monitor and the work area its panels leave, the
// pointer, the window under a point and the idle time then come from the X
// server. VT_SCREEN_SIZE (or vt::SetScreenSize) still overrides the screen.
// The state is per process. Thread safety: all functions may be called from
// any thread.
#pragma once

#include <functional>

#include "platform/user/user_types.h"

int GetSystemMetrics(int index);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
constexpr UINT SPI_SETWORKAREA = 0x002F;
constexpr UINT SPI_GETWORKAREA = 0x0030;
BOOL SystemParametersInfoW(UINT action, UINT uparam, void* pvparam, UINT winini);
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
SHORT GetKeyState(int virtual_key);
SHORT GetAsyncKeyState(int virtual_key);
BOOL GetLastInputInfo(PLASTINPUTINFO info);

namespace vt {

// What a display answers; each returns false when it cannot tell, and the
// model answers instead.
struct DisplayQueries {
    // The primary monitor and its work area, in screen coordinates.
    std::function<bool(RECT& monitor, RECT& work)> screen;
    std::function<bool(POINT& at)> pointer;
    std::function<bool(POINT at)> move_pointer;
    // Milliseconds since the last input anywhere on the display.
    std::function<bool(DWORD& idle_ms)> idle;
    // The top-level window of this process that the display shows at `at`;
    // null when another program's window (or the desktop) is there.
    std::function<bool(POINT at, HWND& top)> top_level_at;
    // Brings forward the window another program of process `pid` shows.
    std::function<bool(DWORD pid)> activate_process_window;
};
void SetDisplayQueries(DisplayQueries queries);
// Asks the display again (its layer calls this when the screen or the work
// area may have changed); when either changed, every top-level window of this
// process gets WM_DISPLAYCHANGE (32 bits per pixel, the screen's size), and
// WM_SETTINGCHANGE (SPI_SETWORKAREA) too when the work area changed. Returns
// whether anything changed.
bool RefreshDisplay();
// The top-level window the display shows at `point`: true with `top` set when
// the display answered (null: not a window of this process).
bool DisplayTopLevelAt(POINT point, HWND& top);
// Brings forward (restored, raised and focused) the top-level window that process `pid` shows
// on the display, for programs that are not built on this window layer (found through the
// window manager's client list and each window's _NET_WM_PID, or the root's children without a
// window manager). False without a display or when the process shows no window.
bool ActivateProcessWindow(DWORD pid);

SIZE ScreenSize();
RECT WorkArea();
// Sets the screen size; the work area follows (full width, height minus the task bar).
void SetScreenSize(int width, int height);
void SetWorkArea(const RECT& work_area);
void SetCursorPosition(POINT point);
// Marks a key (or mouse button) pressed or released, as GetKeyState and
// GetAsyncKeyState report it; a press also counts as input for GetLastInputInfo.
void SetKeyDown(int virtual_key, bool down);
// The tick count (GetTickCount scale) of the last input.
void SetLastInputTick(DWORD tick);

}  // namespace vt
