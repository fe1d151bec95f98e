// Menus as records in a process-wide table.
#include "platform/user/menu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/last_error.h"
#include "platform/core/test_settings.h"
#include "platform/user/message.h"

namespace {

// An item is a command with `id`, or a sub-menu through `popup`, whose id stays 0; DestroyLocked
// destroys the sub-menu along with its parent.
struct MenuItem {
    UINT id = 0;
    std::wstring text;
    UINT flags = 0;
    HMENU popup = nullptr;
};

struct Menu {
    bool is_popup = false;
    std::vector<MenuItem> items;
};

// All menus of the process, guarded by `mu`; every function whose name ends in Locked expects `mu`
// held.
struct MenuTable {
    std::mutex mu;
    std::map<uintptr_t, std::shared_ptr<Menu>> menus;
    // The next handle value; handles count up from here and are never reused.
    uintptr_t next = 0x50000;
    // Menu descriptions by resource id, which LoadMenuW builds from.
    std::map<UINT, std::vector<vt::MenuItemSpec>> resources;
    vt::PopupMenuChooser chooser;
    // A copy of the last menu TrackPopupMenu showed, kept for LastPopupMenu.
    std::optional<vt::PopupMenuView> last;
};

// Allocated once and never freed, so the table stays usable while static objects are being
// destroyed.
MenuTable& Table() {
    static MenuTable* t = new MenuTable();
    return *t;
}

std::shared_ptr<Menu> FindLocked(HMENU menu) {
    auto it = Table().menus.find(reinterpret_cast<uintptr_t>(menu));
    return it == Table().menus.end() ? nullptr : it->second;
}

HMENU NewLocked(bool popup) {
    auto menu = std::make_shared<Menu>();
    menu->is_popup = popup;
    uintptr_t value = Table().next++;
    Table().menus[value] = menu;
    return reinterpret_cast<HMENU>(value);
}

// The item addressed by command id (searching sub-menus) or by position.
MenuItem* ItemLocked(HMENU handle, UINT item, UINT flags) {
    // An unknown handle yields null, which also ends the search through a dangling sub-menu.
    auto menu = FindLocked(handle);
    if (!menu)
        return nullptr;
    if (flags & MF_BYPOSITION)
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    // Depth first in item order: the first match wins, and an item holding a sub-menu is never
    // matched by its own id.
    for (auto& i : menu->items) {
        if (i.popup) {
            if (auto* found = ItemLocked(i.popup, item, flags))
                return found;
        } else if (i.id == item && !(i.flags & MF_SEPARATOR)) {
            return &i;
        }
    }
    return nullptr;
}

// Builds a whole new tree, one fresh handle per menu, so two loads of one description share
// nothing.
HMENU BuildLocked(const std::vector<vt::MenuItemSpec>& specs, bool popup) {
    HMENU handle = NewLocked(popup);
    auto menu = FindLocked(handle);
    for (auto& spec : specs) {
        MenuItem item{spec.id, spec.text, spec.flags, nullptr};
        // A spec marked MF_POPUP with no items still gets an empty sub-menu, so MF_POPUP always
        // comes with a handle.
        if (!spec.popup.empty() || (spec.flags & MF_POPUP)) {
            item.popup = BuildLocked(spec.popup, true);
            item.flags |= MF_POPUP;
        }
        menu->items.push_back(std::move(item));
    }
    return handle;
}

// A deep copy with current flags, so a chooser can read it without the lock.
std::vector<vt::MenuItemSpec> ViewLocked(HMENU handle) {
    std::vector<vt::MenuItemSpec> out;
    auto menu = FindLocked(handle);
    if (!menu)
        return out;
    for (auto& i : menu->items) {
        vt::MenuItemSpec spec{i.id, i.text, i.flags, {}};
        if (i.popup)
            spec.popup = ViewLocked(i.popup);
        out.push_back(std::move(spec));
    }
    return out;
}

void DestroyLocked(HMENU handle) {
    auto menu = FindLocked(handle);
    if (!menu)
        return;
    // Erased before its sub-menus are visited, so FindLocked fails for it from here on.
    Table().menus.erase(reinterpret_cast<uintptr_t>(handle));
    for (auto& i : menu->items) {
        if (i.popup)
            DestroyLocked(i.popup);
    }
}

}  // namespace

HMENU CreateMenu() {
    std::lock_guard<std::mutex> lock(Table().mu);
    return NewLocked(false);
}

HMENU CreatePopupMenu() {
    std::lock_guard<std::mutex> lock(Table().mu);
    return NewLocked(true);
}

BOOL AppendMenuW(HMENU handle, UINT flags, UINT_PTR id_or_popup, LPCWSTR text) {
    std::lock_guard<std::mutex> lock(Table().mu);
    auto menu = FindLocked(handle);
    if (!menu) {
        SetLastError(1401);  // ERROR_INVALID_MENU_HANDLE
        return FALSE;
    }
    MenuItem item;
    // MF_BYPOSITION only addresses items; it is not kept in an item's flags.
    item.flags = flags & ~MF_BYPOSITION;
    item.text = text && !(flags & MF_SEPARATOR) ? text : L"";
    // The sub-menu handle is stored as given; destroying this menu later destroys that sub-menu
    // too.
    if (flags & MF_POPUP) {
        item.popup = reinterpret_cast<HMENU>(id_or_popup);
    } else {
        item.id = static_cast<UINT>(id_or_popup);
    }
    menu->items.push_back(std::move(item));
    return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
    std::lock_guard<std::mutex> lock(Table().mu);
    if (!FindLocked(menu)) {
        SetLastError(1401);
        return FALSE;
    }
    DestroyLocked(menu);
    return TRUE;
}

HMENU LoadMenuW(HINSTANCE, LPCWSTR name) {
    std::lock_guard<std::mutex> lock(Table().mu);
    // Only integer resource ids are looked up; a string name fails with
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    if (!name || !IS_INTRESOURCE(name)) {
        SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
        return nullptr;
    }
    auto it = Table().resources.find(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
    if (it == Table().resources.end()) {
        SetLastError(1814);
        return nullptr;
    }
    return BuildLocked(it->second, false);
}

HMENU GetSubMenu(HMENU handle, int position) {
    std::lock_guard<std::mutex> lock(Table().mu);
    auto menu = FindLocked(handle);
    if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size())
        return nullptr;
    return menu->items[static_cast<size_t>(position)].popup;
}

int GetMenuItemCount(HMENU handle) {
    std::lock_guard<std::mutex> lock(Table().mu);
    auto menu = FindLocked(handle);
    return menu ? static_cast<int>(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU handle, int position) {
    std::lock_guard<std::mutex> lock(Table().mu);
    auto menu = FindLocked(handle);
    if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size())
        return static_cast<UINT>(-1);
    auto& item = menu->items[static_cast<size_t>(position)];
    // A sub-menu item reports -1, as an unknown menu or an out-of-range position does.
    return item.popup ? static_cast<UINT>(-1) : item.id;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int max_count, UINT flags) {
    std::lock_guard<std::mutex> lock(Table().mu);
    auto* i = ItemLocked(menu, item, flags);
    if (!i)
        return 0;
    // Null buffer or no room: returns the length and copies nothing.
    if (!buffer || max_count <= 0)
        return static_cast<int>(i->text.size());
    // One slot is kept for the terminator: "Open" with max_count 3 copies "Op" and returns 2.
    size_t n = std::min<size_t>(i->text.size(), static_cast<size_t>(max_count - 1));
    std::wmemcpy(buffer, i->text.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> lock(Table().mu);
    auto* i = ItemLocked(menu, item, flags);
    return i ? i->flags : static_cast<UINT>(-1);
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    std::lock_guard<std::mutex> lock(Table().mu);
    // `enable` both addresses the item (MF_BYPOSITION) and carries the new grayed and disabled
    // bits.
    auto* i = ItemLocked(menu, item, enable);
    if (!i)
        return -1;
    // Returns the old grayed and disabled bits, or -1 for an unknown item.
    UINT previous = i->flags & (MF_GRAYED | MF_DISABLED);
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(previous);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    std::lock_guard<std::mutex> lock(Table().mu);
    auto* i = ItemLocked(menu, item, check);
    if (!i)
        return static_cast<DWORD>(-1);
    // Returns the old MF_CHECKED bit, or -1 for an unknown item; only MF_CHECKED is changed.
    DWORD previous = i->flags & MF_CHECKED;
    i->flags = (i->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard<std::mutex> lock(Table().mu);
    return FindLocked(menu) ? TRUE : FALSE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT* box) {
    vt::PopupMenuView view;
    vt::PopupMenuChooser chooser;
    {
        std::lock_guard<std::mutex> lock(Table().mu);
        if (!FindLocked(menu)) {
            SetLastError(1401);
            return FALSE;
        }
        view = vt::PopupMenuView{menu, owner, POINT{x, y}, flags, ViewLocked(menu),
                                 box ? *box : RECT{}};
        Table().last = view;
        chooser = Table().chooser;
    }
    UINT chosen = 0;
    if (chooser) {
        chosen = chooser(view);
    } else if (const char* choice = vt::TestSetting("VT_MENU_CHOICE"); choice && *choice) {
        // A program run by a test in its own process picks by the setting.
        chosen = static_cast<UINT>(std::strtoul(choice, nullptr, 10));
    }
    // The choice is checked against the menu as it is after the chooser ran: an unknown id, or one
    // now disabled or grayed, dismisses the menu.
    if (chosen != 0) {
        std::lock_guard<std::mutex> lock(Table().mu);
        auto* item = ItemLocked(menu, chosen, MF_BYCOMMAND);
        if (!item || (item->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP)))
            chosen = 0;
    }
    // With TPM_RETURNCMD the command id is returned (0 when dismissed) and nothing is posted.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    // The command goes in the low word of wParam, with 0 in the high word and 0 in lParam.
    if (chosen != 0 && owner)
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(chosen), 0), 0);
    return chosen != 0 ? TRUE : FALSE;
}

namespace vt {

// A later registration under the same id replaces the earlier one; menus already loaded keep their
// items.
void RegisterMenuResource(UINT resource_id, std::vector<MenuItemSpec> items) {
    std::lock_guard<std::mutex> lock(Table().mu);
    Table().resources[resource_id] = std::move(items);
}

// Swapped under the lock, so the previous chooser comes back.
PopupMenuChooser SetPopupMenuChooser(PopupMenuChooser chooser) {
    std::lock_guard<std::mutex> lock(Table().mu);
    std::swap(Table().chooser, chooser);
    return chooser;
}

std::optional<PopupMenuView> LastPopupMenu() {
    std::lock_guard<std::mutex> lock(Table().mu);
    return Table().last;
}

}  // namespace vt
