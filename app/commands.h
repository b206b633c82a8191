#pragma once
// The core's commands: data, editing, agenda, delivery, pause and chime. The
// calendar commands register themselves in the same table.

#include <cstdint>
#include <functional>

#include "platform/time_zone.h"
#include "state/command_table.h"

namespace wendo {

// Where the commands read the time and the zone; tests put in fixed ones.
struct CommandClock {
    std::function<int64_t()> millis;          // Unix milliseconds
    std::function<const Zone*()> zone;
};

void add_core_commands(CommandTable& table);
void add_core_commands(CommandTable& table, CommandClock clock);

}  // namespace wendo
