#pragma once
// The user's folders by the XDG base directory rules, shared by the Linux
// backends so that the data, the link key and the autostart entry agree on
// where home is.

#include <filesystem>
#include <optional>

namespace wendo {

// HOME, or the password database's home when HOME is unset or empty.
std::optional<std::filesystem::path> home_folder();

// $XDG_CONFIG_HOME, or ~/.config when unset or not absolute.
std::optional<std::filesystem::path> config_home();

// Where the calendar link key lives: $XDG_DATA_HOME/app.wendo.desktop, with
// ~/.local/share when the variable is unset or not absolute.
std::optional<std::filesystem::path> link_key_folder();

}  // namespace wendo
