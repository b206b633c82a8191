// The away answers against real services that each test starts: Xvfb whose
// idle time is reset by real input through XTest (xdotool), stand-in screen
// savers and GNOME's idle monitor on a private session bus, and a stand-in
// logind on a second private bus that DBUS_SYSTEM_BUS_ADDRESS names.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/away.h"
#include "platform/linux/busy_probes_linux.h"
#include "tests/support/daemons.h"

namespace wendo {
namespace {

using namespace linux_busy;
using testing_support::Child;
using testing_support::eventually;
using testing_support::make_temp_dir;
using testing_support::read_text;
using testing_support::run_quietly;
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
    ASSERT_TRUE(eventually([] { return x11_idle_ms().value_or(0) >= 1500; })) << "the idle time grows";
    EXPECT_GE(input_idle_seconds().value_or(0), 1);
    ASSERT_TRUE(run_quietly({"xdotool", "mousemove", "17", "23"})) << "xdotool moves the pointer through XTest";
    EXPECT_LT(x11_idle_ms().value_or(1000000), 1500) << "input resets it";
    ASSERT_TRUE(eventually([] { return x11_idle_ms().value_or(0) >= 1500; }));
    ASSERT_TRUE(run_quietly({"xdotool", "key", "shift"}));
    EXPECT_LT(x11_idle_ms().value_or(1000000), 1500) << "a key resets it too";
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
    // The watch subscribes on its own thread: a return it hears shows it is listening.
    ASSERT_TRUE(eventually([&] {
        savers.say("saver off");
        return returns.load() > 0;
    })) << "the watch hears the screen savers";
    int before = returns;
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
