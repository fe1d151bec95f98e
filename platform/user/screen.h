// The screen and the input state: system metrics, the one monitor and its work
// area, the cursor position, key states and the time of the last input.
//
// Nothing here reads a real display. The screen size comes from the setting
// VT_SCREEN_SIZE ("WIDTHxHEIGHT", default 1366x768) and the work area leaves a
// 40-pixel task bar at the bottom; tests change any of it with the vt::Set*
// functions. The state is per process. Thread safety: all functions may be
// called from any thread.
#pragma once

#include "platform/user/user_types.h"

int GetSystemMetrics(int index);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
constexpr UINT SPI_GETWORKAREA = 0x0030;
BOOL SystemParametersInfoW(UINT action, UINT uparam, void* pvparam, UINT winini);
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
SHORT GetKeyState(int virtual_key);
SHORT GetAsyncKeyState(int virtual_key);
BOOL GetLastInputInfo(PLASTINPUTINFO info);

namespace vt {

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
