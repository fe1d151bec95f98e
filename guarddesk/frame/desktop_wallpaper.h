// The wallpaper of the desktop session the shell runs in, which the shell's
// background takes over. Read from GSettings, schema
// "org.gnome.desktop.background" (GNOME and the desktops that share its
// schema), key "picture-uri", where that schema is installed; a picture the
// renderer can read is required, so a slideshow description, a missing file,
// a URI that is no local file or "picture-options" = "none" give no wallpaper.
// Other desktops' settings are not read.
//
// Thread safety: any thread (GSettings is thread-safe). Ownership: nothing is kept.
#pragma once

#include <string>

namespace guarddesk {

// The native path of the desktop's wallpaper; "" when there is none (see above).
std::string DesktopWallpaper();

// The local picture a wallpaper URI names ("file:" URIs only), when the
// renderer can read it; "" otherwise.
std::string WallpaperFileFromUri(const std::string& uri);

}  // namespace guarddesk
