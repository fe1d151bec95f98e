/*
 * Opens the desktop background schema, writes both wallpaper keys, then frees the URI and releases
 * the settings object.
 */
#include "guarddesk/frame/tests/wallpaper_setting.h"

#include <gio/gio.h>

namespace guarddesk::testing {

void SetWallpaperSetting(const std::string& path, const std::string& options) {
    GSettings* settings = g_settings_new("org.gnome.desktop.background");
    // An empty path becomes an empty URI instead of going through g_filename_to_uri.
    gchar* uri = path.empty() ? g_strdup("") : g_filename_to_uri(path.c_str(), nullptr, nullptr);
    g_settings_set_string(settings, "picture-uri", uri);
    g_settings_set_string(settings, "picture-options", options.c_str());
    g_free(uri);
    g_object_unref(settings);
}

}  // namespace guarddesk::testing
