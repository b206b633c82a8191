// $XDG_CONFIG_HOME/app.wendo.desktop, with ~/.config when the variable is
// unset or not absolute (the XDG base directory rules). Home is HOME, else the
// password database's entry for this user.

#include "platform/linux/paths_linux.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

#include "platform/paths.h"

namespace wendo {
namespace {

std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* below_home) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return std::filesystem::path(value);
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / below_home;
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home);
}

std::optional<std::filesystem::path> config_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> link_key_folder() {
    auto base = xdg_folder("XDG_DATA_HOME", ".local/share");
    if (!base) return std::nullopt;
    return *base / kAppIdentifier;
}

std::optional<std::filesystem::path> data_folder() {
    auto base = config_home();
    if (!base) return std::nullopt;
    return *base / kAppIdentifier;
}

}  // namespace wendo
