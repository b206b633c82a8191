// The away answers against real services that each test starts: Xvfb whose
// idle time is reset by real input through XTest (xdotool), sway run headless
// with a virtual pointer for the Wayland idle protocols, weston for a
// compositor without them, stand-in screen savers and GNOME's idle monitor on
// a private session bus, and a stand-in logind on a second private bus that
// DBUS_SYSTEM_BUS_ADDRESS names.

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/away.h"
#include "platform/linux/busy_probes_linux.h"
#include "platform/linux/idle_wayland_linux.h"
#include "tests/support/daemons.h"

namespace wendo {
namespace {

using namespace linux_busy;
using testing_support::Child;
using testing_support::eventually;
using testing_support::make_temp_dir;
using testing_support::read_text;
using testing_support::run_quietly;
using testing_support::Sway;
using testing_support::Talker;
using testing_support::XServer;

namespace fs = std::filesystem;

const fs::path kHere = WENDO_DELIVERY_TEST_DIR;

// A private bus that stands for the system bus.
class SystemBus {
public:
    bool start(const fs::path& dir) {
        fs::path out = dir / "system-bus.address";
        if (!daemon_.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, out.string()))
            return false;
        if (!eventually([&] { return read_text(out).find('\n') != std::string::npos; })) return false;
        std::string address = read_text(out);
        address.erase(address.find('\n'));
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        return true;
    }

private:
    Child daemon_;
};

// The globals the compositor that WAYLAND_DISPLAY names offers; empty when
// it does not answer.
std::set<std::string> wayland_globals() {
    std::set<std::string> names;
    int fd = wayland_connect_socket();
    if (fd < 0) return names;
    wl_display* display = wl_display_connect_to_fd(fd);
    if (!display) {
        close(fd);
        return names;
    }
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            static_cast<std::set<std::string>*>(data)->insert(interface);
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &names);
    if (!wayland_round_trip(display, std::chrono::steady_clock::now() + std::chrono::seconds(5))) names.clear();
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return names;
}

// Nothing but what a test starts: no display, no session bus, no system bus.
class AwayTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        dir_ = make_temp_dir("wendo-away");
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("DISPLAY", ":59998", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-system-bus").string()).c_str(), 1);
    }
    void TearDown() override {
        standins_.clear();
        session_.stop();
        system_.reset();
        fs::remove_all(dir_);
    }
    void start_buses() {
        ASSERT_TRUE(session_.start(dir_)) << "dbus-daemon did not start";
        system_ = std::make_unique<SystemBus>();
        ASSERT_TRUE(system_->start(dir_)) << "a second dbus-daemon did not start";
    }
    Talker& standin(const std::vector<std::string>& args) {
        auto t = std::make_unique<Talker>();
        fs::path out = dir_ / ("standin" + std::to_string(started_++) + ".out");
        std::vector<std::string> argv = {"/usr/bin/python3", (kHere / "away_standin.py").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(t->start(argv, {}, out));
        EXPECT_TRUE(t->saw("ready")) << read_text(out);
        standins_.push_back(std::move(t));
        return *standins_.back();
    }

    fs::path dir_;
    testing_support::SessionBus session_;
    std::unique_ptr<SystemBus> system_;
    std::vector<std::unique_ptr<Talker>> standins_;
    int started_ = 0;
};

TEST_F(AwayTest, NothingRunningIsNeitherIdleNorLocked) {
    EXPECT_EQ(x11_idle_ms(), std::nullopt);
    EXPECT_EQ(input_idle_seconds(), std::nullopt);
    EXPECT_FALSE(screen_locked());
    unsetenv("DISPLAY");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(x11_idle_ms(), std::nullopt);
}

TEST_F(AwayTest, TheXServersIdleTimeGrowsAndRealInputResetsIt) {
    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb cannot be started";
    // Without input the idle time only grows, so a reading below the one
    // taken before the input shows the reset, however slow the machine is.
    ASSERT_TRUE(eventually([] { return x11_idle_ms().value_or(0) >= 2000; })) << "the idle time grows";
    EXPECT_GE(input_idle_seconds().value_or(0), 1);
    int64_t before = x11_idle_ms().value_or(0);
    ASSERT_TRUE(run_quietly({"xdotool", "mousemove", "17", "23"})) << "xdotool moves the pointer through XTest";
    EXPECT_LT(x11_idle_ms().value_or(1000000), before) << "input resets it";
    ASSERT_TRUE(eventually([] { return x11_idle_ms().value_or(0) >= 2000; }));
    before = x11_idle_ms().value_or(0);
    ASSERT_TRUE(run_quietly({"xdotool", "key", "shift"}));
    EXPECT_LT(x11_idle_ms().value_or(1000000), before) << "a key resets it too";
}

// sway 1.7 offers KDE's idle protocol; a virtual pointer in its seat is the
// input. A watch with a 1 s step tells the idle time from the notifications.
TEST_F(AwayTest, TheCompositorsIdleNotificationsGiveTheIdleTimeAndInputEndsIt) {
    auto sway = std::make_unique<Sway>();
    auto name = sway->start(dir_);
    ASSERT_TRUE(name) << "sway did not start (tools/apt/delivery.txt): " << read_text(dir_ / "sway.log");
    setenv("WAYLAND_DISPLAY", name->c_str(), 1);
    setenv("XDG_RUNTIME_DIR", sway->run_dir().c_str(), 1);
    std::set<std::string> globals = wayland_globals();
    ASSERT_TRUE(globals.count("org_kde_kwin_idle") || globals.count("ext_idle_notifier_v1"))
        << "sway offers an idle protocol";

    Talker pointer;
    ASSERT_TRUE(pointer.start({WENDO_VIRTUAL_POINTER, "1280", "800"}, {}, dir_ / "pointer.out"));
    ASSERT_TRUE(pointer.saw("ready")) << "the virtual pointer: " << read_text(dir_ / "pointer.out");

    std::atomic<int> returns{0};
    WaylandIdleWatch watch(std::chrono::seconds(1), std::chrono::seconds(2), [&] { ++returns; });
    std::optional<int64_t> first = watch.idle_ms();
    ASSERT_TRUE(first) << "the watch connects";
    EXPECT_LT(*first, 1000) << "no more than a step is known at first";
    EXPECT_TRUE(globals.count(watch.protocol())) << watch.protocol();
    if (globals.count("ext_idle_notifier_v1")) {
        EXPECT_STREQ(watch.protocol(), "ext_idle_notifier_v1") << "preferred";
    }

    ASSERT_TRUE(eventually([&] { return watch.idle_ms().value_or(0) >= 2500; }, 30)) << "no input: the time grows";
    EXPECT_EQ(returns.load(), 0);
    ASSERT_TRUE(pointer.say("move 100 100"));
    EXPECT_TRUE(eventually([&] { return watch.idle_ms().value_or(1000000) < 1000; })) << "a motion ends it";
    EXPECT_TRUE(eventually([&] { return returns.load() == 1; })) << "a return after the return time";

    // A pause shorter than the return time is no return; the next idle event
    // shows the resume before it was handled.
    ASSERT_TRUE(eventually([&] { return watch.idle_ms().value_or(0) >= 1000; }));
    ASSERT_TRUE(pointer.say("move 200 150"));
    EXPECT_TRUE(eventually([&] { return watch.idle_ms().value_or(1000000) < 1000; }));
    ASSERT_TRUE(eventually([&] { return watch.idle_ms().value_or(0) >= 1000; }));
    EXPECT_EQ(returns.load(), 1);

    // Input that never pauses for a step brings no event at all: the time
    // stays under a step however long it goes on.
    WaylandIdleWatch steady(std::chrono::seconds(3), std::chrono::minutes(1));
    ASSERT_TRUE(steady.idle_ms());
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        ASSERT_TRUE(pointer.say("move " + std::to_string(400 + i % 2) + " 300"));
        EXPECT_LT(steady.idle_ms().value_or(1000000), 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }

    // The port's own watch, with its longer step, through the same compositor;
    // the X server (none here) is not needed.
    ASSERT_TRUE(eventually([] { return input_idle_seconds().value_or(0) >= 6; }, 30)) << "the port sees the idle time";
    ASSERT_TRUE(pointer.say("move 300 200"));
    EXPECT_TRUE(eventually([] { return input_idle_seconds().value_or(1000) < 5; })) << "and the input";

    sway.reset();
    EXPECT_TRUE(eventually([&] { return !watch.idle_ms(); })) << "the compositor has gone";
    EXPECT_STREQ(watch.protocol(), "");
    EXPECT_EQ(input_idle_seconds(), std::nullopt);
}

// No compositor, one that never answers, and a real one without either idle
// protocol (weston, nested in Xvfb so that it has a seat) answer none.
TEST_F(AwayTest, WithoutACompositorOrItsIdleProtocolTheIdleTimeIsUnknown) {
    EXPECT_EQ(wayland_idle_ms(), std::nullopt) << "WAYLAND_DISPLAY unset";
    setenv("WAYLAND_DISPLAY", "wayland-none", 1);
    EXPECT_EQ(wayland_idle_ms(), std::nullopt) << "no such socket";

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir_ / "run" / "wayland-silent").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 2), 0);
    setenv("WAYLAND_DISPLAY", "wayland-silent", 1);
    // Beyond its backlog too: a compositor that never accepts must not hold
    // the question up either.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(wayland_idle_ms(), std::nullopt) << "a compositor that never answers";
        EXPECT_FALSE(wayland_activated_fullscreen());
    }
    close(fd);

    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb cannot be started";
    Child weston;
    ASSERT_TRUE(weston.start({"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=wayland-weston",
                              "--width=640", "--height=480", "--idle-time=0"},
                             {}, (dir_ / "weston.log").string()));
    setenv("WAYLAND_DISPLAY", "wayland-weston", 1);
    std::set<std::string> globals;
    ASSERT_TRUE(eventually([&] {
        globals = wayland_globals();
        return globals.count("wl_seat") > 0;
    })) << "weston did not start with a seat: " << read_text(dir_ / "weston.log");
    EXPECT_FALSE(globals.count("org_kde_kwin_idle") || globals.count("ext_idle_notifier_v1"));
    EXPECT_EQ(wayland_idle_ms(), std::nullopt);
    EXPECT_EQ(input_idle_seconds().has_value(), true) << "the X server still answers";
}

TEST_F(AwayTest, TheScreenSaversActiveIsLocked) {
    struct Row {
        const char* service;
    };
    const Row rows[] = {{"screensaver"}, {"gnomesaver"}};
    start_buses();
    for (auto& row : rows) {
        SCOPED_TRACE(row.service);
        Talker& saver = standin({row.service});
        EXPECT_FALSE(screen_locked());
        ASSERT_TRUE(saver.say("saver on"));
        EXPECT_TRUE(screen_locked());
        ASSERT_TRUE(saver.say("saver off"));
        EXPECT_FALSE(screen_locked());
        standins_.clear();
        EXPECT_TRUE(eventually([] { return !screen_locked(); }));
    }
}

TEST_F(AwayTest, LogindsLockedHintOnTheSystemBusIsLocked) {
    start_buses();
    Talker& logind = standin({"logind"});
    EXPECT_FALSE(screen_locked());
    ASSERT_TRUE(logind.say("locked on"));
    EXPECT_TRUE(ask_away_buses().logind_locked);
    EXPECT_TRUE(screen_locked());
    ASSERT_TRUE(logind.say("locked off"));
    EXPECT_FALSE(screen_locked());
}

TEST_F(AwayTest, GnomesIdleMonitorGivesTheIdleTimeAndTheLongestSourceCounts) {
    start_buses();
    Talker& mutter = standin({"mutter"});
    ASSERT_TRUE(mutter.say("idle 420500"));
    EXPECT_EQ(ask_away_buses().mutter_idle_ms, 420500);
    EXPECT_EQ(input_idle_seconds(), 420) << "no X server: the monitor alone";

    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb cannot be started";
    ASSERT_TRUE(run_quietly({"xdotool", "mousemove", "5", "5"}));
    EXPECT_EQ(input_idle_seconds(), 420) << "the X server's input is newer";
    ASSERT_TRUE(mutter.say("idle 0"));
    EXPECT_TRUE(eventually([] { return input_idle_seconds().value_or(0) >= 2; })) << "the X server's is older";
}

// Services that own their names but never answer, and buses with nobody on
// them, answer no within their deadlines.
TEST_F(AwayTest, MissingOrHangingServicesAreNo) {
    start_buses();
    EXPECT_FALSE(screen_locked());
    EXPECT_EQ(input_idle_seconds(), std::nullopt);
    standin({"--hang", "screensaver", "gnomesaver", "mutter", "logind"});
    AwayBusAnswers answers = ask_away_buses();
    EXPECT_FALSE(answers.screensaver_active);
    EXPECT_FALSE(answers.gnome_screensaver_active);
    EXPECT_FALSE(answers.logind_locked);
    EXPECT_EQ(answers.mutter_idle_ms, std::nullopt);
}

// The screen savers going inactive and logind's unlock are a return, its
// PrepareForSleep(false) a resume; their opposites are neither (each counted
// once the later signal that is one has been heard, signals keeping order).
TEST_F(AwayTest, ReturnsAndResumesAreHeardAsTheyHappen) {
    start_buses();
    Talker& savers = standin({"screensaver", "gnomesaver"});
    Talker& logind = standin({"logind"});
    std::atomic<int> returns{0}, resumes{0};
    watch_away_events([&] { ++returns; }, [&] { ++resumes; });
    ASSERT_TRUE(eventually([] { return away_watch_subscribed() == 2; })) << "the watch subscribes on both buses";
    int before = returns;
    EXPECT_EQ(before, 0);
    ASSERT_TRUE(savers.say("saver on"));
    ASSERT_TRUE(logind.say("sleep on"));
    ASSERT_TRUE(savers.say("saver off"));
    EXPECT_TRUE(eventually([&] { return returns.load() == before + 2; })) << "both savers said inactive";
    EXPECT_EQ(resumes.load(), 0) << "going to sleep is no resume";
    ASSERT_TRUE(logind.say("sleep off"));
    EXPECT_TRUE(eventually([&] { return resumes.load() == 1; }));
    EXPECT_EQ(returns.load(), before + 2) << "a saver going active is no return";

    ASSERT_TRUE(logind.say("locked on"));
    ASSERT_TRUE(logind.say("locked off"));
    EXPECT_TRUE(eventually([&] { return returns.load() == before + 3; })) << "the unlock";
}

}  // namespace
}  // namespace wendo
