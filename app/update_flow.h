#pragma once
// The settings page's update flow: "shell:update_check" asks the manifest and
// remembers what it offered, "shell:update_install" brings that release in
// (progress as "wendo://update-progress" events to the settings window) and
// restarts into it once the page has its answer. Network work runs on a
// thread of its own; the answers come on the shell's main thread.

#include <string>

#include "state/command_table.h"
#include "update/release_fetch.h"

namespace wendo {

// The build's release manifest and key, for the platform entry `platform`,
// with the running version; a build for tests may be pointed elsewhere.
UpdateConfig update_config(std::string endpoint, std::string public_key, std::string platform);

void add_update_commands(CommandTable& table, UpdateConfig config);

}  // namespace wendo
