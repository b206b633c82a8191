// $XDG_CONFIG_HOME/app.wendo.desktop, with ~/.config when the variable is
// unset or not absolute (the XDG base directory rules).

#include "platform/paths.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace wendo {

std::optional<std::filesystem::path> data_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::filesystem::path(config) / kAppIdentifier;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home) / ".config" / kAppIdentifier;
}

}  // namespace wendo
