/*
 * Ties the tray menu to its actions by id: the ids listed in tray_menu_items must match those
 * tested in on_tray_menu, and an id that matches none does nothing.
 */
#include "core/tray.h"

namespace wendo {

std::vector<TrayMenuItem> tray_menu_items() {
    return {
        {"test", "Test a reminder now"},
        {"open", "Reminders and settings\u2026"},
        {"pause", "Pause for 1 hour"},
        {"", ""},
        {"quit", "Quit Wendo"},
    };
}

void on_tray_menu(AppState& state, const TrayActions& actions, std::string_view id) {
    if (id == "test") {
        // An unset hook makes the choice do nothing.
        if (actions.test) actions.test(state);
    } else if (id == "open") {
        if (state.shell.show_settings_window) state.shell.show_settings_window();
    } else if (id == "pause") {
        if (actions.toggle_pause) actions.toggle_pause(state);
    } else if (id == "quit") {
        if (state.shell.quit) state.shell.quit();
    }
}

}  // namespace wendo
