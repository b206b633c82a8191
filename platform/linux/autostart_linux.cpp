// Start at login on Linux: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/app.wendo.desktop.desktop, naming this
// executable with no arguments. "On" means the entry exists, is not hidden,
// and names this executable.
// Known issue: GLib (2.74) looks for the program before it turns %% into %,
// so its launchers refuse a program whose path holds a %; the entry is still
// written by the rules, which other launchers follow.

#include "platform/autostart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/linux/autostart_linux.h"
#include "platform/linux/paths_linux.h"
#include "platform/paths.h"
#include "platform/translate.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> entry_path() {
    auto base = config_home();
    if (!base) return std::nullopt;
    return *base / "autostart" / (std::string(kAppIdentifier) + ".desktop");
}

std::string own_executable() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

}  // namespace

// Quoted always (the rules allow it, and a path rarely lacks a reserved
// character once spaces count); inside the quotes ", `, $ and \ take a
// backslash, and % becomes %% so no launcher reads a field code. The string
// escapes of desktop files come last: \ doubled, and newline, tab and carriage
// return written as \n, \t and \r, since a value holds one line.
std::string desktop_exec_value(std::string_view program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            case '\r': escaped += "\\r"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string autostart_entry(std::string_view program) {
    return "[Desktop Entry]\nType=Application\nName=Wendo\nComment=Reminders from a little character\n"
           "Exec=" + desktop_exec_value(program) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Result<bool> autostart_is_enabled() {
    auto path = entry_path();
    if (!path) return Error{tr("There is no configuration folder.")};
    std::ifstream in(*path);
    if (!in) return false;
    std::string line;
    bool names_us = false, hidden = false;
    std::string expected = "Exec=" + desktop_exec_value(own_executable());
    while (std::getline(in, line)) {
        if (line == expected) names_us = true;
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") hidden = true;
    }
    return names_us && !hidden;
}

Result<void> autostart_enable() {
    auto path = entry_path();
    std::string exe = own_executable();
    if (!path || exe.empty()) return Error{tr("Wendo can't find its own program file.")};
    std::string text = autostart_entry(exe);
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    auto tmp = path->parent_path() / (path->filename().string() + ".tmp");
    if (auto r = write_file_durably(tmp, text); !r) return r;
    return replace_file(tmp, *path);
}

Result<void> autostart_disable() {
    auto path = entry_path();
    if (!path) return Error{tr("There is no configuration folder.")};
    std::error_code ec;
    fs::remove(*path, ec);
    if (ec) return Error{fill(tr("Wendo could not remove its start-up entry: {reason}"), {{"reason", ec.message()}})};
    return {};
}

}  // namespace wendo
