#pragma once
// Port: hand a web link to the user's browser through the desktop. Callers
// check the link first (https only); the backend refuses anything else again.

#include <string_view>

namespace wendo {

// False when the link is not https or the desktop could not open it.
bool open_link(std::string_view url);

}  // namespace wendo
