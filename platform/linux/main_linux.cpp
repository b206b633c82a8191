// Wendo on the Linux desktop: GTK main loop, the two windows, the core.

#include <gtk/gtk.h>

#include <cstdio>

#include "core/startup.h"
#include "platform/clock.h"
#include "platform/linux/shell_gtk.h"
#include "platform/paths.h"
#include "platform/time_zone.h"

int main(int argc, char** argv) {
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

    wendo::AppState* state = nullptr;
    wendo::gtk_shell_init([&state](std::string_view command, std::string_view) -> wendo::BridgeReply {
        (void)state;
        return {false, "command " + std::string(command) + " not found"};
    });
    auto started = wendo::start_core(wendo::gtk_shell_port(), *folder / "wendo.json", wendo::now_seconds(),
                                     wendo::local_zone());
    state = started.state.get();
    if (!started.from_file) state->shell.show_settings_window();
    gtk_main();
    wendo::gtk_shell_shutdown();
    return 0;
}
