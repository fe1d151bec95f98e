// The Windows version as the main window tells it apart: the top bar shows
// the on-screen keyboard button on Windows 8 only.
//
// Thread safety: any thread.
#pragma once

namespace guarddesk {

// From GetVersionExW: 0 unless NT; 5.1 -> 2, 5.2 -> 3, 6.0 -> 4, 6.1 -> 5,
// 6.2 -> 8; every other version 0.
int GetWindowsVersionNumber();

}  // namespace guarddesk
