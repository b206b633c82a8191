#pragma once
// The calendar commands in the command table: add_calendar, update_calendar,
// remove_calendar and sync_calendars. They only start syncs, never wait for one.

#include "core/command_table.h"

namespace wendo {

void add_calendar_commands(CommandTable& table);

}  // namespace wendo
