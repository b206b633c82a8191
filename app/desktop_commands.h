#pragma once
// The settings page's questions about this program on this desktop: its
// version, and starting with the OS ("shell:version", "shell:autostart_*").

#include "state/command_table.h"

namespace wendo {

void add_desktop_commands(CommandTable& table);

}  // namespace wendo
