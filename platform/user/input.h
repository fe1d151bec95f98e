// Input as a test (or a driver of the UI library) delivers it: each helper
// brings the input state up to date first (cursor position, button and key
// states, the time of the last input) and then hands the window its message,
// the way the system would after a real mouse or key event.
//
// Thread safety: any thread. The Send variants run the procedure before they
// return (see SendMessageW); the Post variants queue the message.
#pragma once

#include "platform/user/user_types.h"

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

namespace vt {

// A mouse message at a point in the window's client coordinates: the cursor
// moves there, a button message presses or releases its button, and wParam
// carries the MK_ flags of the buttons then down. WM_MOUSEWHEEL takes `wheel`
// (positive: away from the user) and screen coordinates, as Windows gives it.
LRESULT SendMouse(HWND hwnd, UINT msg, POINT client, int wheel = 0);
BOOL PostMouse(HWND hwnd, UINT msg, POINT client, int wheel = 0);

// A key message: WM_KEYDOWN / WM_SYSKEYDOWN press the key, the up messages
// release it; lParam carries the repeat count 1, bit 29 when Alt is down and
// the transition bits of an up message.
LRESULT SendKey(HWND hwnd, UINT msg, int virtual_key);
BOOL PostKey(HWND hwnd, UINT msg, int virtual_key);

}  // namespace vt
