// Wendo on the Linux desktop: single instance, GTK main loop, the two
// windows, the tray, the core and its threads.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/calendar_commands.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/startup.h"
#include "app/tray_menu.h"
#include "calendar/calendar_sync.h"
#include "delivery/firing.h"
#include "delivery/pause.h"
#include "delivery/scheduler.h"
#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/linux/shell_gtk.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/time_zone.h"
#include "platform/tray.h"
#include "platform/updater.h"

#include <mutex>
#include <thread>

namespace {

wendo::AppState* app = nullptr;

wendo::UpdateConfig update_config() {
    wendo::UpdateConfig c{WENDO_UPDATE_ENDPOINT, WENDO_UPDATE_PUBKEY, "linux-x86_64", wendo::running_version()};
#ifdef WENDO_TEST_HOOKS
    if (const char* e = std::getenv("WENDO_TEST_UPDATE_ENDPOINT")) c.endpoint = e;
    if (const char* k = std::getenv("WENDO_TEST_UPDATE_KEY")) c.public_key = k;
#endif
    return c;
}

std::mutex update_lock;
std::optional<wendo::UpdateOffer> offered;  // the release the last check offered

// Network work runs on its own thread; the answer comes back on the main one.
void on_worker(std::function<wendo::BridgeReply()> work, wendo::ReplyFn reply) {
    std::thread([work = std::move(work), reply = std::move(reply)] {
        wendo::BridgeReply answer = work();
        app->shell.dispatch([reply, answer] { reply(answer); });
    }).detach();
}

bool app_shell_op(std::string_view op, std::string_view, const wendo::ReplyFn& reply) {
    if (op == "update_check") {
        on_worker([] {
            auto found = wendo::check_for_update(update_config());
            if (!found) return wendo::BridgeReply{false, found.error()};
            std::lock_guard lock(update_lock);
            offered = *found;
            if (!*found) return wendo::BridgeReply{true, "null"};
            const auto& o = **found;
            return wendo::BridgeReply{true, nlohmann::json{{"version", o.version}, {"date", o.date}, {"body", o.body},
                                                           {"currentVersion", wendo::running_version()}}.dump()};
        }, reply);
        return true;
    }
    if (op == "update_install") {
        on_worker([] {
            std::optional<wendo::UpdateOffer> offer;
            {
                std::lock_guard lock(update_lock);
                offer = offered;
            }
            if (!offer) return wendo::BridgeReply{false, "Check for updates first."};
            auto done = wendo::install_update(update_config(), *offer, [](std::string event) {
                app->shell.emit(wendo::kSettingsWindow, "wendo://update-progress", event);
            });
            if (!done) return wendo::BridgeReply{false, done.error()};
            // Restart once the page has its answer.
            app->shell.dispatch([] {
                g_timeout_add(300, [](gpointer) -> gboolean {
                    // A save in progress ends before the program is replaced; if exec fails, saving goes on.
                    std::lock_guard saving(app->save_lock);
                    wendo::restart_into_update();
                    return G_SOURCE_REMOVE;
                }, nullptr);
            });
            return wendo::BridgeReply{true, "null"};
        }, reply);
        return true;
    }
    auto done = [](const wendo::Result<void>& r) {
        return r ? wendo::BridgeReply{true, "null"} : wendo::BridgeReply{false, r.error()};
    };
    if (op == "version") {
        reply({true, nlohmann::json(wendo::running_version()).dump()});
    } else if (op == "autostart_is_enabled") {
        auto on = wendo::autostart_is_enabled();
        reply(on ? wendo::BridgeReply{true, *on ? "true" : "false"} : wendo::BridgeReply{false, on.error()});
    } else if (op == "autostart_enable") {
        reply(done(wendo::autostart_enable()));
    } else if (op == "autostart_disable") {
        reply(done(wendo::autostart_disable()));
    } else {
        return false;
    }
    return true;
}

wendo::CommandTable commands;

// The scheduler, calendar, update and chime threads are never joined, so the
// process ends without destroying what they use: the main thread keeps the
// main context (a late dispatch from another thread is queued, never run on
// that thread), later starts stop handing over, a save in progress finishes
// and no other begins, then the process exits.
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

wendo::BridgeReply run_page_command(std::string_view command, std::string_view args_json) {
    if (!app) return {false, "Wendo is still starting."};
    wendo::CommandReply r = wendo::run_command(commands, *app, command, args_json);
    return {r.kind == wendo::CommandReply::Kind::Value, r.text};
}

}  // namespace

int main(int argc, char** argv) {
    // The updater's check that a new program starts: no display, no data file.
    if (argc == 2 && std::string_view(argv[1]) == "--self-test") return wendo::run_self_test();
    std::vector<std::string> args(argv, argv + argc);
    if (auto answer = wendo::command_line_answer(args)) {
        std::fputs(answer->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    wendo::note_own_executable();
    auto role = wendo::claim_single_instance(args, [] {
        if (app) app->shell.show_settings_window();
    });
    if (role == wendo::InstanceRole::HandedOver) return 0;
    if (role == wendo::InstanceRole::Failed) return 1;  // the guard said why; the data stays untouched

    // GDK's X11 backend only: keep-above, positions and input shapes are X11
    // behaviour (Wayland desktops run Wendo through XWayland).
    gdk_set_allowed_backends("x11");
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
    wendo::gtk_shell_init(run_page_command, app_shell_op, automation);
    wendo::Shell shell = wendo::gtk_shell_port();
    shell.set_pause_label = [dispatch = shell.dispatch](std::string_view label) {
        dispatch([text = std::string(label)] { wendo::tray_set_label("pause", text); });
    };
    shell.set_tray_tooltip = [dispatch = shell.dispatch](std::string_view line) {
        dispatch([text = std::string(line)] { wendo::tray_set_tooltip(text); });
    };
    auto started = wendo::start_core(shell, *folder / "wendo.json", wendo::now_seconds(), wendo::local_zone());
    app = started.state.get();

    wendo::add_core_commands(commands);
    wendo::add_calendar_commands(commands);

    wendo::tray_create(wendo::tray_menu_items(),
                       {[] { app->shell.show_settings_window(); },
                        [](std::string_view id) { wendo::on_tray_menu(*app, id, wendo::now_seconds()); },
                        // "Test a reminder now" may come next: its page gets a head start.
                        [] { app->shell.prepare_window(wendo::kOverlayWindow); }});
    {
        std::lock_guard lock(app->pause_lock);
        app->pause_item = true;
    }
    wendo::refresh_pause_label(*app);  // a pause saved by an earlier run
    if (!started.from_file) app->shell.show_settings_window();
    std::thread([] { wendo::run_scheduler(*app); }).detach();
    wendo::start_calendar_thread(*app);
    gtk_main();
    end_without_teardown();
}
