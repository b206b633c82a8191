// What the program answers before it starts: --version, --help, and every
// argument it does not know.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "base/version.h"

namespace wendo {
namespace {

// Each row hands command_line_answer a whole argument list, program name first, and compares the
// result: an empty optional means the program starts, otherwise out, err and status are checked.
// The rows pin down that the first argument after the name decides, so "--version --help" prints
// the version while "x --version" is refused over x with status 2.
TEST(CommandLine, AnswersVersionAndHelpAndRefusesEverythingElse) {
    const std::string version = std::string("Wendo ") + kVersion + "\n";
    const std::string usage = "Usage: wendo [--help | --version]\n";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        bool starts;              // no answer: the program starts
        std::string out_starts;   // what standard output begins with
        std::string err;          // standard error, whole
        int status;
    } rows[] = {
        {"no arguments", {"wendo"}, true, "", "", 0},
        {"no program name at all", {}, true, "", "", 0},
        {"version", {"wendo", "--version"}, false, version, "", 0},
        {"version before other arguments", {"wendo", "--version", "--help"}, false, version, "", 0},
        {"help", {"wendo", "--help"}, false, usage, "", 0},
        {"an unknown option", {"wendo", "--bogus"}, false, "", "wendo: unknown option --bogus\n" + usage, 2},
        {"a near miss", {"wendo", "--versions"}, false, "", "wendo: unknown option --versions\n" + usage, 2},
        {"short forms are not options", {"wendo", "-v"}, false, "", "wendo: unknown option -v\n" + usage, 2},
        {"version after another argument", {"wendo", "x", "--version"}, false, "",
         "wendo: unexpected argument \"x\"\n" + usage, 2},
        {"an empty argument", {"wendo", ""}, false, "", "wendo: unexpected argument \"\"\n" + usage, 2},
        {"a lone dash", {"wendo", "-"}, false, "", "wendo: unexpected argument \"-\"\n" + usage, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto answer = command_line_answer(row.args);
        // ASSERT rather than EXPECT: a mismatch ends the test here, before a missing answer could
        // be dereferenced below.
        ASSERT_EQ(!answer.has_value(), row.starts);
        if (!answer) continue;
        EXPECT_EQ(answer->out.substr(0, row.out_starts.size()), row.out_starts);
        // An empty prefix matches any output, so a refusal needs this exact check that nothing
        // went to standard output.
        if (row.out_starts.empty()) {
            EXPECT_EQ(answer->out, "");
        }
        EXPECT_EQ(answer->err, row.err);
        EXPECT_EQ(answer->status, row.status);
    }
}

TEST(CommandLine, HelpSaysWhatWendoIsAndListsEachOptionOnItsOwnLine) {
    auto help = command_line_answer({"wendo", "--help"});
    ASSERT_TRUE(help);
    const std::string& text = help->out;
    auto first_break = text.find('\n');
    // The search starts at the newline ending the usage line, index 33 for the text above. A
    // "\n\n" at 233 gives a paragraph of 199 characters from index 34.
    auto paragraph_end = text.find("\n\n", first_break);
    ASSERT_NE(paragraph_end, std::string::npos) << "a blank line after the paragraph";
    std::string paragraph = text.substr(first_break + 1, paragraph_end - first_break - 1);
    EXPECT_EQ(paragraph.find('\n'), std::string::npos) << "one paragraph";
    EXPECT_LT(paragraph.size(), 600u);
    // The leading newline and two spaces tie each option to the start of a line, and the trailing
    // space keeps a longer option name from matching.
    for (const char* option : {"\n  --help ", "\n  --version ", "\n  --self-test "}) {
        SCOPED_TRACE(option);
        EXPECT_NE(text.find(option), std::string::npos);
    }
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace wendo
