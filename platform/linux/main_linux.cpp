// Wendo on the Linux desktop: single instance, GTK main loop, the two
// windows, the tray, the core and its threads.

#include <gtk/gtk.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/startup.h"
#include "core/tray.h"
#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/linux/shell_gtk.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/time_zone.h"
#include "platform/tray.h"

namespace {

wendo::AppState* app = nullptr;

std::optional<wendo::BridgeReply> app_shell_op(std::string_view op, std::string_view) {
    auto done = [](const wendo::Result<void>& r) {
        return r ? wendo::BridgeReply{true, "null"} : wendo::BridgeReply{false, r.error()};
    };
    if (op == "version") return wendo::BridgeReply{true, nlohmann::json(wendo::kVersion).dump()};
    if (op == "autostart_is_enabled") {
        auto on = wendo::autostart_is_enabled();
        return on ? wendo::BridgeReply{true, *on ? "true" : "false"} : wendo::BridgeReply{false, on.error()};
    }
    if (op == "autostart_enable") return done(wendo::autostart_enable());
    if (op == "autostart_disable") return done(wendo::autostart_disable());
    return std::nullopt;
}

wendo::BridgeReply run_page_command(std::string_view command, std::string_view) {
    return {false, "command " + std::string(command) + " not found"};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto role = wendo::claim_single_instance(args, [] {
        if (app) app->shell.show_settings_window();
    });
    if (role == wendo::InstanceRole::HandedOver) return 0;

    // GDK's X11 backend only: keep-above, positions and input shapes are X11
    // behaviour (Wayland desktops run Wendo through XWayland).
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("wendo: error while starting Wendo (cannot open the display)\n", stderr);
        return 1;
    }
    auto folder = wendo::data_folder();
    if (!folder) {
        std::fputs("wendo: Wendo could not start: there is no folder for its data (HOME is not set)\n", stderr);
        return 1;
    }

    wendo::gtk_shell_init(run_page_command, app_shell_op);
    wendo::Shell shell = wendo::gtk_shell_port();
    shell.set_pause_label = [dispatch = shell.dispatch](std::string_view label) {
        dispatch([text = std::string(label)] { wendo::tray_set_label("pause", text); });
    };
    auto started = wendo::start_core(shell, *folder / "wendo.json", wendo::now_seconds(), wendo::local_zone());
    app = started.state.get();

    static wendo::TrayActions actions;
    wendo::tray_create(wendo::tray_menu_items(),
                       {[] { app->shell.show_settings_window(); },
                        [](std::string_view id) { wendo::on_tray_menu(*app, actions, id); }});
    {
        std::lock_guard lock(app->pause_lock);
        app->pause_item = true;
    }
    if (!started.from_file) app->shell.show_settings_window();
    gtk_main();
    wendo::gtk_shell_shutdown();
    return 0;
}
