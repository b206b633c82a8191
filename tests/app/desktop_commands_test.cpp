// What the settings page learns from the desktop commands: who updates this
// copy, and whether the desktop has a tray to show the icon in.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/desktop_commands.h"
#include "tests/support/test_state.h"

namespace wendo {
namespace {

using testing_support::StateTest;

class DesktopCommands : public StateTest {
protected:
    CommandReply run(const CommandTable& table, std::string_view name) {
        return run_command(table, *state_, name, "{}");
    }
};

TEST_F(DesktopCommands, UpdateSourceFollowsTheBuild) {
    struct Row {
        const char* name;
        const char* endpoint;
        const char* key;
        bool installed_by_package;
        const char* expected;
    };
    const Row rows[] = {
        {"endpoint and key", "https://example.org/latest.json", "a2V5", false, "\"manifest\""},
        // The build's own check wins over the package manager's.
        {"endpoint and key in a package", "https://example.org/latest.json", "a2V5", true, "\"manifest\""},
        {"a build from source", "", "", false, "\"none\""},
        {"the Debian package", "", "", true, "\"package\""},
        // A check without the key could never trust a release.
        {"endpoint without key", "https://example.org/latest.json", "", false, "\"none\""},
        {"key without endpoint, packaged", "", "a2V5", true, "\"package\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommandTable table;
        UpdateConfig config{row.endpoint, row.key, "linux-x86_64", "0.1.1"};
        add_desktop_commands(table, update_source(config, row.installed_by_package), std::make_shared<TrayHost>());
        CommandReply reply = run(table, "shell:update_source");
        EXPECT_EQ(reply.kind, CommandReply::Kind::Value);
        EXPECT_EQ(reply.text, row.expected);
    }
}

TEST_F(DesktopCommands, TrayHostIsToldOncePerChange) {
    CommandTable table;
    auto tray = std::make_shared<TrayHost>();
    add_desktop_commands(table, UpdateSource::None, tray);
    EXPECT_EQ(run(table, "tray_host").text, "null") << "unknown before the tray has looked";

    struct Step {
        bool present;
        bool told;
        const char* answer;
    };
    const Step steps[] = {
        {false, true, R"({"present":false})"},
        {false, false, R"({"present":false})"},  // the same again is no news
        {true, true, R"({"present":true})"},
        {true, false, R"({"present":true})"},
        {false, true, R"({"present":false})"},  // the panel quit
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        set_tray_host(*state_, *tray, step.present);
        auto calls = log_->take();
        if (step.told) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].window, kSettingsWindow);
            EXPECT_EQ(calls[0].event, kTrayHostEvent);
            EXPECT_EQ(calls[0].payload, step.answer);
        } else {
            EXPECT_TRUE(calls.empty());
        }
        EXPECT_EQ(run(table, "tray_host").text, step.answer);
    }
}

}  // namespace
}  // namespace wendo
