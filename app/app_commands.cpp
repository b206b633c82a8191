#include "app/app_commands.h"

#include "app/calendar_commands.h"
#include "app/commands.h"
#include "app/desktop_commands.h"
#include "app/update_flow.h"

namespace wendo {

void add_app_commands(CommandTable& table, UpdateConfig updates) {
    add_core_commands(table);
    add_calendar_commands(table);
    add_desktop_commands(table);
    add_update_commands(table, std::move(updates));
}

}  // namespace wendo
