#include "app/command_line.h"

#include "base/version.h"

namespace wendo {
namespace {

constexpr const char* kUsage = "Usage: wendo [--help | --version]\n";

}  // namespace

std::optional<CommandLineAnswer> command_line_answer(const std::vector<std::string>& args) {
    if (args.size() < 2) return std::nullopt;
    const std::string& first = args[1];
    if (first == "--version") return CommandLineAnswer{std::string(kProductName) + " " + kVersion + "\n", "", 0};
    if (first == "--help")
        return CommandLineAnswer{
            std::string(kUsage) +
                "Wendo delivers your reminders: it lives in the tray, and when a reminder comes due a little "
                "character walks onto the screen and shows it in a speech bubble. Start it without arguments; "
                "starting it again while it runs opens its settings window. Everything it keeps is in "
                "~/.config/app.wendo.desktop.\n"
                "\n"
                "Options (none of them touches a running Wendo):\n"
                "  --help        print this text and exit\n"
                "  --version     print the version and exit\n"
                "  --self-test   check that this program can run, print \"wendo <version> ok\" and exit\n",
            "", 0};
    // Anything else would start Wendo, or hand over to the running one, on
    // a word it never read: say so and leave the running one alone.
    bool option = first.size() > 1 && first[0] == '-';
    std::string what = option ? "unknown option " + first : "unexpected argument \"" + first + "\"";
    return CommandLineAnswer{"", "wendo: " + what + "\n" + kUsage, 2};
}

}  // namespace wendo
