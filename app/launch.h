#pragma once
// The product's start once the backend has its windows: the core and its
// state, every command the pages call besides the shell's own window
// operations, the tray and its menu, the scheduler and calendar threads. A
// backend's main() makes the ports, hands them here and runs its loop.

#include <filesystem>
#include <memory>

#include "platform/shell.h"
#include "state/app_state.h"
#include "state/command_table.h"
#include "update/release_fetch.h"

namespace wendo {

// `commands` already holds the shell's window operations; the pages' calls
// may reach it once this returns. The state lives as long as the process:
// the threads started here are never joined. `installed_by_package`: a
// package manager brings this copy its new versions.
std::unique_ptr<AppState> start_app(Shell shell, const std::filesystem::path& data_path, CommandTable& commands,
                                    UpdateConfig updates, bool installed_by_package);

}  // namespace wendo
