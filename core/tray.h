#pragma once
// The tray menu: what it offers and what each choice does.

#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "platform/tray.h"

namespace wendo {

std::vector<TrayMenuItem> tray_menu_items();

// Hooks into delivery that the menu calls; kept as functions so the menu
// logic is tested without a scheduler.
struct TrayActions {
    std::function<void(AppState&)> test;          // test a reminder now
    std::function<void(AppState&)> toggle_pause;  // pause for an hour or resume
};

void on_tray_menu(AppState& state, const TrayActions& actions, std::string_view id);

}  // namespace wendo
