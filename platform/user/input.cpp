/*
 * Updates the shared input state for a synthetic mouse or key event (cursor, button and key
 * states, last-input time), then builds the wParam and lParam the window would get from the
 * system. The Send and Post pairs differ only in SendMessageW versus PostMessageW, so a posted
 * message changes the state when it is posted, not when it is handled.
 */
#include "platform/user/input.h"

#include "platform/proc/clock.h"
#include "platform/user/message.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"

namespace {

struct Prepared {
    WPARAM wparam;
    LPARAM lparam;
};

// True when the high bit of GetKeyState is set, the bit that marks a key or button as held.
bool Down(int vk) {
    return (GetKeyState(vk) & 0x8000) != 0;
}

Prepared PrepareMouse(HWND hwnd, UINT msg, POINT client, int wheel) {
    POINT screen = client;
    ClientToScreen(hwnd, &screen);
    vt::SetCursorPosition(screen);
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            vt::SetKeyDown(VK_LBUTTON, true);
            break;
        case WM_LBUTTONUP:
            vt::SetKeyDown(VK_LBUTTON, false);
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            vt::SetKeyDown(VK_RBUTTON, true);
            break;
        case WM_RBUTTONUP:
            vt::SetKeyDown(VK_RBUTTON, false);
            break;
        case WM_MBUTTONDOWN:
            vt::SetKeyDown(VK_MBUTTON, true);
            break;
        case WM_MBUTTONUP:
            vt::SetKeyDown(VK_MBUTTON, false);
            break;
        // Moves and any message not listed, WM_MOUSEWHEEL and WM_MBUTTONDBLCLK included, change no
        // button state and only stamp the last-input time.
        default:
            vt::SetLastInputTick(GetTickCount());
            break;
    }
    // Read after the update above, so WM_LBUTTONDOWN already carries MK_LBUTTON and WM_LBUTTONUP
    // no longer does.
    WPARAM keys = (Down(VK_LBUTTON) ? MK_LBUTTON : 0) | (Down(VK_RBUTTON) ? MK_RBUTTON : 0) |
                  (Down(VK_MBUTTON) ? MK_MBUTTON : 0) | (Down(VK_SHIFT) ? MK_SHIFT : 0) |
                  (Down(VK_CONTROL) ? MK_CONTROL : 0);
    // Delta in the high word, MK_ flags in the low: 120 with Ctrl held gives 0x00780008.
    if (msg == WM_MOUSEWHEEL) {
        return {MAKEWPARAM(static_cast<int>(keys), static_cast<short>(wheel)),
                MAKELPARAM(screen.x, screen.y)};
    }
    return {keys, MAKELPARAM(client.x, client.y)};
}

Prepared PrepareKey(UINT msg, int vk) {
    bool up = msg == WM_KEYUP || msg == WM_SYSKEYUP;
    // Read before SetKeyDown, so bit 30 gives the previous state: a WM_KEYUP of a held key without
    // Alt gives 0xC0000001.
    bool was_down = Down(vk);
    vt::SetKeyDown(vk, !up);
    LPARAM lparam = 1;
    if (Down(VK_MENU) || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP)
        lparam |= LPARAM{1} << 29;
    if (was_down)
        lparam |= LPARAM{1} << 30;
    if (up)
        lparam |= LPARAM{1} << 31;
    return {static_cast<WPARAM>(vk), lparam};
}

}  // namespace

namespace vt {

LRESULT SendMouse(HWND hwnd, UINT msg, POINT client, int wheel) {
    auto p = PrepareMouse(hwnd, msg, client, wheel);
    return SendMessageW(hwnd, msg, p.wparam, p.lparam);
}

BOOL PostMouse(HWND hwnd, UINT msg, POINT client, int wheel) {
    auto p = PrepareMouse(hwnd, msg, client, wheel);
    return PostMessageW(hwnd, msg, p.wparam, p.lparam);
}

LRESULT SendKey(HWND hwnd, UINT msg, int virtual_key) {
    auto p = PrepareKey(msg, virtual_key);
    return SendMessageW(hwnd, msg, p.wparam, p.lparam);
}

BOOL PostKey(HWND hwnd, UINT msg, int virtual_key) {
    auto p = PrepareKey(msg, virtual_key);
    return PostMessageW(hwnd, msg, p.wparam, p.lparam);
}

}  // namespace vt
