// The desktop's side of the notification-area icons and popup menus on a
// display:
// - each icon of Shell_NotifyIconW sits in the desktop's system tray (the
//   XEmbed tray, through GTK's status icon); presses, releases and double
//   clicks on it reach the owner as the icon's callback message with the
//   mouse message in lParam, as the shell would send them;
// - a balloon is a desktop notification (libnotify);
// - TrackPopupMenu shows a real menu at the given point and returns the
//   command the user picks (none when the menu is dismissed).
// The XEmbed tray is used rather than a StatusNotifierItem because the
// owners expect the raw clicks (a left press shows the window, a right press
// makes the owner build and show its own menu at the pointer), which an
// indicator, with its menu exported ahead of time, does not deliver.
//
// Thread safety: called from any thread; the GTK work runs on GTK's thread.
#pragma once

#include <string>

#include "platform/user/user_types.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace vt::render {

// Installs the tray presenter and the popup-menu chooser (they stand aside
// while no display is wanted).
void InstallDesktopShell();

// An icon's picture (48 x 48): the picture file its program gave the icon resource
// (vt::SetIconPicture), else a round badge with the first character of the tip. The caller
// owns the result.
GdkPixbuf* TrayIconPicture(UINT iconResource, const std::wstring& tip);

// For tests: the area of an icon on the screen once the tray has embedded it.
// GTK's thread only.
bool TrayIconArea(HWND hwnd, UINT id, RECT& area);

}  // namespace vt::render
