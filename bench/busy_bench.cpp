// Time of one fullscreen_busy call on Linux, the question the scheduler asks
// every 15 s, without the data lock: with every source it asks present and
// answering no (its longest path: nothing stops it early), and with none.
// Goals: under 20 ms with all present, under 5 ms with none.
//
//   build-dev/bench/busy_bench
//
// "All present": Xvfb with a window manager, a private session bus with the
// notification, session-manager and power-manager stand-ins, GNOME's
// notification schema (read from memory), and sway headless with a native
// Wayland window (not fullscreen). Then the sources that are there but
// silent, each a "no" once its deadline passes (goal: under 1000 ms).
//
// Then the away question (the locked screen and the idle time, as the
// scheduler asks them) with none of its services and with all: Xvfb, the
// stand-in screen savers and GNOME idle monitor on a session bus, a stand-in
// logind on a second bus standing for the system bus, sway headless for the
// Wayland idle protocol (its connection is kept). Goals as above. And one
// X11 question while another client grabs the server: its deadline.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "platform/away.h"
#include "platform/busy.h"
#include "platform/linux/busy_probes_linux.h"
#include "platform/linux/idle_wayland_linux.h"
#include "tests/support/daemons.h"

using namespace wendo;
using namespace wendo::testing_support;

namespace {

struct Figures {
    double median, worst;
};

Figures time_ms(int runs, const std::function<void()>& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t.back()};
}

void print(const char* what, const Figures& f, double goal) {
    std::printf("  %-44s median %7.2f ms, slowest %7.2f ms (goal < %.0f ms)\n", what, f.median, f.worst, goal);
}

// A bus without the services, services that never answer, and a Wayland
// socket whose compositor never answers.
void silent(const std::filesystem::path& dir) {
    constexpr int kRuns = 5;
    std::printf("silent sources, %d calls each:\n", kRuns);
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":59997", 1);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);  // not sway's, which is another user's
    // A folder of its own: the bus writes its address to a file there.
    const std::filesystem::path own = dir / "silent";
    std::filesystem::create_directories(own);
    SessionBus bus;
    if (!bus.start(own)) {
        std::printf("  (no session bus)\n");
        return;
    }
    print("a bus without the services", time_ms(kRuns, [] { linux_busy::ask_session_bus(); }), 1000);
    Talker services;
    if (services.start({"/usr/bin/python3", WENDO_BENCH_TEST_DIR "/desktop_standin.py", "--hang", "notifications",
                        "session", "power"},
                       {}, own / "hang.out") &&
        services.saw("ready"))
        print("services that never answer", time_ms(kRuns, [] { linux_busy::ask_session_bus(); }), 1000);
    else
        std::printf("  (the silent stand-ins did not start: %s)\n", read_text(own / "hang.out").c_str());
    services.child().stop();
    bus.stop();

    std::filesystem::path socket_path = dir / "run" / "wayland-silent";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 64) == 0) {
        setenv("WAYLAND_DISPLAY", "wayland-silent", 1);
        print("a compositor that never answers", time_ms(kRuns, [] { linux_busy::wayland_activated_fullscreen(); }),
              1000);
        print("  its idle time", time_ms(kRuns, [] { linux_busy::wayland_idle_ms(); }), 1000);
        unsetenv("WAYLAND_DISPLAY");
    }
    close(fd);
}

}  // namespace

int main() {
    constexpr int kRuns = 41;
    std::filesystem::path dir = make_temp_dir("wendo-busy-bench");
    std::filesystem::create_directories(dir / "run");
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    std::printf("fullscreen_busy, %d calls each:\n", kRuns);

    // None: no display, no bus, no Wayland.
    setenv("DISPLAY", ":59997", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("WAYLAND_DISPLAY");
    print("no service at all", time_ms(kRuns, [] { fullscreen_busy(); }), 5);

    {
        XServer x;
        Child wm;
        SessionBus bus;
        Talker services;
        Sway sway;
        Talker window;
        bool ok = x.start().has_value();
        if (ok && on_path("openbox")) wm.start({"openbox"});
        ok = ok && bus.start(dir);
        ok = ok && services.start({"/usr/bin/python3", WENDO_BENCH_TEST_DIR "/desktop_standin.py", "notifications",
                                   "session", "power"},
                                  {}, dir / "standin.out") &&
             services.saw("ready");
        std::string x_display = x.display();
        std::filesystem::path sway_home = dir / "sway";
        std::filesystem::create_directories(sway_home);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                              std::filesystem::perms::others_exec);  // sway's user passes through
        auto wayland = ok ? sway.start(sway_home) : std::nullopt;
        if (wayland) {
            setenv("WAYLAND_DISPLAY", wayland->c_str(), 1);
            setenv("XDG_RUNTIME_DIR", sway.run_dir().c_str(), 1);
            window.start({"/usr/bin/python3", WENDO_BENCH_TEST_DIR "/wayland_window.py"},
                         {"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"}, dir / "window.out");
            window.saw("ready");
        }
        if (!ok || !wayland) {
            std::printf("  (could not start every service: X %s, bus and stand-ins %s, sway %s)\n",
                        x_display.empty() ? "no" : "yes", ok ? "yes" : "no", wayland ? "yes" : "no");
        }
        // One call first: the bus connection and the schema lookup are made once per process.
        fullscreen_busy();
        print("every service present, all answering no", time_ms(kRuns, [] { fullscreen_busy(); }), 20);
        std::printf("  of which:\n");
        print("  session bus round (3 questions at once)", time_ms(kRuns, [] { linux_busy::ask_session_bus(); }), 20);
        print("  X11 active window", time_ms(kRuns, [] { linux_busy::x11_active_fullscreen(); }), 20);
        print("  Wayland toplevels", time_ms(kRuns, [] { linux_busy::wayland_activated_fullscreen(); }), 20);
        print("  GNOME banners setting", time_ms(kRuns, [] { linux_busy::banners_hidden(); }), 20);
        window.child().stop();
        services.child().stop();
    }
    silent(dir);

    auto away_question = [] {
        if (!screen_locked()) input_idle_seconds();
    };
    std::printf("away question (screen_locked, input_idle_seconds), %d calls each:\n", kRuns);
    setenv("DISPLAY", ":59997", 1);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);  // sway's was set above
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    print("no service at all", time_ms(kRuns, away_question), 5);
    {
        XServer x;
        SessionBus bus;
        Child system_bus;
        Talker session_standins, system_standin;
        Sway sway;
        std::filesystem::path away_dir = dir / "away";  // the first bus's address file stays behind
        std::filesystem::create_directories(away_dir);
        bool ok = x.start().has_value() && bus.start(away_dir);
        std::filesystem::path system_out = away_dir / "system-bus.address";
        ok = ok && system_bus.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, system_out.string()) &&
             eventually([&] { return read_text(system_out).find('\n') != std::string::npos; });
        if (ok) {
            std::string address = read_text(system_out);
            address.erase(address.find('\n'));
            setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        }
        ok = ok && session_standins.start({"/usr/bin/python3", WENDO_BENCH_TEST_DIR "/away_standin.py", "screensaver",
                                            "gnomesaver", "mutter"},
                                           {}, away_dir / "session.out") &&
             session_standins.saw("ready");
        ok = ok && system_standin.start({"/usr/bin/python3", WENDO_BENCH_TEST_DIR "/away_standin.py", "logind"}, {},
                                        away_dir / "system.out") &&
             system_standin.saw("ready");
        auto wayland = ok ? sway.start(away_dir / "sway") : std::nullopt;
        if (wayland) {
            setenv("WAYLAND_DISPLAY", wayland->c_str(), 1);
            setenv("XDG_RUNTIME_DIR", sway.run_dir().c_str(), 1);
        }
        ok = ok && wayland;
        if (!ok)
            std::printf("  (could not start every service: sway %s; %s)\n", wayland ? "yes" : "no",
                        read_text(away_dir / "session.out").c_str());
        away_question();
        print("every service present, none saying away", time_ms(kRuns, away_question), 20);
        std::printf("  of which:\n");
        print("  Wayland idle time", time_ms(kRuns, [] { linux_busy::wayland_idle_ms(); }), 20);

        // A grab held by another client for the whole run.
        xcb_connection_t* grabber = xcb_connect(nullptr, nullptr);
        xcb_grab_server(grabber);
        free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));
        print("X11 active window during a server grab", time_ms(1, [] { linux_busy::x11_active_fullscreen(); }), 250);
        xcb_ungrab_server(grabber);
        xcb_disconnect(grabber);
        session_standins.child().stop();
        system_standin.child().stop();
    }
    std::filesystem::remove_all(dir);
    return 0;
}
