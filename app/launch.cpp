/*
 * Assembles the running app in an order that matters: the shell's tray ports are filled in before
 * the shell moves into the state, the commands are registered before the tray is made, and the
 * scheduler and calendar threads start last. Tray callbacks and the scheduler thread hold a plain
 * pointer to the state.
 */
#include "app/launch.h"

#include <mutex>
#include <string>
#include <thread>

#include "app/app_commands.h"
#include "app/startup.h"
#include "app/tray_menu.h"
#include "calendar/calendar_sync.h"
#include "delivery/pause.h"
#include "delivery/scheduler.h"
#include "platform/clock.h"
#include "platform/time_zone.h"
#include "platform/tray.h"

namespace wendo {

std::unique_ptr<AppState> start_app(Shell shell, const std::filesystem::path& data_path, CommandTable& commands,
                                    UpdateConfig updates, bool installed_by_package) {
    // Sends the tray call through `dispatch`. The text is copied because the view may be gone by
    // the time the call runs.
    shell.set_pause_label = [dispatch = shell.dispatch](std::string_view label) {
        dispatch([text = std::string(label)] { tray_set_label("pause", text); });
    };
    shell.set_tray_tooltip = [dispatch = shell.dispatch](std::string_view line) {
        dispatch([text = std::string(line)] { tray_set_tooltip(text); });
    };
    Started started = start_core(std::move(shell), data_path, now_seconds(), local_zone());
    // Stays valid when the owner is moved out at the end: the move hands over the pointer, not the
    // object.
    AppState* app = started.state.get();

    auto tray_host = std::make_shared<TrayHost>();
    add_app_commands(commands, std::move(updates), installed_by_package, tray_host);

    tray_create(tray_menu_items(),
                {[app] { app->shell.show_settings_window(); },
                 [app](std::string_view id) { on_tray_menu(*app, id, now_seconds()); },
                 // "Test a reminder now" may come next: its page gets a head start.
                 [app] { app->shell.prepare_window(kOverlayWindow); },
                 // Without a tray the settings page says how to reach Wendo.
                 [app, tray_host](bool present) { set_tray_host(*app, *tray_host, present); }});
    {
        std::lock_guard lock(app->pause_lock);
        // Set once `tray_create` has been called, and before the first label refresh.
        app->pause_item = true;
    }
    refresh_pause_label(*app);  // a pause saved by an earlier run
    if (!started.from_file) app->shell.show_settings_window();
    std::thread([app] { run_scheduler(*app); }).detach();
    start_calendar_thread(*app);
    return std::move(started.state);
}

}  // namespace wendo
