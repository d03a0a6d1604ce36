#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ombrive {

// A menu bar described as data, the way the toolkit builds it above a
// dialog's client area. Choosing an item, or pressing its shortcut while the
// window is active, sends the item's command id to the dialog exactly as a
// push button with that id does. Nothing here depends on a toolkit.

// The id of a separator line between two items.
inline constexpr int menuSeparatorId = 0;

struct MenuItemTemplate {
    int id = menuSeparatorId;
    std::string text;     // '&' marks the letter underlined for the Alt key
    std::string shortcut; // in portable form ("Ctrl+O", "F5"); empty: none
};

struct MenuPopupTemplate {
    std::string text;
    std::vector<MenuItemTemplate> items;
};

struct MenuTemplate {
    std::string name;
    std::vector<MenuPopupTemplate> popups; // left to right

    // The item with this command id, or nullptr.
    const MenuItemTemplate* findItem(int id) const;
};

// The program's menu bars by name ("MAIN"); nullptr for any other name.
const MenuTemplate* findMenuTemplate(std::string_view name);

} // namespace ombrive
