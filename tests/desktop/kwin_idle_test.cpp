// Idle time from KWin 5.27, the compositor here that offers the standard
// ext_idle_notifier_v1 (sway 1.7 has only KDE's older protocol): KWin runs
// headless and its fake-input protocol is the user's pointer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "platform/away.h"
#include "platform/linux/idle_wayland_linux.h"
#include "tests/support/daemons.h"

namespace wendo {
namespace {

using linux_busy::WaylandIdleWatch;
using testing_support::Child;
using testing_support::eventually;
using testing_support::make_temp_dir;
using testing_support::read_text;
using testing_support::Talker;

namespace fs = std::filesystem;

TEST(KWinIdle, TheStandardIdleNotificationsGiveTheIdleTimeAndInputEndsIt) {
    const fs::path dir = make_temp_dir("wendo-kwin-idle");
    const fs::path run = dir / "run";
    fs::create_directories(run);
    chmod(run.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    testing_support::SessionBus bus;
    ASSERT_TRUE(bus.start(dir)) << "dbus-daemon did not start";

    // kwin_wayland carries a file capability this container cannot grant: a
    // copy without it takes its place in a mount namespace of its own.
    const fs::path nocap = dir / "kwin_nocap";
    fs::copy_file("/usr/bin/kwin_wayland", nocap);
    Child kwin;
    ASSERT_TRUE(kwin.start({"unshare", "-m", "sh", "-c",
                            "mount --bind " + nocap.string() + " /usr/bin/kwin_wayland && exec /usr/bin/kwin_wayland "
                            "--virtual --width 1280 --height 800 --no-lockscreen --no-global-shortcuts "
                            "--no-kactivities --socket kwin-idle"},
                           {"KWIN_WAYLAND_NO_PERMISSION_CHECKS=1"}, (dir / "kwin.log").string()));
    ASSERT_TRUE(eventually([&] { return fs::exists(run / "kwin-idle"); }, 60))
        << "KWin did not start: " << read_text(dir / "kwin.log");
    setenv("WAYLAND_DISPLAY", "kwin-idle", 1);

    Talker pointer;
    ASSERT_TRUE(pointer.start({WENDO_KWIN_FAKE_INPUT}, {}, dir / "input.out"));
    ASSERT_TRUE(pointer.saw("ready")) << "KWin's fake input: " << read_text(dir / "input.out");

    std::atomic<int> returns{0};
    WaylandIdleWatch watch(std::chrono::seconds(1), std::chrono::seconds(2), [&] { ++returns; });
    // KWin answers its socket before it has finished starting; the watch's
    // bounded connect gives up meanwhile and is asked again, as ticks do.
    ASSERT_TRUE(eventually([&] { return watch.idle_ms().has_value(); }, 30)) << "the watch connects";
    EXPECT_STREQ(watch.protocol(), "ext_idle_notifier_v1") << "the standard protocol comes before KDE's";

    ASSERT_TRUE(eventually([&] { return watch.idle_ms().value_or(0) >= 2500; }, 30)) << "no input: the time grows";
    EXPECT_EQ(returns.load(), 0);
    // A motion starts the count again: once the watch has heard of it, the
    // idle time reads less than before it (no bound on how soon).
    const int64_t idle = *watch.idle_ms();
    ASSERT_TRUE(pointer.say("move 100 100"));
    EXPECT_TRUE(eventually([&] { return returns.load() == 1; })) << "a return after the return time";
    EXPECT_LT(watch.idle_ms().value_or(idle), idle) << "a motion ends it";

    // The port's own watch, through the same compositor.
    ASSERT_TRUE(eventually([] { return input_idle_seconds().value_or(0) >= 6; }, 30)) << "the port sees the idle time";
    const int64_t seconds = *input_idle_seconds();
    ASSERT_TRUE(pointer.say("move 300 200"));
    EXPECT_TRUE(eventually([&] { return input_idle_seconds().value_or(seconds) < seconds; })) << "and the input";

    kwin.stop();
    EXPECT_TRUE(eventually([&] { return !watch.idle_ms(); })) << "the compositor has gone";
    EXPECT_EQ(input_idle_seconds(), std::nullopt);
    bus.stop();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace wendo
