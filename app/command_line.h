#pragma once
// The two questions the program answers instead of starting: --version and
// --help. Any other argument is left to a second start's hand-over, which
// ignores it.

#include <optional>
#include <string>
#include <vector>

namespace wendo {

// The text to print and exit with 0 for these arguments (args[0] is the
// program), or none when the program is to start as usual.
std::optional<std::string> command_line_answer(const std::vector<std::string>& args);

}  // namespace wendo
