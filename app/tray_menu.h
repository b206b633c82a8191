#pragma once
// The tray menu: what it offers and what each choice does.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/tray.h"
#include "state/app_state.h"

namespace wendo {

std::vector<TrayMenuItem> tray_menu_items();

// Carries out the item `id` chosen at `now`; an unknown id does nothing.
void on_tray_menu(AppState& state, std::string_view id, int64_t now);

}  // namespace wendo
