// What the side that starts an app does once the app's process runs: it opens the run in
// today's app-use day file (making the two record folders when they are missing) and tells
// guarddesk's main window about the start with the copy-data record "app started" (262,
// wParam 0: the process id, the app kind and the user id), so the shell shows its taskbar
// button, closes the run when the process ends and waits for it when quitting.
//
// Contract: a run is opened only for apps of kind "remote" (the shell closes only those) and
// only when a main window is there to close it; without the window nothing is written or
// sent. The open entry is written before the report, so the exit report always finds it. The
// day file rules (ids, times, atomic writes) are app_trajectory.h's. Any thread; the report is
// a synchronous send (on the window's own thread a direct call).
#pragma once

#include <cstdint>
#include <string>

#include "public/apprecord/copy_data_record.h"

namespace guarddesk {

// The class of the shell's main window, which the start is reported to.
inline constexpr wchar_t kMainWindowClass[] = L"UIguarddeskDeskTop";

// Opens a run of the app that begins now: "<app id>_<yyyymmddhhmmss>" with "begintime" now,
// in today's file of the user. `appData` empty: the running user's application-data folder.
// False when the user id is refused or nothing could be written.
bool OpenAppRun(const std::wstring& appId, const std::wstring& userId,
                const std::wstring& appData = {});

// Sends the copy-data record to guarddesk's main window (synchronously); false when there is
// no main window.
bool SendToShell(const ZoroRivoCopyData& record);

// The run opened (for kind "remote") and the start reported; false when no main window
// was found or the app id is not decimal.
bool AnnounceAppStart(const std::wstring& appId, const std::wstring& kind,
                      const std::wstring& userId, uint32_t processId);

}  // namespace guarddesk
