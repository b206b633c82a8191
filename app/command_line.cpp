#include "app/command_line.h"

#include "base/version.h"

namespace wendo {

std::optional<std::string> command_line_answer(const std::vector<std::string>& args) {
    if (args.size() < 2) return std::nullopt;
    if (args[1] == "--version") return std::string(kProductName) + " " + kVersion + "\n";
    if (args[1] == "--help")
        return "Usage: wendo [--help | --version]\n"
               "Wendo delivers your reminders: it lives in the tray, and when a reminder comes due a little "
               "character walks onto the screen and shows it in a speech bubble. Start it without arguments; "
               "starting it again while it runs opens its settings window. Everything it keeps is in "
               "~/.config/app.wendo.desktop. --help prints this text and --version the version; neither "
               "touches a running Wendo.\n";
    return std::nullopt;
}

}  // namespace wendo
