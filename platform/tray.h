#pragma once
// Port: the notification-area icon and its menu.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wendo {

struct TrayMenuItem {
    std::string id;     // empty for a separator
    std::string label;
};

struct TrayHandlers {
    std::function<void()> activate;                  // left click, released
    std::function<void(std::string_view id)> chosen; // a menu item was chosen
    std::function<void()> menu_opened;               // the menu is about to show
    // Whether the desktop can show the icon: told once the tray has looked,
    // and again whenever a tray host comes or goes.
    std::function<void(bool present)> host_changed;
};

// Creates the icon with id "wendo" and tooltip "Wendo". Call on the shell's
// main thread; handlers run there too.
void tray_create(const std::vector<TrayMenuItem>& items, TrayHandlers handlers);

// Changes an item's label; call on the shell's main thread.
void tray_set_label(std::string_view id, std::string_view label);

// Sets the line the tooltip shows under "Wendo" (empty for none); call on the
// shell's main thread. Kept when the icon does not exist yet.
void tray_set_tooltip(std::string_view text);

}  // namespace wendo
