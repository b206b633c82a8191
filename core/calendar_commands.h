#pragma once
// The four calendar commands in the command table.

#include "core/command_table.h"

namespace wendo {

void add_calendar_commands(CommandTable& table);

}  // namespace wendo
