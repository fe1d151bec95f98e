// The hub's start: one copy per user (a second start wakes the first and
// ends), "/start" after the program path for a start in the tray only, the
// frame and the tray icon, and the message loop until "关闭".
//
// Thread safety: the program's one thread.
#pragma once

#include "platform/core/win_types.h"

namespace Vantor::Hub {

// Guards the start itself; the title search finds the running frame.
inline constexpr wchar_t kInstanceMutex[] = L"VantorBookling.instance";

// True when the lower-cased line holds "/start" after its first character.
bool StartsHidden(const wchar_t* commandLine);
// The top-level window titled "VantorBookling" (any letter case), or null.
HWND FindRunningInstance();
// Shows the running frame as a click on its tray icon does (the message that
// reaches a window of another process); false when none runs.
bool WakeRunningInstance();
// The whole program; 0 in every case.
int RunHub(HINSTANCE instance, const wchar_t* commandLine);

}  // namespace Vantor::Hub
