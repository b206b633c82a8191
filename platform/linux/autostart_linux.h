#pragma once
// The XDG autostart entry's text, apart from where it is written, so that its
// quoting can be read back by the desktop's own parser.

#include <string>
#include <string_view>

namespace wendo {

// The Exec key's value that runs `program` with no arguments: quoted by the
// Desktop Entry rules for Exec, then escaped as a desktop-file string.
std::string desktop_exec_value(std::string_view program);

// The whole entry for `program`.
std::string autostart_entry(std::string_view program);

}  // namespace wendo
