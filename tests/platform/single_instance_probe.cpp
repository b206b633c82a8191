// A stand-in for the program's start for the single-instance tests: claims the
// guard as main() does and reports on stdout what it became ("primary",
// "handed-over") and each hand-over it received ("shown"). SIGTERM quits it the
// way the tray's quit item does, taking a moment to end as the program may.

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace {

void say(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto role = wendo::claim_single_instance(args, [] { say("shown"); });
    if (role == wendo::InstanceRole::HandedOver) {
        say("handed-over");
        return 0;
    }
    if (role == wendo::InstanceRole::Failed) return 1;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, [](gpointer l) -> gboolean {
        wendo::release_single_instance();
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
    }, loop);
    say("primary");
    g_main_loop_run(loop);
    // Ending takes the real program a moment (a save may be finishing).
    g_usleep(300 * 1000);
    // And ends as the program does, without tearing down (so no leak report).
    std::fflush(nullptr);
    std::_Exit(0);
}
