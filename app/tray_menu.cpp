/*
 * Pairs the menu's items with their actions through plain ids, so the two functions must agree on
 * each id. "pause" is also the id `start_app` uses to change that item's label.
 */
#include "app/tray_menu.h"

#include "delivery/firing.h"
#include "delivery/pause.h"
#include "platform/translate.h"

namespace wendo {

std::vector<TrayMenuItem> tray_menu_items() {
    return {
        {"test", tr("Test a reminder now")},
        {"open", tr("Reminders and settings\u2026")},
        {"pause", tr("Pause for 1 hour")},
        {"", ""},
        {"quit", tr("Quit Wendo")},
    };
}

void on_tray_menu(AppState& state, std::string_view id, int64_t now) {
    if (id == "test") {
        // Nothing shows the tray's test sentence: the character is the answer.
        (void)test_fire(state, std::nullopt, std::nullopt, now);
    } else if (id == "open") {
        // A port the shell left unset makes the choice do nothing.
        if (state.shell.show_settings_window) state.shell.show_settings_window();
    } else if (id == "pause") {
        toggle_pause(state, now);
    } else if (id == "quit") {
        if (state.shell.quit) state.shell.quit();
    }
}

}  // namespace wendo
