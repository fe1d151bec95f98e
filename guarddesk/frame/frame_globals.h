// Process-wide facts of the main window that other areas read.
//
// - The start tick: GetTickCount at "windowinit" (the tile-click debounce
//   measures from it).
// - The GDI+ session: started while the window is created, given back when
//   the shell leaves. Nothing is drawn through it here; the token is kept so
//   that start and shutdown pair up.
// - The Windows version number of GetVersionExW (8 for Windows 8, 6.2).
//
// Thread safety: atomics; any thread.
#pragma once

#include "platform/core/win_types.h"

DWORD GetStartTick();
void SetStartTick(DWORD tick);

void StartGdiplus();
void ShutdownGdiplus();
bool IsGdiplusStarted();

// 0 unless NT; 5.1 -> 2, 5.2 -> 3, 6.0 -> 4, 6.1 -> 5, 6.2 -> 8; others 0.
int GetWindowsVersionNumber();
