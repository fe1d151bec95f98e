// The numbers of the window messages that guarddesk's main window (class
// kMainWindowClass, public/apprecord/app_start.h) receives besides the
// ordinary ones: one table for the senders and the window procedure
// (frame_messages.cpp). Outside programs send some of them by number, so the
// numbers never change. The commands of the WM_COPYDATA record are the
// record's own (public/apprecord/copy_data_record.h).
//
// Thread safety: constants.
#pragma once

#include "platform/core/win_types.h"

namespace guarddesk {

// From an outside sender: a user logged in through the component manager.
inline constexpr UINT WM_SD_USER_LOGGED_IN = 2029;  // WM_USER + 1005
// From the process watch, synchronously: wParam 0, lParam the address of the
// exited process's 32-bit id, valid while the message is handled.
inline constexpr UINT WM_SD_PROCESS_EXITED = 2033;  // WM_USER + 1009
// Posted by the school-app sync once the school list is up to date.
inline constexpr UINT WM_SD_SCHOOL_APPS_SYNCED = 2039;  // WM_USER + 1015
// From the user-app sync, once per app the service no longer lists: lParam the app id.
inline constexpr UINT WM_SD_APP_REMOVED = 2041;  // WM_USER + 1017
// From the user-app sync after its removals: the own-app list changed.
inline constexpr UINT WM_SD_APPS_CHANGED = 2042;  // WM_USER + 1018
// From the app event listener on "applist_updated": lParam the address of a
// std::wstring with the app's name, the sender's, valid while the message is
// handled. The main window has no handler of its own; the UI library gets it.
inline constexpr UINT WM_SD_APPLIST_UPDATED = 1235;  // WM_USER + 211
// From an outside sender: wParam the user id, lParam the app id to add.
inline constexpr UINT WM_SD_ADD_APP = 36905;  // 0x9029
// From an outside sender: wParam the user id, lParam the app id to remove.
inline constexpr UINT WM_SD_REMOVE_APP = 36912;  // 0x9030

}  // namespace guarddesk
