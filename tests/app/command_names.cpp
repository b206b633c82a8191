// Prints the name of every command the pages can call, one a line: the table
// built as the app builds it, with the shell's window operations by name.

#include <cstdio>
#include <memory>
#include <string>

#include "app/app_commands.h"
#include "platform/shell.h"

int main() {
    using namespace wendo;
    CommandTable table;
    add_app_commands(table, UpdateConfig{}, false, std::make_shared<TrayHost>());
    for (std::string_view op : kWindowOperations)
        add_command(table, "shell:" + std::string(op), [](AppState&, const Json&) { return null_reply(); });
    for (const auto& entry : table.commands) std::printf("%s\n", entry.first.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
