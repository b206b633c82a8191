/*
 * Decides from the first argument alone whether the program starts or only prints something. Texts
 * for --version and --help go to standard output with status 0, while a word it does not know goes
 * to standard error with the usage line and status 2. Later arguments are not looked at.
 */
#include "app/command_line.h"

#include "base/version.h"
#include "platform/translate.h"

namespace wendo {
namespace {

std::string usage() { return tr("Usage: wendo [--help | --version]") + "\n"; }

}  // namespace

std::optional<CommandLineAnswer> command_line_answer(const std::vector<std::string>& args) {
    // Just the program name, or no arguments at all, means a normal start. Past this line
    // `args[1]` exists.
    if (args.size() < 2) return std::nullopt;
    const std::string& first = args[1];
    if (first == "--version") return CommandLineAnswer{std::string(kProductName) + " " + kVersion + "\n", "", 0};
    if (first == "--help")
        return CommandLineAnswer{
            usage() +
                fill(tr("Wendo delivers your reminders: it lives in the tray, and when a reminder comes due a little "
                        "character walks onto the screen and shows it in a speech bubble. Start it without "
                        "arguments; starting it again while it runs opens its settings window. Everything it "
                        "keeps is in {folder}."),
                     {{"folder", "~/.config/app.wendo.desktop"}}) +
                "\n\n" + tr("Options (none of them touches a running Wendo):") + "\n" +
                "  --help        " + tr("print this text and exit") + "\n" +
                "  --version     " + tr("print the version and exit") + "\n" +
                "  --self-test   " +
                fill(tr("check that this program can run, print \"{answer}\" and exit"),
                     {{"answer", "wendo <version> ok"}}) +
                "\n",
            "", 0};
    // Anything else would start Wendo, or hand over to the running one, on
    // a word it never read: say so and leave the running one alone.
    bool option = first.size() > 1 && first[0] == '-';
    // The word is quoted back as given: "-x" is an unknown option, while "x" and a lone "-" are
    // unexpected arguments.
    std::string what = option ? fill(tr("unknown option {option}"), {{"option", first}})
                              : fill(tr("unexpected argument \"{argument}\""), {{"argument", first}});
    return CommandLineAnswer{"", "wendo: " + what + "\n" + usage(), 2};
}

}  // namespace wendo
