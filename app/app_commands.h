#pragma once
// Every command the app puts in the pages' table: the core's, the calendar's,
// the desktop's and the update flow's. The shell adds its window operations.

#include "state/command_table.h"
#include "update/release_fetch.h"

namespace wendo {

void add_app_commands(CommandTable& table, UpdateConfig updates);

}  // namespace wendo
