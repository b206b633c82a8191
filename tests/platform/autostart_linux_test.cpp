// The autostart entry's Exec line: quoted by the Desktop Entry rules, and read
// back by GLib's launcher into the program's own path.

#include "platform/linux/autostart_linux.h"

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wendo {
namespace {

namespace fs = std::filesystem;

// Reserved characters of a desktop entry's Exec key and the string escapes of
// desktop-file values, as GLib and the session launchers read them.
TEST(AutostartExec, QuotesEscapesAndDoublesPercent) {
    struct Row { const char* name; std::string path; std::string value; };
    const Row rows[] = {
        {"plain", "/usr/bin/wendo", R"("/usr/bin/wendo")"},
        {"space", "/opt/my apps/wendo", R"("/opt/my apps/wendo")"},
        {"percent", "/opt/100%/wendo", R"("/opt/100%%/wendo")"},
        {"field code look-alike", "/opt/%f%u%%/wendo", R"("/opt/%%f%%u%%%%/wendo")"},
        {"double quote", "/opt/a\"b/wendo", R"("/opt/a\\"b/wendo")"},
        {"backtick", "/opt/a`b/wendo", R"("/opt/a\\`b/wendo")"},
        {"dollar", "/opt/$HOME/wendo", R"("/opt/\\$HOME/wendo")"},
        {"backslash", "/opt/a\\b/wendo", R"("/opt/a\\\\b/wendo")"},
        {"reserved, quoted only", "/opt/'~|&;<>*?#()/wendo", R"("/opt/'~|&;<>*?#()/wendo")"},
        {"newline", "/opt/a\nb/wendo", R"("/opt/a\nb/wendo")"},
        {"tab", "/opt/a\tb/wendo", R"("/opt/a\tb/wendo")"},
        {"carriage return", "/opt/a\rb/wendo", R"("/opt/a\rb/wendo")"},
        {"UTF-8", "/opt/Zo\xC3\xAB/wendo", "\"/opt/Zo\xC3\xAB/wendo\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(desktop_exec_value(row.path), row.value);
    }
}

void got_pid(GDesktopAppInfo*, GPid pid, gpointer out) { *static_cast<GPid*>(out) = pid; }

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_script(const fs::path& program, const fs::path& report) {
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << report.string() << "'\n";
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
}

// The entry as GLib's launcher (the one GNOME's and Xfce's sessions use)
// reads it: the program it starts sees its own path, character for character.
TEST(AutostartExec, GLibStartsTheProgramAtItsPath) {
    char tmpl[] = "/tmp/wendo-autostart-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    const fs::path report = root / "argv0";
    const std::string folders[] = {
        "plain",
        "my apps",
        "a\"b`c$HOME\\d",
        "'~|&;<>*?#()",
        "line\nbreak\ttab\rreturn",
        "100%",
        "%f %u %%",
    };
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder);
        const fs::path program = root / folder / "wendo";
        write_script(program, report);
        // GLib (2.74) checks that the program exists before it turns %% into
        // %; a stand-in at the unexpanded path lets it go on to the launch.
        std::string unexpanded = program.string();
        for (size_t at = 0; (at = unexpanded.find('%', at)) != std::string::npos; at += 2) unexpanded.insert(at, "%");
        if (unexpanded != program.string()) write_script(unexpanded, root / "wrong-program");

        const fs::path entry = root / "app.wendo.desktop.desktop";
        std::ofstream(entry, std::ios::trunc) << autostart_entry(program.string());
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
        ASSERT_NE(info, nullptr) << read(entry);
        GPid pid = 0;
        GError* error = nullptr;
        fs::remove(report);
        const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
            info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, got_pid, &pid, &error);
        g_object_unref(info);
        ASSERT_TRUE(launched) << (error ? error->message : "") << "\n" << read(entry);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(read(report), program.string()) << read(entry);
        EXPECT_FALSE(fs::exists(root / "wrong-program"));
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace wendo
