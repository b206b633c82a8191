// The two questions answered before the program starts, and the arguments it
// leaves to a second start's hand-over.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "base/version.h"

namespace wendo {
namespace {

TEST(CommandLine, AnswersVersionAndHelpAndLeavesEverythingElse) {
    const std::string version = std::string("Wendo ") + kVersion + "\n";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> starts_with;  // none: the program starts
    } rows[] = {
        {"no arguments", {"wendo"}, std::nullopt},
        {"version", {"wendo", "--version"}, version},
        {"version before other arguments", {"wendo", "--version", "--help"}, version},
        {"help", {"wendo", "--help"}, "Usage: wendo [--help | --version]\n"},
        {"a second start's arguments", {"wendo", "--some", "argument"}, std::nullopt},
        {"version after another argument", {"wendo", "x", "--version"}, std::nullopt},
        {"short forms are not options", {"wendo", "-v"}, std::nullopt},
        {"a near miss", {"wendo", "--versions"}, std::nullopt},
        {"an empty argument", {"wendo", ""}, std::nullopt},
        {"no program name at all", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto answer = command_line_answer(row.args);
        ASSERT_EQ(answer.has_value(), row.starts_with.has_value());
        if (answer) {
            EXPECT_EQ(answer->substr(0, row.starts_with->size()), *row.starts_with);
        }
    }
}

TEST(CommandLine, HelpIsOneShortParagraphAfterTheUsageLine) {
    auto help = command_line_answer({"wendo", "--help"});
    ASSERT_TRUE(help);
    auto first_break = help->find('\n');
    std::string paragraph = help->substr(first_break + 1);
    EXPECT_EQ(paragraph.find('\n'), paragraph.size() - 1) << "one paragraph, ending in one line break";
    EXPECT_LT(paragraph.size(), 600u);
    EXPECT_NE(paragraph.find("--version"), std::string::npos);
}

}  // namespace
}  // namespace wendo
