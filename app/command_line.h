#pragma once
// What the program answers instead of starting: --version, --help, and any
// argument it does not know. A start without arguments runs Wendo or hands
// over to the one that runs.

#include <optional>
#include <string>
#include <vector>

namespace wendo {

struct CommandLineAnswer {
    std::string out;  // for standard output
    std::string err;  // for standard error
    int status = 0;   // the exit status
};

// The answer for these arguments (args[0] is the program), or none when the
// program is to start as usual. --self-test is the updater's and answered
// before this is asked.
std::optional<CommandLineAnswer> command_line_answer(const std::vector<std::string>& args);

}  // namespace wendo
