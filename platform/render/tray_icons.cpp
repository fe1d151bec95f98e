/*
 * Puts each program's notification-area icon into the desktop's XEmbed tray as a GtkStatusIcon,
 * shows balloons as libnotify notifications, and runs popup menus as GTK menus.
 * InstallDesktopShell registers a tray presenter whose requests OnGtkThread carries to GTK's
 * thread. There ShowIcon, RemoveIcon and ShowBalloon work on the Icons map, keyed by owner window
 * and icon id. Clicks on an icon return through OnIconButton as the owner's callback message,
 * built from the record last stored for that key. Choose picks popup-menu commands synchronously,
 * spinning a nested main loop until the menu closes.
 */
#include "platform/render/tray_icons.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/core/debug_output.h"
#include "platform/core/paths.h"
#include "platform/core/test_settings.h"
#include "platform/core/text.h"
#include "platform/render/display_host.h"
#include "platform/render/x_desktop.h"
#include "platform/user/menu.h"
#include "platform/user/shell_tray.h"
#include "platform/user/window.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is the XEmbed tray's client

namespace vt::render {
namespace {

using Key = std::pair<HWND, UINT>;

struct Icon {
    GtkStatusIcon* status = nullptr;
    vt::TrayIcon record;
};

// Each Icon sits behind a unique_ptr, so its address stays fixed while other keys are added or
// erased. The signal handlers keep that address as their data.
std::map<Key, std::unique_ptr<Icon>>& Icons() {  // GTK's thread only
    static auto* icons = new std::map<Key, std::unique_ptr<Icon>>;
    return *icons;
}

// Runs `work` on GTK's thread: here when this thread runs GTK (starting it
// when nobody has), else queued to that thread's loop; in both cases after the
// first frames of the windows just shown (a program adds its icon right after
// showing its window, and the window comes first).
void OnGtkThread(std::function<void()> work) {
    // StartDisplay is true when this thread runs GTK, so the work only waits for the first frames.
    // When no thread has started a display, the work is dropped.
    if (StartDisplay()) {
        AfterFirstFrames(std::move(work));
        return;
    }
    if (!DisplayStarted())
        return;
    // The function is copied to the heap because it runs after this call returns. The destroy
    // notify frees the moved-from husk once the invoke is done.
    auto* job = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            AfterFirstFrames(std::move(*static_cast<std::function<void()>*>(data)));
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

// The icon's picture: the picture file the program gave its icon resource, else a round badge
// with the first character of its tip (drawn through pango, so any script's character shows).
GdkPixbuf* TrayIconPicture(UINT iconResource, const std::wstring& tip) {
    // A file picture is scaled into the same 48 x 48 box that the badge fills.
    constexpr int kSize = 48;
    const std::wstring file = vt::IconPicture(iconResource);
    if (!file.empty()) {
        // Load errors are not reported (null GError), and a file that cannot be read falls through
        // to the badge.
        if (GdkPixbuf* picture = gdk_pixbuf_new_from_file_at_size(vt::NativePath(file).c_str(),
                                                                  kSize, kSize, nullptr))
            return picture;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    // The radius is 48 / 2 - 1 = 23, which leaves a pixel so the antialiased edge is not cut off
    // at the surface border.
    cairo_arc(cr, kSize / 2.0, kSize / 2.0, kSize / 2.0 - 1, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.18, 0.44, 0.82);
    cairo_fill(cr);
    // Only the first wide character of the tip is drawn. An empty tip draws "V".
    const std::string letter = vt::WideToUtf8String(tip.empty() ? L"V" : tip.substr(0, 1));
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
    // Absolute size 48 * 0.55 = 26.4 pixels, given to pango in its units (times PANGO_SCALE).
    pango_font_description_set_absolute_size(font, kSize * 0.55 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, letter.c_str(), -1);
    PangoRectangle ink{};
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Centres the ink box rather than the logical box. For example, ink width 20 at ink.x 2 gives
    // x = (48 - 20) / 2 - 2 = 12, so the visible glyph spans 14..34.
    cairo_move_to(cr, (kSize - ink.width) / 2.0 - ink.x, (kSize - ink.height) / 2.0 - ink.y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    // The pixels are copied into a new pixbuf, so the surface can be destroyed straight away.
    GdkPixbuf* picture = gdk_pixbuf_get_from_surface(surface, 0, 0, kSize, kSize);
    cairo_surface_destroy(surface);
    return picture;
}

namespace {

// A press, release or double click on the icon, as the owner's callback message.
gboolean OnIconButton(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    // The Icon given at connect time; its record is whatever ShowIcon stored last, so the callback
    // uses the current owner data.
    const auto* icon = static_cast<Icon*>(data);
    UINT message = 0;
    const bool press = event->type == GDK_BUTTON_PRESS, release = event->type == GDK_BUTTON_RELEASE;
    // GDK sends a double press after the second ordinary press, so a double click arrives as down,
    // up, down, double click, up. Middle double clicks, other buttons and triple presses map to 0
    // and send nothing.
    if (event->type == GDK_2BUTTON_PRESS)
        message = event->button == 1 ? WM_LBUTTONDBLCLK : event->button == 3 ? WM_RBUTTONDBLCLK : 0;
    else if (event->button == 1)
        message = press ? WM_LBUTTONDOWN : release ? WM_LBUTTONUP : 0;
    else if (event->button == 3)
        message = press ? WM_RBUTTONDOWN : release ? WM_RBUTTONUP : 0;
    else if (event->button == 2)
        message = press ? WM_MBUTTONDOWN : release ? WM_MBUTTONUP : 0;
    if (message != 0)
        vt::DeliverTrayCallback(icon->record, message);
    // TRUE marks the event handled, so no other handler on the icon sees it.
    return TRUE;
}

void ShowIcon(const vt::TrayIcon& record) {
    // operator[] creates an empty slot for a new key, and the slot is filled just below.
    auto& slot = Icons()[Key{record.hwnd, record.id}];
    if (!slot) {
        slot = std::make_unique<Icon>();
        slot->status = gtk_status_icon_new();
        g_signal_connect(slot->status, "button-press-event", G_CALLBACK(OnIconButton), slot.get());
        g_signal_connect(slot->status, "button-release-event", G_CALLBACK(OnIconButton),
                         slot.get());
    }
    // The picture, tooltip and title are rebuilt only when the tip or icon resource changed or the
    // icon is hidden. A repeated show with the same data only replaces the record.
    const bool new_tip = slot->record.tip != record.tip ||
                         slot->record.icon_resource != record.icon_resource ||
                         !gtk_status_icon_get_visible(slot->status);
    // Stored before the icon is shown again, so the next click reports this record's callback.
    slot->record = record;
    if (new_tip) {
        GdkPixbuf* picture = TrayIconPicture(record.icon_resource, record.tip);
        gtk_status_icon_set_from_pixbuf(slot->status, picture);
        g_object_unref(picture);
        const std::string tip = vt::WideToUtf8String(record.tip);
        gtk_status_icon_set_tooltip_text(slot->status, tip.c_str());
        gtk_status_icon_set_title(slot->status, tip.c_str());
    }
    gtk_status_icon_set_visible(slot->status, TRUE);
}

void RemoveIcon(HWND hwnd, UINT id) {
    auto it = Icons().find(Key{hwnd, id});
    if (it == Icons().end())
        return;
    // Hidden before its reference is dropped. The erase then destroys the Icon the handlers
    // pointed at.
    gtk_status_icon_set_visible(it->second->status, FALSE);
    g_object_unref(it->second->status);
    Icons().erase(it);
}

void ShowBalloon(const vt::TrayIcon& record) {
    // Initialised on the first balloon. After a failed init, notify_is_initted stays false, so the
    // next balloon tries again.
    if (!notify_is_initted() && !notify_init("Vantor")) {
        OutputDebugStringW(L"render: no desktop notifications; the balloon is not shown\n");
        return;
    }
    // Without an info title, the tip serves as the notification's title.
    const std::string title = vt::WideToUtf8String(record.info_title.empty() ? record.tip
                                                                               : record.info_title);
    const std::string body = vt::WideToUtf8String(record.info);
    // Only an exact NIIF_ERROR or NIIF_WARNING selects those icons. Any other value, including
    // combined flags, gets the information icon.
    const char* icon = record.info_flags == NIIF_ERROR     ? "dialog-error"
                       : record.info_flags == NIIF_WARNING ? "dialog-warning"
                                                           : "dialog-information";
    NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), icon);
    // A zero or negative timeout leaves the notification server's default expiry.
    if (record.timeout > 0)
        notify_notification_set_timeout(note, static_cast<gint>(record.timeout));
    GError* error = nullptr;
    // Failures are only logged, with the GError text, or an empty text when none came.
    if (!notify_notification_show(note, &error)) {
        OutputDebugStringW((L"render: the balloon was not shown: " +
                            vt::Utf8ToWideString(error ? error->message : "") + L"\n")
                               .c_str());
        g_clear_error(&error);
    }
    g_object_unref(note);
}

// ---- popup menus ----------------------------------------------------------------------

struct MenuRun {
    // The loop that ChooseOnDisplay runs until the menu deactivates. chosen stays 0 when no item
    // is activated, which callers read as dismissed.
    GMainLoop* loop = nullptr;
    UINT chosen = 0;
};

// Recurses into submenus, and every level shares one MenuRun, so a pick anywhere lands in the same
// chosen field.
void Fill(GtkWidget* menu, const std::vector<vt::MenuItemSpec>& items, MenuRun* run) {
    for (const vt::MenuItemSpec& spec : items) {
        GtkWidget* item = nullptr;
        const std::string text = vt::WideToUtf8String(spec.text);
        // The separator flag is tested first, so it wins over MF_CHECKED.
        if (spec.flags & MF_SEPARATOR) {
            item = gtk_separator_menu_item_new();
        } else if (spec.flags & MF_CHECKED) {
            item = gtk_check_menu_item_new_with_label(text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
        } else {
            item = gtk_menu_item_new_with_label(text.c_str());
        }
        if (spec.flags & (MF_GRAYED | MF_DISABLED))
            gtk_widget_set_sensitive(item, FALSE);
        // An item with a submenu gets no activate handler: picking it only opens the submenu and
        // chooses nothing.
        if (!spec.popup.empty()) {
            GtkWidget* sub = gtk_menu_new();
            Fill(sub, spec.popup, run);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        } else if (!(spec.flags & MF_SEPARATOR)) {
            // The command id travels as object data, so one capture-less handler serves every
            // item.
            g_object_set_data(G_OBJECT(item), "vt-command", GUINT_TO_POINTER(spec.id));
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer data) {
                                 static_cast<MenuRun*>(data)->chosen = GPOINTER_TO_UINT(
                                     g_object_get_data(G_OBJECT(it), "vt-command"));
                             }),
                             run);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
}

UINT ChooseOnDisplay(const vt::PopupMenuView& view) {
    GtkWidget* menu = gtk_menu_new();
    MenuRun run;
    Fill(menu, view.items, &run);
    gtk_widget_show_all(menu);
    run.loop = g_main_loop_new(nullptr, FALSE);
    // "deactivate" comes after an item's "activate", and when the menu is dismissed.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
                         g_main_loop_quit(static_cast<MenuRun*>(data)->loop);
                     }),
                     &run);
    const RECT& box = view.box;
    // A non-empty box means a drop-down. For example, box {10,20,110,40} requests width 100 and
    // anchors the menu's top-left at the box's bottom-left, (10,40).
    if (box.right > box.left && box.bottom > box.top) {
        // A drop-down list: below its box, as wide as it.
        gtk_widget_set_size_request(menu, box.right - box.left, -1);
        const GdkRectangle at{box.left, box.top, box.right - box.left, box.bottom - box.top};
        gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_get_default_root_window(), &at,
                               GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    } else {
        // Otherwise a 1 x 1 rectangle at the point, with the menu's top-left corner placed on it.
        const GdkRectangle at{static_cast<int>(view.at.x), static_cast<int>(view.at.y), 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_get_default_root_window(), &at,
                               GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    }
    // If the popup could not be shown, the loop is skipped and 0 is returned. Otherwise this
    // blocks until "deactivate" quits the loop.
    if (gtk_widget_get_visible(menu))
        g_main_loop_run(run.loop);
    g_main_loop_unref(run.loop);
    // The menu is destroyed before returning, so handlers holding the address of the stack's run
    // cannot fire afterwards.
    gtk_widget_destroy(menu);
    return run.chosen;
}

// Returns the chosen command id, with 0 meaning dismissed. VT_MENU_CHOICE is parsed as decimal,
// and text that is not a number also yields 0.
UINT Choose(const vt::PopupMenuView& view) {
    // A program run by a test picks by the setting, on a display as without one.
    if (const char* choice = vt::TestSetting("VT_MENU_CHOICE"); choice && *choice)
        return static_cast<UINT>(std::strtoul(choice, nullptr, 10));
    if (!DisplayWanted() || !StartDisplay())
        return 0;  // no display, or GTK runs on another thread: the menu is dismissed
    return ChooseOnDisplay(view);
}

}  // namespace

void InstallDesktopShell() {
    vt::TrayPresenter tray;
    // Also true while no display is wanted, so the tray layer does not treat an absent display as
    // an absent tray.
    tray.available = [] { return !DisplayWanted() || TrayHostPresent(); };
    // Each lambda captures the record by value, so the copy outlives the caller until GTK's thread
    // runs it.
    tray.show = [](const vt::TrayIcon& icon) {
        if (DisplayWanted())
            OnGtkThread([icon] { ShowIcon(icon); });
    };
    tray.balloon = [](const vt::TrayIcon& icon) {
        if (DisplayWanted())
            OnGtkThread([icon] { ShowBalloon(icon); });
    };
    tray.remove = [](HWND hwnd, UINT id) {
        if (DisplayWanted())
            OnGtkThread([hwnd, id] { RemoveIcon(hwnd, id); });
    };
    vt::SetTrayPresenter(std::move(tray));
    vt::SetPopupMenuChooser(Choose);
}

// False for an unknown or unembedded icon, or when GTK cannot give the geometry. A zero-size area
// is written to `area` but still returns false.
bool TrayIconArea(HWND hwnd, UINT id, RECT& area) {
    auto it = Icons().find(Key{hwnd, id});
    if (it == Icons().end() || !gtk_status_icon_is_embedded(it->second->status))
        return false;
    GdkRectangle rect{};
    if (!gtk_status_icon_get_geometry(it->second->status, nullptr, &rect, nullptr))
        return false;
    area = RECT{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    return rect.width > 0 && rect.height > 0;
}

}  // namespace vt::render

G_GNUC_END_IGNORE_DEPRECATIONS
