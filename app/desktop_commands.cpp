#include "app/desktop_commands.h"

#include "platform/autostart.h"
#include "platform/updater.h"

namespace wendo {
namespace {

CommandReply done_reply(const Result<void>& done) { return done ? null_reply() : sentence_reply(done.error()); }

}  // namespace

void add_desktop_commands(CommandTable& table) {
    add_command(table, "shell:version", [](AppState&, const Json&) { return value_reply(running_version()); });
    add_command(table, "shell:autostart_is_enabled", [](AppState&, const Json&) {
        Result<bool> on = autostart_is_enabled();
        return on ? value_reply(*on) : sentence_reply(on.error());
    });
    add_command(table, "shell:autostart_enable", [](AppState&, const Json&) { return done_reply(autostart_enable()); });
    add_command(table, "shell:autostart_disable",
                [](AppState&, const Json&) { return done_reply(autostart_disable()); });
}

}  // namespace wendo
