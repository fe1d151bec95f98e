// Windows: classes, creation and destruction, window procedures, text, styles
// and window longs, rectangles, show state, parent and owner, focus and
// activation (recorded state), regions, painting flags, and window search.
//
// A window belongs to the thread that created it; its procedure only ever runs
// on that thread. Creation sends WM_GETMINMAXINFO, WM_NCCREATE (with the
// CREATESTRUCTW whose lpCreateParams is the caller's), WM_NCCALCSIZE, WM_CREATE,
// then WM_SIZE and WM_MOVE; DestroyWindow sends WM_DESTROY to the window and then
// to its children, and WM_NCDESTROY to the children before the window.
// Top-level windows are announced to other processes of the same user, so that
// FindWindowW, EnumWindows, IsWindow, GetWindowThreadProcessId, GetClassNameW and
// GetWindowTextW see them there (see message.h for reaching them).
//
// Thread safety: every function may be called from any thread; those that send
// messages (SetWindowPos, ShowWindow, SetWindowTextW, DestroyWindow ...) must be
// called on the window's thread, as on Windows (DestroyWindow elsewhere fails
// with ERROR_ACCESS_DENIED). Ownership: windows live until DestroyWindow or the
// end of their thread; class records until UnregisterClassW.
#pragma once

#include <functional>
#include <string>

#include "platform/user/user_types.h"

ATOM RegisterClassExW(const WNDCLASSEXW* wc);
ATOM RegisterClassW(const WNDCLASSW* wc);
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR class_name, LPWNDCLASSEXW wc);

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
inline HWND CreateWindowW(LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                          LPVOID param) {
    return CreateWindowExW(0, class_name, window_name, style, x, y, width, height, parent, menu,
                           instance, param);
}
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
DWORD GetClassLongW(HWND hwnd, int index);

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count);
int GetWindowTextLengthW(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count);

BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style);
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL UpdateWindow(HWND hwnd);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND new_parent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetDesktopWindow();
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetLastActivePopup(HWND hwnd);

HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
BOOL BringWindowToTop(HWND hwnd);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT event);

// Regions are recorded, not clipped: a headless window has no pixels. A region given
// to a window with SetWindowRgn is the window's from then on: it frees it when it gets
// another or is destroyed, and DeleteObject of it fails. Its maker frees only a region
// no window took.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width_ellipse,
                        int height_ellipse);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
BOOL DeleteObject(HGDIOBJ object);

HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name);
HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR window_name);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC proc, LPARAM param);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id);

HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT client_point);
int GetDlgCtrlID(HWND hwnd);
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);
UINT GetDoubleClickTime();
BOOL MessageBeep(UINT type);

HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
HCURSOR SetCursor(HCURSOR cursor);

namespace vt {

// The resource id an icon handle from LoadIconW stands for (0 for none).
UINT IconResourceId(HICON icon);
// The picture file a program gives its icon resource (the pictures of a program's resources
// are files here); empty when it gave none. Where an icon is drawn, its picture is used.
void SetIconPicture(UINT resource, const std::wstring& path);
std::wstring IconPicture(UINT resource);

// What SetWindowRgn last recorded for a window: its rounded-rectangle bounds and
// ellipse, or all zeros when it has no region.
struct RegionInfo {
    RECT bounds{};
    int ellipse_width = 0;
    int ellipse_height = 0;
};
RegionInfo WindowRegion(HWND hwnd);

// Rounds a window's corners: a region over `rect` with its right and bottom edges
// included and corner ellipses of `corner`, given to the window (which owns it).
void SetRoundRegion(HWND hwnd, const RECT& rect, SIZE corner);
// The same over the whole window at the origin, for the UI library's round corner;
// nothing when the corner is zero or the window is minimised.
void RoundWindowCorners(HWND hwnd, SIZE corner);

// DeleteObject frees the regions of this layer itself and hands every other
// object to the GDI layer that registers here (the UI library's renderer).
void SetGdiObjectDeleter(std::function<bool(HGDIOBJ)> deleter);

}  // namespace vt
