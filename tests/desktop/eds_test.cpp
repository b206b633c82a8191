// The desktop's own calendars against the real calendar service
// (evolution-data-server) on a private session bus: what the port reads,
// live changes reaching the reminders, and a service that is missing or never
// starts. Each suite runs in a process of its own (see CMakeLists.txt): the
// module keeps its connection to the service for the life of the process.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calendar/calendar_sync.h"
#include "calendar/civil.h"
#include "calendar/desktop_calendar.h"
#include "calendar/meeting_reminders.h"
#include "platform/clock.h"
#include "platform/desktop_calendars.h"
#include "platform/time_zone.h"
#include "tests/support/ical_stamp.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPersonal = "system-calendar";

using test::stamp_utc;

std::string stamp_date(int64_t day) {
    const CivilDate d = civil_of_day(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04lld%02d%02d", static_cast<long long>(d.year), d.month, d.day);
    return text;
}

// A private session bus whose service folder is `services`, in a fresh home.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& services) {
        char tmpl[] = "/tmp/wendo-eds-XXXXXX";
        root_ = mkdtemp(tmpl);
        for (const char* sub : {"home", "data", "config", "cache", "runtime"}) fs::create_directories(root_ / sub);
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
        setenv("HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);  // else dconf starts on the bus
        std::ofstream(root_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
            << "<servicedir>" << services << "</servicedir>\n"
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    ~PrivateBus() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // False when the daemon did not start: the test fails.
    bool start() {
        const std::string command =
            "dbus-daemon --config-file=" + (root_ / "bus.conf").string() + " --fork --print-address=1 --print-pid=1";
        FILE* out = popen(command.c_str(), "r");
        if (!out) return false;
        char address[512] = {}, pid[32] = {};
        const bool read = std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
        if (pclose(out) != 0 || !read) return false;
        std::string a(address);
        a.erase(a.find_last_not_of("\n") + 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", a.c_str(), 1);
        pid_ = std::atoi(pid);
        return pid_ > 0;
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
    pid_t pid_ = -1;
};

// ---------------------------------------------------------------------------
// The real service with the built-in "Personal" calendar.

class EdsLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        now_ = now_seconds();
        berlin_ = find_zone("Europe/Berlin");
        ASSERT_NE(berlin_, nullptr);
        // 09:00 in Berlin two days from now: a weekly series of three, the first excluded.
        const int64_t day = floor_div(now_, 86400) + 2;
        series_first_ = zone_instants(berlin_, day * 86400 + 9 * 3600).instants[0];
        bus_ = new PrivateBus("/usr/share/dbus-1/services");
        const fs::path file = bus_->root() / "data" / "evolution" / "calendar" / "system" / "calendar.ics";
        fs::create_directories(file.parent_path());
        // Read by the service when it starts; later edits of the file are not noticed.
        std::ofstream(file, std::ios::binary)
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//wendo//test//EN\r\n"
               "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
               "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
               "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
               "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
               "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
               "BEGIN:VEVENT\r\nUID:zoom-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:"
            << stamp_utc(now_ + 5 * 60) << "\r\nDTEND:" << stamp_utc(now_ + 35 * 60)
            << "\r\nSUMMARY:Zoom call\r\nDESCRIPTION:Join here:\\nhttps://us02web.zoom.us/j/123456?pwd=abc\\nThanks\r\n"
               "END:VEVENT\r\n"
               "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;TZID=Europe/Berlin:"
            << stamp_date(day) << "T090000\r\nDTEND;TZID=Europe/Berlin:" << stamp_date(day)
            << "T093000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEXDATE;TZID=Europe/Berlin:" << stamp_date(day)
            << "T090000\r\nSUMMARY:Weekly sync\r\nEND:VEVENT\r\n"
               "BEGIN:VEVENT\r\nUID:holiday-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:"
            << stamp_date(day) << "\r\nDTEND;VALUE=DATE:" << stamp_date(day + 1)
            << "\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        ASSERT_TRUE(bus_->start()) << "dbus-daemon did not start";
    }
    static void TearDownTestSuite() {
        watch_desktop_calendars({}, nullptr);
        delete bus_;
        bus_ = nullptr;
    }

    static inline PrivateBus* bus_ = nullptr;
    static inline int64_t now_ = 0;
    static inline int64_t series_first_ = 0;
    static inline const Zone* berlin_ = nullptr;
};

TEST_F(EdsLive, ListsThePersonalCalendar) {
    auto list = list_desktop_calendars();
    ASSERT_TRUE(list.ok()) << list.error();
    auto personal = std::find_if(list->begin(), list->end(), [](const auto& c) { return c.id == kPersonal; });
    ASSERT_NE(personal, list->end());
    EXPECT_EQ(personal->name, "Personal");
    EXPECT_FALSE(personal->account.empty());
}

TEST_F(EdsLive, OccurrencesBecomeMeetings) {
    const int64_t from = now_ - kReadBeforeSync, to = series_first_ + 15 * 86400;
    auto instances = desktop_calendar_instances(kPersonal, from, to);
    ASSERT_TRUE(instances.ok()) << instances.error();
    auto holiday = std::find_if(instances->begin(), instances->end(), [](const auto& e) { return e.uid == "holiday-1"; });
    ASSERT_NE(holiday, instances->end());
    EXPECT_TRUE(holiday->all_day);

    auto meetings = desktop_meetings(*instances, from, to);
    std::vector<std::pair<std::string, int64_t>> got;
    for (const auto& m : meetings) got.emplace_back(m.title, m.start);
    // The weekly series' instants, reckoned by our own zone code: the first is excluded.
    const int64_t day = floor_div(series_first_, 86400);
    const int64_t second = zone_instants(berlin_, (day + 7) * 86400 + 9 * 3600).instants[0];
    const int64_t third = zone_instants(berlin_, (day + 14) * 86400 + 9 * 3600).instants[0];
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"Zoom call", now_ + 5 * 60}, {"Weekly sync", second}, {"Weekly sync", third}};
    EXPECT_EQ(got, expected) << "the all-day event is no meeting";
    ASSERT_FALSE(meetings.empty());
    EXPECT_EQ(meetings[0].join_url, "https://us02web.zoom.us/j/123456?pwd=abc");
    EXPECT_NE(meeting_reminder_id("c1", meetings[1]), meeting_reminder_id("c1", meetings[2]));
}

class EdsApp : public EdsLive {
protected:
    void SetUp() override {
        state_.data_path = bus_->root() / "config" / "app.wendo.desktop" / "wendo.json";
        fs::create_directories(state_.data_path.parent_path());
    }
    void TearDown() override {
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (calendar_syncs_running() > 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(calendar_syncs_running(), 0);
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& r : snapshot_data(state_).reminders)
            if (r.source) out.push_back(r.title);
        return out;
    }
    bool has(const std::string& title) {
        auto t = titles();
        return std::find(t.begin(), t.end(), title) != t.end();
    }
    // The condition within `seconds`, checked every 50 ms.
    bool within(double seconds, const std::function<bool()>& done) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    void events(const std::string& args) {
        const std::string command = std::string("/usr/bin/python3 ") + WENDO_EDS_EVENTS + " " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    AppState state_;
};

TEST_F(EdsApp, ASwitchedOnCalendarFollowsAddsChangesAndRemoves) {
    auto added = add_desktop_calendar(state_, kPersonal, "Personal", 10);
    ASSERT_TRUE(added.ok()) << added.error();
    ASSERT_TRUE(within(20, [&] { return has("Zoom call"); })) << "the first sync";
    Data data = snapshot_data(state_);
    auto zoom = std::find_if(data.reminders.begin(), data.reminders.end(),
                             [](const Reminder& r) { return r.title == "Zoom call"; });
    EXPECT_EQ(zoom->join_url, "https://us02web.zoom.us/j/123456?pwd=abc");
    EXPECT_EQ(zoom->event_start, now_ + 5 * 60);
    EXPECT_EQ(zoom->kind, "meeting");
    EXPECT_FALSE(has("Holiday"));
    // The view starts on the module's own thread after the switch; give it the
    // moment the service takes to answer (0.35 s measured) before changing events.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    events(std::string("add ") + kPersonal + " live-1 'Added live' 30");
    EXPECT_TRUE(within(5, [&] { return has("Added live"); })) << "an added event";
    events(std::string("change ") + kPersonal + " live-1 'Changed live'");
    EXPECT_TRUE(within(5, [&] { return has("Changed live") && !has("Added live"); })) << "a changed event";
    events(std::string("remove ") + kPersonal + " live-1");
    EXPECT_TRUE(within(5, [&] { return !has("Changed live"); })) << "a removed event";
    EXPECT_TRUE(has("Zoom call"));
}

// ---------------------------------------------------------------------------
// No service: none listed on the bus, or one that is slow to start. The
// module asks the bus to start the service, once, and goes no further: a
// call of the library would wait on the service (or, with none listed, find
// no calendars and succeed). Seen on the bus itself rather than timed.

// Every message on the private bus from now on, as dbus-monitor prints them.
class BusMonitor {
public:
    explicit BusMonitor(const fs::path& log) : log_(log) {
        const std::string command = "dbus-monitor --session > " + log.string() + " 2>&1 & echo $!";
        FILE* out = popen(command.c_str(), "r");
        char pid[32] = {};
        if (out && std::fgets(pid, sizeof pid, out)) pid_ = std::atoi(pid);
        if (out) pclose(out);
    }
    ~BusMonitor() {
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    // Once it watches: it gives up its own name on becoming a monitor.
    bool watching() {
        for (int i = 0; i < 200; ++i) {
            if (text().find("member=NameLost") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Once it has printed all that went over the bus so far: it prints in
    // order, so a signal sent now comes after all of it.
    bool caught_up() {
        if (std::system("dbus-send --session --type=signal /wendo/test wendo.test.Mark") != 0) return false;
        for (int i = 0; i < 200; ++i) {
            if (text().find("member=Mark") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string text() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The method calls made on the bus whose text holds `what` (dbus-monitor
    // starts each message at the beginning of a line, its arguments indented).
    size_t calls_with(const std::string& what) const {
        std::istringstream lines(text());
        std::vector<std::string> messages;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line[0] != ' ') messages.emplace_back();
            if (!messages.empty()) messages.back() += line + "\n";
        }
        return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.rfind("method call ", 0) == 0 && m.find(what) != std::string::npos;
        });
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
};

void expect_one_start_and_no_more(BusMonitor& monitor) {
    EXPECT_FALSE(list_desktop_calendars().ok());
    EXPECT_FALSE(desktop_calendar_instances(kPersonal, 0, 86400).ok());
    ASSERT_TRUE(monitor.caught_up()) << monitor.text();
    EXPECT_EQ(monitor.calls_with("member=StartServiceByName"), 1u) << "asked once, then not for a while";
    // That request is the one call that names the service.
    EXPECT_EQ(monitor.calls_with("evolution"), 1u) << monitor.text();
}

TEST(EdsAbsent, MissingService) {
    char tmpl[] = "/tmp/wendo-eds-none-XXXXXX";
    const fs::path none = mkdtemp(tmpl);
    PrivateBus bus(none.string());
    ASSERT_TRUE(bus.start()) << "dbus-daemon did not start";
    BusMonitor monitor(bus.root() / "monitor.log");
    ASSERT_TRUE(monitor.watching()) << monitor.text();
    expect_one_start_and_no_more(monitor);
    fs::remove_all(none);
}

// The service takes its name only 10 s after the bus started it, long after
// the module's deadline: a module that waited for it would go on to the
// service, and be seen doing so.
TEST(EdsAbsent, SlowServiceIsGivenUp) {
    char tmpl[] = "/tmp/wendo-eds-slow-XXXXXX";
    const fs::path slow = mkdtemp(tmpl);
    const fs::path started = slow / "started";
    std::ofstream(slow / "org.gnome.evolution.dataserver.Sources5.service")
        << "[D-BUS Service]\nName=org.gnome.evolution.dataserver.Sources5\nExec=/usr/bin/python3 " << WENDO_SLOW_SERVICE
        << " " << started.string() << " org.gnome.evolution.dataserver.Sources5 10\n";
    PrivateBus bus(slow.string());
    ASSERT_TRUE(bus.start()) << "dbus-daemon did not start";
    BusMonitor monitor(bus.root() / "monitor.log");
    ASSERT_TRUE(monitor.watching()) << monitor.text();
    expect_one_start_and_no_more(monitor);
    // The bus did start it.
    for (int i = 0; i < 600 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(started)) << "the service was never started";
    pid_t service = 0;
    std::ifstream(started) >> service;
    ASSERT_GT(service, 0);
    kill(service, SIGKILL);
    fs::remove_all(slow);
}

}  // namespace
}  // namespace wendo
