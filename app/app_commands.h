#pragma once
// Every command the app puts in the pages' table: the core's, the calendar's,
// the desktop's and the update flow's. The shell adds its window operations.

#include <memory>

#include "app/desktop_commands.h"
#include "state/command_table.h"
#include "update/release_fetch.h"

namespace wendo {

// `installed_by_package`: a package manager brings this copy its new versions.
void add_app_commands(CommandTable& table, UpdateConfig updates, bool installed_by_package,
                      std::shared_ptr<TrayHost> tray);

}  // namespace wendo
