#pragma once
// The settings page's questions about this program on this desktop: its
// version, starting with the OS ("shell:version", "shell:autostart_*"), who
// brings it new versions ("shell:update_source") and whether the desktop
// shows its tray icon ("tray_host").

#include <memory>
#include <optional>

#include "state/command_table.h"
#include "update/release_fetch.h"

namespace wendo {

// Who brings this copy its new versions: its own check of the build's release
// manifest, the package manager that installed it, or nobody (a build from
// source). The Updates card offers a check only for the first.
enum class UpdateSource { Manifest, PackageManager, None };

// A check needs both the manifest's address and the key that signs releases.
UpdateSource update_source(const UpdateConfig& updates, bool installed_by_package);

// The page's name for it: "manifest", "package" or "none".
const char* update_source_name(UpdateSource source);

// Whether a tray host (a StatusNotifierWatcher) is on the bus: unknown until
// the tray has looked. Changed and read on the main thread only.
struct TrayHost {
    std::optional<bool> present;
};

inline constexpr const char* kTrayHostEvent = "wendo://tray-host";

void add_desktop_commands(CommandTable& table, UpdateSource updates, std::shared_ptr<TrayHost> tray);

// Notes a change of the tray host and tells the settings page
// ({"present": bool}) when it is news.
void set_tray_host(AppState& state, TrayHost& tray, bool present);

}  // namespace wendo
