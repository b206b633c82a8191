// Wendo on the Linux desktop, wiring only: the answers given without starting,
// the single instance, GTK and the two windows, then the app (app/launch.h)
// with the ports, and the main loop until quit.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/launch.h"
#include "app/startup.h"
#include "app/update_flow.h"
#include "platform/linux/shell_gtk.h"
#include "platform/linux/wayland_probe_linux.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/translate.h"
#include "platform/updater.h"

namespace {

wendo::AppState* app = nullptr;

// The scheduler, calendar, update and chime threads are never joined, so the
// process ends without destroying what they use: the main thread keeps the
// main context (a late dispatch from another thread is queued, never run on
// that thread), later starts stop handing over, a save in progress finishes,
// the newest data is saved unless it is on disk and no other save begins, then
// the process exits.
[[noreturn]] void end_without_teardown() {
    g_main_context_acquire(nullptr);
    wendo::release_single_instance();
    wendo::hold_saves_for_exit(*app);
    // The tray's answer to the quit click is still queued: send it first.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // The updater's check that a new program starts: no display, no data file.
    if (argc == 2 && std::string_view(argv[1]) == "--self-test") return wendo::run_self_test();
    wendo::translate_init();
    std::vector<std::string> args(argv, argv + argc);
    if (auto answer = wendo::command_line_answer(args)) {
        std::fputs(answer->out.c_str(), stdout);
        std::fputs(answer->err.c_str(), stderr);
        // A full disk under standard output is a failure, not an answer.
        return std::fflush(stdout) == 0 ? answer->status : 1;
    }
    wendo::note_own_executable();
    auto role = wendo::claim_single_instance(args, [] {
        if (app) app->shell.show_settings_window();
    });
    if (role == wendo::InstanceRole::HandedOver) return 0;
    if (role == wendo::InstanceRole::Failed) return 1;  // the guard said why; the data stays untouched

    // Native Wayland only where the overlay can be a layer surface; elsewhere
    // X11 (XWayland in a Wayland session), where keep-above, positions and
    // input shapes hold. A GDK_BACKEND the user set is left to GDK.
    const char* user_backend = std::getenv("GDK_BACKEND");
    std::string_view user = user_backend ? user_backend : "";
    wendo::platform::WaylandOffer offer;
    if (user.empty()) offer = wendo::platform::probe_wayland(std::chrono::seconds(1));
    if (const char* allowed = wendo::platform::allowed_gdk_backends(wendo::platform::choose_display_backend(user, offer)))
        gdk_set_allowed_backends(allowed);
    gdk_set_program_class("Wendo");  // WM_CLASS, matched by the desktop entry's StartupWMClass
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("wendo: error while starting Wendo (cannot open the display)\n", stderr);
        return 1;
    }
    auto folder = wendo::data_folder();
    if (!folder) {
        std::fputs("wendo: Wendo could not start: there is no folder for its data (HOME is not set)\n", stderr);
        return 1;
    }

    bool automation = false;
#ifdef WENDO_TEST_HOOKS
    // WebKitWebDriver starts the program with its inspector address set.
    automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
#endif
    wendo::gtk_shell_init(automation);
    // Both live until the process ends: main never returns.
    wendo::CommandTable commands;
    wendo::add_window_commands(commands);
    std::unique_ptr<wendo::AppState> state = wendo::start_app(
        wendo::gtk_shell_port(), *folder / "wendo.json", commands,
        wendo::update_config(WENDO_UPDATE_ENDPOINT, WENDO_UPDATE_PUBKEY, "linux-x86_64"), WENDO_INSTALLED_BY_PACKAGE);
    app = state.get();
    wendo::gtk_shell_serve(commands, *app);
    gtk_main();
    end_without_teardown();
}
