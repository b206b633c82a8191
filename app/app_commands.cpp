/*
 * Fills one command table from four sources: core, calendar, desktop and update commands.
 */
#include "app/app_commands.h"

#include "app/calendar_commands.h"
#include "app/commands.h"
#include "app/desktop_commands.h"
#include "app/update_flow.h"

namespace wendo {

void add_app_commands(CommandTable& table, UpdateConfig updates, bool installed_by_package,
                      std::shared_ptr<TrayHost> tray) {
    add_core_commands(table);
    add_calendar_commands(table);
    // Must come before the next call: `update_source` reads `updates`, which is then moved away.
    add_desktop_commands(table, update_source(updates, installed_by_package), std::move(tray));
    add_update_commands(table, std::move(updates));
}

}  // namespace wendo
