// The desktop's busy answers against real services that each test starts:
// a private session bus with stand-in notification, session and power
// services, GSettings over dconf with GNOME's notification schema, and sway,
// a wlroots compositor, run headless as an unprivileged user with a native
// Wayland window. Each test runs in a process of its own under ctest, which
// GSettings needs: its schema list is read once per process.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "platform/busy.h"
#include "platform/linux/busy_probes_linux.h"
#include "tests/support/daemons.h"

namespace wendo {
namespace {

using namespace linux_busy;
using testing_support::Child;
using testing_support::eventually;
using testing_support::make_temp_dir;
using testing_support::on_path;
using testing_support::run_quietly;
using testing_support::Sway;
using testing_support::Talker;
using testing_support::read_text;

namespace fs = std::filesystem;

const fs::path kHere = WENDO_DELIVERY_TEST_DIR;


// Nothing of the desktop but what a test starts: no display, no Wayland, no bus.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);  // a stand-in that died fails its test, not the run
        dir_ = make_temp_dir("wendo-desktop");
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("HOME", dir_.c_str(), 1);
        setenv("DISPLAY", ":59998", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // GNOME's schema is read from memory unless a test asks for dconf.
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }
    void TearDown() override {
        standin_.reset();
        bus_.stop();
        fs::remove_all(dir_);
    }

    bool start_bus() { return bus_.start(dir_); }
    Talker& standin(const std::vector<std::string>& args) {
        standin_ = std::make_unique<Talker>();
        std::vector<std::string> argv = {"/usr/bin/python3", (kHere / "desktop_standin.py").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(standin_->start(argv, {}, dir_ / "standin.out"));
        EXPECT_TRUE(standin_->saw("ready")) << read_text(dir_ / "standin.out");
        return *standin_;
    }

    fs::path dir_;
    testing_support::SessionBus bus_;
    std::unique_ptr<Talker> standin_;
};

TEST_F(DesktopTest, TheNotificationServersInhibitedIsDoNotDisturb) {
    ASSERT_TRUE(start_bus());
    Talker& server = standin({"notifications"});
    EXPECT_FALSE(ask_session_bus().notifications_inhibited);
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::None);
    ASSERT_TRUE(server.say("inhibited on"));
    EXPECT_TRUE(ask_session_bus().notifications_inhibited);
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::DoNotDisturb);
    EXPECT_TRUE(fullscreen_busy());
    ASSERT_TRUE(server.say("inhibited off"));
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::None);
    ASSERT_TRUE(server.say("inhibited on"));
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::DoNotDisturb) << "asked afresh every time";
}

TEST_F(DesktopTest, IdleInhibitorsOfTheSessionAndPowerManagersAreAPresentation) {
    ASSERT_TRUE(start_bus());
    Talker& services = standin({"session", "power", "notifications"});
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::None);
    ASSERT_TRUE(services.say("idle on"));
    EXPECT_TRUE(ask_session_bus().session_idle_inhibited);
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::Fullscreen);
    ASSERT_TRUE(services.say("inhibited on"));
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::DoNotDisturb) << "Do Not Disturb is named whenever it holds";
    ASSERT_TRUE(services.say("inhibited off"));
    ASSERT_TRUE(services.say("idle off"));
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::None);
    ASSERT_TRUE(services.say("power on"));
    EXPECT_TRUE(ask_session_bus().power_inhibited);
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::Fullscreen);
    ASSERT_TRUE(services.say("power off"));
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::None);
}

TEST_F(DesktopTest, GnomeBannersOffIsDoNotDisturb) {
    ASSERT_TRUE(on_path("gsettings") &&
                fs::exists("/usr/share/glib-2.0/schemas/org.gnome.desktop.notifications.gschema.xml"))
        << "GNOME's notification schema is not installed (tools/apt/delivery.txt)";
    ASSERT_TRUE(start_bus());
    // dconf, GNOME's settings store, started by the private bus as it is needed.
    setenv("GSETTINGS_BACKEND", "dconf", 1);
    EXPECT_FALSE(banners_hidden());
    ASSERT_TRUE(run_quietly({"gsettings", "set", "org.gnome.desktop.notifications", "show-banners", "false"}));
    EXPECT_TRUE(eventually([] { return banners_hidden(); }, 10)) << "written by another process";
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::DoNotDisturb);
    ASSERT_TRUE(run_quietly({"gsettings", "set", "org.gnome.desktop.notifications", "show-banners", "true"}));
    EXPECT_TRUE(eventually([] { return !banners_hidden(); }, 10));
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::None);
    // dconf's connection is the shared one, which ends the process when the
    // test's bus stops.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        g_object_unref(shared);
    }
}

TEST_F(DesktopTest, WithoutGnomesSchemaBannersAreNotAsked) {
    ASSERT_TRUE(start_bus());
    fs::create_directories(dir_ / "data");
    setenv("XDG_DATA_DIRS", (dir_ / "data").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    unsetenv("GSETTINGS_SCHEMA_DIR");
    EXPECT_FALSE(banners_hidden());
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::None);
}

// Every source that is missing, or there but silent, is a "no". How long
// each takes is measured by bench/busy_bench.
TEST_F(DesktopTest, MissingOrSilentServicesAnswerNo) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::None) << "no bus, no display, no Wayland";

    ASSERT_TRUE(start_bus());
    BusAnswers a = ask_session_bus();
    EXPECT_FALSE(a.notifications_inhibited || a.session_idle_inhibited || a.power_inhibited)
        << "a bus without the services";

    Talker& silent = standin({"--hang", "notifications", "session", "power"});
    a = ask_session_bus();
    EXPECT_FALSE(a.notifications_inhibited || a.session_idle_inhibited || a.power_inhibited)
        << "services that never answer";
    // A round that never asked them would answer "no" as well.
    for (const char* call : {"dropped org.freedesktop.DBus.Properties Get",
                             "dropped org.gnome.SessionManager IsInhibited",
                             "dropped org.freedesktop.PowerManagement.Inhibit HasInhibit"})
        EXPECT_TRUE(silent.saw(call)) << call << ": " << read_text(dir_ / "standin.out");

    // A Wayland socket whose compositor never answers.
    fs::path socket_path = dir_ / "run" / "wayland-silent";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    setenv("WAYLAND_DISPLAY", "wayland-silent", 1);
    EXPECT_FALSE(wayland_activated_fullscreen()) << "a compositor that never answers";
    setenv("WAYLAND_DISPLAY", "wayland-none", 1);
    EXPECT_FALSE(wayland_activated_fullscreen());
    close(fd);
}

TEST_F(DesktopTest, ANativeWaylandWindowInFullscreenUnderSway) {
    Sway sway;
    auto name = sway.start(dir_);
    ASSERT_TRUE(name) << "sway did not start (tools/apt/delivery.txt): " << read_text(dir_ / "sway.log");
    setenv("WAYLAND_DISPLAY", name->c_str(), 1);
    setenv("XDG_RUNTIME_DIR", sway.run_dir().c_str(), 1);
    EXPECT_FALSE(wayland_activated_fullscreen()) << "no windows yet";

    Talker window;
    ASSERT_TRUE(window.start({"/usr/bin/python3", (kHere / "wayland_window.py").string()},
                             {"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"}, dir_ / "window.out"));
    ASSERT_TRUE(window.saw("ready")) << read_text(dir_ / "window.out") << read_text(dir_ / "sway.log");
    EXPECT_FALSE(wayland_activated_fullscreen()) << "an activated window that is not fullscreen";
    ASSERT_TRUE(window.say("fullscreen"));
    EXPECT_TRUE(eventually([] { return wayland_activated_fullscreen(); }, 10));
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::Fullscreen);
    ASSERT_TRUE(window.say("unfullscreen"));
    EXPECT_TRUE(eventually([] { return !wayland_activated_fullscreen(); }, 10));
    EXPECT_EQ(fullscreen_busy_reason(), BusyReason::None);
    ASSERT_TRUE(window.say("fullscreen"));
    EXPECT_TRUE(eventually([] { return wayland_activated_fullscreen(); }, 10));
    window.child().stop();
    EXPECT_TRUE(eventually([] { return !wayland_activated_fullscreen(); }, 10)) << "the window is gone";
}

}  // namespace
}  // namespace wendo
