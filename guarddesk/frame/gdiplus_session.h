// The process's GDI+ session: started while the main window is created, given
// back when the shell leaves (not on the crash road). Nothing is drawn through
// it; the token is kept so that start and shutdown pair up.
//
// Thread safety: atomics; any thread.
#pragma once

namespace guarddesk {

// Starts the session unless one is running (a second start keeps the first token).
void StartGdiplus();
void ShutdownGdiplus();
bool IsGdiplusStarted();

}  // namespace guarddesk
