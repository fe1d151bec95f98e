// Menus: built in code or loaded from a menu description the program registers
// under a resource id, then shown with TrackPopupMenu, where a test (or the
// headless policy: the command id in the test setting VT_MENU_CHOICE (test_settings.h), else none,
// which dismisses the menu) picks the item. The chosen
// command is posted to the owner as WM_COMMAND, or returned with TPM_RETURNCMD.
// A disabled, grayed or separator item cannot be picked.
//
// Thread safety: all functions may be called from any thread; a menu handle is
// valid until DestroyMenu (which also destroys its sub-menus).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/user/user_types.h"

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCWSTR text);
BOOL DestroyMenu(HMENU menu);
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int max_count, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL IsMenu(HMENU menu);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect);

namespace vt {

// One item of a menu description: a command (id and text), a separator
// (MF_SEPARATOR) or a popup with its own items.
struct MenuItemSpec {
    UINT id = 0;
    std::wstring text;
    UINT flags = 0;
    std::vector<MenuItemSpec> popup;
};

// Makes LoadMenuW(any instance, MAKEINTRESOURCEW(resource_id)) build this menu.
void RegisterMenuResource(UINT resource_id, std::vector<MenuItemSpec> items);

// A shown popup menu as the chooser sees it.
struct PopupMenuView {
    HMENU menu = nullptr;
    HWND owner = nullptr;
    POINT at{};
    UINT flags = 0;
    std::vector<MenuItemSpec> items;  // flags as they are now (grayed, checked)
    // The screen rectangle TrackPopupMenu was given (which Windows ignores): a drop-down list's
    // box, which the menu opens below, as wide as it. Empty for a menu at a point.
    RECT box{};
};

// Picks the command of a shown menu (0 dismisses it). Returns the previous one;
// an empty function restores the headless policy.
using PopupMenuChooser = std::function<UINT(const PopupMenuView&)>;
PopupMenuChooser SetPopupMenuChooser(PopupMenuChooser chooser);
// The last menu TrackPopupMenu showed in this process.
std::optional<PopupMenuView> LastPopupMenu();

}  // namespace vt
