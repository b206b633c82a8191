#pragma once
// The calendar commands in the command table, and joining a meeting.

#include "state/command_table.h"

namespace wendo {

void add_calendar_commands(CommandTable& table);

}  // namespace wendo
