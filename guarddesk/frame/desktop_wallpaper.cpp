#include "guarddesk/frame/desktop_wallpaper.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

namespace guarddesk {

namespace {

constexpr char kBackgroundSchema[] = "org.gnome.desktop.background";

std::string TakeString(gchar* text) {
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

}  // namespace

std::string WallpaperFileFromUri(const std::string& uri) {
    if (uri.empty())
        return "";
    std::string path = TakeString(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    if (path.empty())
        return "";
    // Only what the renderer can draw: a slideshow's XML or a missing file is no picture.
    if (gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr) == nullptr)
        return "";
    return path;
}

std::string DesktopWallpaper() {
    // g_settings_new ends the process for a schema that is not installed: look first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr)
        return "";
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kBackgroundSchema, TRUE);
    if (schema == nullptr)
        return "";
    const bool complete = g_settings_schema_has_key(schema, "picture-uri") &&
                          g_settings_schema_has_key(schema, "picture-options");
    g_settings_schema_unref(schema);
    if (!complete)
        return "";
    GSettings* settings = g_settings_new(kBackgroundSchema);
    const std::string options = TakeString(g_settings_get_string(settings, "picture-options"));
    const std::string uri = TakeString(g_settings_get_string(settings, "picture-uri"));
    g_object_unref(settings);
    return options == "none" ? "" : WallpaperFileFromUri(uri);
}

}  // namespace guarddesk
