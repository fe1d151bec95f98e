// The desktop's wallpaper setting as a test sets it: GSettings in the memory
// backend (the process must have GSETTINGS_BACKEND=memory before its first
// use of GSettings). Kept apart from the platform's headers, whose Windows
// names GLib's would meet.
#pragma once

#include <string>

namespace guarddesk::testing {

// Sets "picture-uri" to the file URI of `path` ("" for an empty URI) and
// "picture-options" to `options`.
void SetWallpaperSetting(const std::string& path, const std::string& options);

}  // namespace guarddesk::testing
