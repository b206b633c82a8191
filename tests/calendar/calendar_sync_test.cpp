// End to end: a calendar served by a loopback server, connected with the
// commands and synced into meeting reminders in the shared state, followed
// through a title change, "done", a move, a lead-time change, a cancellation,
// a failing fetch, switching off and removal.

#include "calendar/calendar_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/calendar_commands.h"
#include "app/startup.h"
#include "calendar/link.h"
#include "platform/link_protection.h"
#include "calendar/meeting_reminders.h"
#include "tests/support/loopback_server.h"
#include "platform/clock.h"
#include "store/data_file.h"
#include "store/records_json.h"
#include "tests/support/ical_stamp.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;
using test::Connection;
using test::LoopbackServer;

using test::stamp_utc;

// Polls a condition that another thread brings about, every 10 ms for up to 20 seconds. The
// condition is tested before the deadline, so it runs at least once; a timeout returns false, and
// the caller has to assert on the result.
bool testing_eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Gives each test its own state, data folder and loopback server. Syncs started by the commands
// run on other threads, so a test calls wait_for_syncs before it reads their results, while sync()
// does the work before it returns.
class CalendarSync : public ::testing::Test {
protected:
    void SetUp() override {
        // A proxy set in the environment could take the requests meant for the loopback server.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(v);
        // mkdtemp writes the folder's final name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/wendo-calendar-XXXXXX";
        root_ = mkdtemp(tmpl);
        // Keeps the link key out of the user's own data folder; the tests that remove the key find
        // its folder below this one.
        setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);
        state_.data_path = root_ / "app.wendo.desktop" / "wendo.json";
        fs::create_directories(state_.data_path.parent_path());
        // Counts stored changes by the event that announces them. Commits also come from sync
        // threads, which is why commits_ is atomic.
        state_.shell.emit = [this](std::string_view, std::string_view event, std::string_view) {
            if (event == "wendo://data-changed") ++commits_;
        };
        // The answer is built from status_ and body_ when a request arrives, so serve() changes
        // what the next fetch gets without restarting the server.
        server_ = std::make_unique<LoopbackServer>([this](Connection& c) {
            std::lock_guard lock(mutex_);
            c.send(test::http_answer(status_, body_));
        });
        // These settings reach the syncs that a test runs itself; the commands are not given them.
        // A named zone keeps the results independent of the machine's own.
        settings_.zone = find_zone("Europe/Berlin");
        settings_.fetch.timeouts = {3000, 3000, 1000, 3000};
    }
    void TearDown() override {
        // The order matters: sync threads use state_ and the server and may start saves, so they
        // must end first, then the saves, and only then may the server and the folder go.
        wait_for_syncs();
        wait_for_saves(state_);  // the last commit's save may still be writing into root_
        server_.reset();
        fs::remove_all(root_);
    }

    // Sets the answer for the fixture's own handler. A test that calls set_handler has replaced
    // that handler, so later calls here no longer change what is sent.
    void serve(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }
    // The UID stays the same between calls, so a new title, start or status reads as a change to
    // one meeting. The second event, from 2020, is there to be left out: a meeting count of 1
    // shows that it was.
    void serve_meeting(const std::string& title, int64_t start, bool cancelled = false) {
        serve(200, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:design-1\r\nDTSTART:" + stamp_utc(start) +
                       "\r\nSUMMARY:" + title + "\r\n" + (cancelled ? "STATUS:CANCELLED\r\n" : "") +
                       "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:old\r\nDTSTART:20200101T090000Z\r\nEND:VEVENT\r\n"
                       "END:VCALENDAR\r\n");
    }
    // ASSERT_EQ leaves only this helper when it fails: the test is marked as failed but its body
    // goes on, and so does TearDown. The 60 seconds bound a sync that hangs.
    void wait_for_syncs() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (calendar_syncs_running() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(calendar_syncs_running(), 0);
    }
    Data data() { return snapshot_data(state_); }
    // A reminder with a source came from a calendar, so reminders a user made are left out.
    std::vector<Reminder> meeting_reminders() {
        std::vector<Reminder> out;
        for (const auto& r : data().reminders)
            if (r.source) out.push_back(r);
        return out;
    }
    // Runs on the test's own thread, so the result can be read right after it. id_ must be set
    // first.
    void sync() { sync_calendar(state_, id_, settings_); }

    fs::path root_;
    AppState state_;
    std::atomic<int> commits_{0};
    std::unique_ptr<LoopbackServer> server_;
    // Guards status_ and body_, which the test writes and the server's handler reads.
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
    SyncSettings settings_;
    // The calendar that sync() works on, set by a test from the result of add_calendar.
    std::string id_;
};

// One meeting is followed through its whole life in a single test, so each step starts from the
// state the step before left, and the steps can't be reordered or run alone.
TEST_F(CalendarSync, FollowsAMeetingFromFeedToReminder) {
    // Rounding down to the minute makes the start up to 59 seconds less than three hours away:
    // 1000000030 gives 1000010820.
    const int64_t start = (now_seconds() / 60 + 180) * 60;  // three hours ahead, on the minute
    serve_meeting("Design review", start);

    // Connect: the command stores the calendar and syncs it on a thread of its own.
    auto added = add_calendar(state_, server_->base() + "/SECRET-TOKEN/calendar.ics", std::string("Work"), 10);
    ASSERT_TRUE(added.ok()) << added.error();
    ASSERT_EQ(added->calendars.size(), 1u);
    id_ = added->calendars[0].id;
    wait_for_syncs();
    {
        const Data d = data();
        ASSERT_TRUE(d.calendars[0].last_sync) << d.calendars[0].last_error.value_or("");
        // The feed has two events, but the one from 2020 is not counted.
        EXPECT_EQ(d.calendars[0].meetings, 1u);
        EXPECT_FALSE(d.calendars[0].last_error);
    }
    auto rs = meeting_reminders();
    ASSERT_EQ(rs.size(), 1u);
    const std::string first_id = rs[0].id;
    // The id is made from the calendar, the UID and the start. That is why a new title keeps the
    // reminder below and a new time replaces it.
    EXPECT_EQ(first_id, meeting_reminder_id(id_, {"design-1", "", start}));
    EXPECT_EQ(rs[0].title, "Design review");
    // Ten minutes of lead time are 600 seconds.
    EXPECT_EQ(rs[0].next_due, start - 600);
    EXPECT_EQ(rs[0].event_start, start);
    // One commit stores the calendar and another the result of its sync; the check is a lower
    // bound, so further commits don't break it.
    EXPECT_GE(commits_.load(), 2);
    {
        // The file is written after the commit, so reading it without waiting could find an older
        // state.
        wait_for_saves(state_);
        std::ifstream in(state_.data_path);
        std::stringstream file;
        file << in.rdbuf();
        // Finding the title proves that the meeting was saved; without this, an empty file would
        // pass the next check too.
        EXPECT_NE(file.str().find("Design review"), std::string::npos);
        EXPECT_EQ(file.str().find("SECRET-TOKEN"), std::string::npos) << "the link is never on disk in the clear";
    }
    // The link decides, not the name: this call gives no name and is still refused.
    auto again = add_calendar(state_, server_->base() + "/SECRET-TOKEN/calendar.ics", std::nullopt, 10);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "That calendar is already connected.");

    // The title changes in the calendar: same reminder, new title.
    serve_meeting("Design review (agenda)", start);
    sync();
    rs = meeting_reminders();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].id, first_id);
    EXPECT_EQ(rs[0].title, "Design review (agenda)");

    // Answered "done": the reminder is switched off and stays so.
    {
        // Switches the reminder off directly in the shared state, so the lock that guards the data
        // is needed. The sync below reads an unchanged feed and must not switch it on again.
        std::lock_guard lock(state_.data_lock);
        for (auto& r : state_.inner.data.reminders)
            if (r.id == first_id) r.enabled = false;
    }
    sync();
    rs = meeting_reminders();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_FALSE(rs[0].enabled);

    // Moved by an hour: a new reminder at the new time replaces the answered one.
    serve_meeting("Design review (agenda)", start + 3600);
    sync();
    rs = meeting_reminders();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_NE(rs[0].id, first_id);
    EXPECT_TRUE(rs[0].enabled);
    EXPECT_EQ(rs[0].next_due, start + 3600 - 600);

    // Lead time 10 -> 15: the pending reminder goes at once and the sync the
    // command starts makes it again 15 minutes ahead.
    auto updated = update_calendar(state_, id_, "", 15, true);
    ASSERT_TRUE(updated.ok());
    // The update passed an empty name, which keeps the old one.
    EXPECT_EQ(updated->calendars[0].name, "Work");
    wait_for_syncs();
    rs = meeting_reminders();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].next_due, start + 3600 - 900);

    // Cancelled in the calendar: the reminder goes.
    serve_meeting("Design review (agenda)", start + 3600, true);
    sync();
    EXPECT_TRUE(meeting_reminders().empty());
    EXPECT_EQ(data().calendars[0].meetings, 0u);

    // A failing fetch records its sentence and keeps the rest; success clears it.
    serve_meeting("Design review", start);
    sync();
    // Kept to show that a failed fetch leaves the time of the last good sync alone.
    const auto synced_at = data().calendars[0].last_sync;
    serve(404, "gone");
    sync();
    {
        const Data d = data();
        EXPECT_EQ(d.calendars[0].last_error, "The calendar link no longer exists. Create a fresh one and paste it in.");
        EXPECT_EQ(d.calendars[0].last_sync, synced_at);
        EXPECT_EQ(meeting_reminders().size(), 1u);
    }
    // A sign-in page comes with status 200, so the status can't tell it from a calendar; the body
    // has to.
    serve(200, "<html>Sign in</html>");
    sync();
    EXPECT_EQ(data().calendars[0].last_error,
              "That link didn't give back a calendar. Use the .ics link from Outlook or Google Calendar.");
    serve_meeting("Design review", start);
    sync();
    EXPECT_FALSE(data().calendars[0].last_error);

    // Switched off: reminders go at once; a sync then records nothing.
    ASSERT_TRUE(update_calendar(state_, id_, "Work", 15, false).ok());
    EXPECT_TRUE(meeting_reminders().empty());
    // The count is taken after the switch-off has made its own commit, so an equal count
    // afterwards means that the sync stored nothing.
    const int commits = commits_.load();
    sync();
    EXPECT_EQ(commits_.load(), commits);
    EXPECT_TRUE(meeting_reminders().empty());

    const Data removed = remove_calendar(state_, id_);
    EXPECT_TRUE(removed.calendars.empty());
    auto missing = update_calendar(state_, id_, "Work", 15, true);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "That calendar isn't connected any more.");
}

// Two calendars read the same feed under two paths, and one is switched off. A new title and start
// before the common sync tell a fresh reminder from one left by the first sync.
TEST_F(CalendarSync, SyncAllRunsEveryEnabledCalendar) {
    const int64_t start = (now_seconds() / 60 + 120) * 60;
    serve_meeting("Stand-up", start);
    ASSERT_TRUE(add_calendar(state_, server_->base() + "/a.ics", std::nullopt, 5).ok());
    ASSERT_TRUE(add_calendar(state_, server_->base() + "/b.ics", std::nullopt, 5).ok());
    wait_for_syncs();
    const std::string second = data().calendars[1].id;
    ASSERT_TRUE(update_calendar(state_, second, "", 5, false).ok());
    wait_for_syncs();
    serve_meeting("Stand-up (moved)", start + 600);
    // No id means every enabled calendar, here just the first.
    sync_calendars(state_, std::nullopt);
    wait_for_syncs();
    const auto rs = meeting_reminders();
    ASSERT_EQ(rs.size(), 1u) << "only the enabled calendar has reminders";
    EXPECT_EQ(rs[0].title, "Stand-up (moved)");
    EXPECT_EQ(rs[0].source, data().calendars[0].id);
}

// Runs the commands as a page does, from JSON text to a reply. The rows share one state and depend
// on their order: the first adds the calendar that the second finds connected and the last still
// finds in the list.
TEST_F(CalendarSync, CommandsThroughTheTable) {
    CommandTable table;
    add_calendar_commands(table);
    serve_meeting("Stand-up", (now_seconds() / 60 + 120) * 60);
    using Kind = CommandReply::Kind;
    struct Row {
        const char* name;
        const char* command;
        std::string args;
        Kind kind;
        std::string contains;
    };
    const std::string url = server_->base() + "/team.ics";
    // In the first row a lead time of 0 is raised to 1. The second puts spaces around the link, so
    // it is recognised only if they are trimmed. A number sent as a string is a bad argument, and
    // the reply names the field.
    const Row rows[] = {
        {"added, lead time limited", "add_calendar", R"({"url":")" + url + R"(","name":null,"leadMinutes":0})",
         Kind::Value, R"("leadMinutes":1)"},
        {"the same link again", "add_calendar", R"({"url":" )" + url + R"( ","name":"x","leadMinutes":5})",
         Kind::Sentence, "That calendar is already connected."},
        {"not a link", "add_calendar", R"({"url":"team.ics","name":"x","leadMinutes":5})", Kind::Sentence,
         "Paste the full calendar link, starting with https://"},
        {"lead time of the wrong type", "add_calendar", R"({"url":")" + url + R"(","name":null,"leadMinutes":"5"})",
         Kind::BadArgument, "leadMinutes"},
        {"unknown calendar", "update_calendar", R"({"id":"c1","name":"","leadMinutes":5,"enabled":true})",
         Kind::Sentence, "That calendar isn't connected any more."},
        {"sync all answers at once", "sync_calendars", R"({"id":null})", Kind::Value, "null"},
        {"removing an unknown id is no error", "remove_calendar", R"({"id":"c1"})", Kind::Value, R"("calendars":[{)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandReply reply = run_command(table, state_, row.command, row.args);
        EXPECT_EQ(reply.kind, row.kind) << reply.text;
        EXPECT_NE(reply.text.find(row.contains), std::string::npos) << reply.text;
        // The row with "team.ics" as its link is covered too, so an error must not quote even
        // input that is no link.
        if (reply.kind != Kind::Value) {
            EXPECT_EQ(reply.text.find("team.ics"), std::string::npos) << "no sentence repeats the link";
        }
    }
    // The first row and the "sync all" row start syncs on other threads; after both there is still
    // one reminder for the one meeting.
    wait_for_syncs();
    EXPECT_EQ(meeting_reminders().size(), 1u);
}

// The meeting's link goes from the feed to the desktop's handler, and only
// the link stored for that meeting, checked again, is ever opened.
TEST_F(CalendarSync, JoinMeetingOpensOnlyTheStoredLink) {
    CommandTable table;
    add_calendar_commands(table);
    std::vector<std::string> opened;
    // Records the links in place of opening them, so the test sees exactly what the desktop would
    // have been handed.
    state_.shell.open_link = [&](std::string_view url) { opened.emplace_back(url); };
    const int64_t start = (now_seconds() / 60 + 120) * 60;
    // In calendar text a comma is escaped with a backslash. The link has to end before that
    // backslash, so the stored one stops at "pwd=x".
    serve(200, "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:j1\r\nDTSTART:" + stamp_utc(start) +
                   "\r\nSUMMARY:Sync\r\nDESCRIPTION:Join: https://us02web.zoom.us/j/8551?pwd=x\\, dial in\r\n"
                   "END:VEVENT\r\nEND:VCALENDAR\r\n");
    const std::string url = server_->base() + "/team.ics";
    ASSERT_EQ(run_command(table, state_, "add_calendar", R"({"url":")" + url + R"(","name":null,"leadMinutes":10})").kind,
              CommandReply::Kind::Value);
    wait_for_syncs();
    auto meetings = meeting_reminders();
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings[0].join_url, "https://us02web.zoom.us/j/8551?pwd=x");
    const std::string meeting_id = meetings[0].id;

    CommandReply reply = run_command(table, state_, "join_meeting", R"({"id":")" + meeting_id + R"("})");
    EXPECT_EQ(reply.kind, CommandReply::Kind::Value) << reply.text;
    EXPECT_EQ(opened, std::vector<std::string>{"https://us02web.zoom.us/j/8551?pwd=x"});

    {
        // Changes the shared data under its lock to make two cases the feed can't give: a reminder
        // with a link but no source, and a meeting whose stored link is not https.
        std::lock_guard lock(state_.data_lock);
        Reminder own;
        own.id = "own";
        own.title = "Mine";
        own.join_url = "https://zoom.us/j/1";  // not a meeting: never joinable
        state_.inner.data.reminders.push_back(own);
        for (auto& r : state_.inner.data.reminders)
            if (r.id == meeting_id) r.join_url = "javascript:alert(1)";  // a data file written by hand
    }
    struct Row {
        const char* name;
        std::string args;
        CommandReply::Kind kind;
    };
    const Row rows[] = {
        {"a stored link that is not https", R"({"id":")" + meeting_id + R"("})", CommandReply::Kind::Sentence},
        {"a reminder that is no meeting", R"({"id":"own"})", CommandReply::Kind::Sentence},
        {"an unknown id", R"({"id":"nope"})", CommandReply::Kind::Sentence},
        {"a link in place of an id", R"({"id":"https://zoom.us/j/1"})", CommandReply::Kind::Sentence},
        {"no id", R"({})", CommandReply::Kind::BadArgument},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reply = run_command(table, state_, "join_meeting", row.args);
        EXPECT_EQ(reply.kind, row.kind) << reply.text;
        // The refusals share one sentence, so a reply doesn't tell an unknown id from a meeting
        // whose link was turned down.
        if (row.kind == CommandReply::Kind::Sentence) {
            EXPECT_EQ(reply.text, "That meeting has no link to join.");
        }
        EXPECT_EQ(reply.text.find("zoom"), std::string::npos) << "no answer repeats a link";
    }
    // Still the one link from the first join: none of the refused rows reached open_link.
    EXPECT_EQ(opened.size(), 1u);
}

// Daily series that began yesterday: each gives a meeting on every day of the window.
std::string flood_feed(int series) {
    // Midnight UTC of the day before, so the series are already running and the window takes its
    // meetings from the repeats.
    const int64_t yesterday = (now_seconds() / 86400 - 1) * 86400;
    std::string feed = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    // Each series starts one second after the last, so the starts differ and sorting by time is
    // well defined; 5000 series spread over the first 5000 seconds of the day.
    for (int i = 0; i < series; ++i)
        feed += "BEGIN:VEVENT\r\nUID:flood-" + std::to_string(i) + "\r\nDTSTART:" + stamp_utc(yesterday + i % 86400) +
                "\r\nRRULE:FREQ=DAILY\r\nSUMMARY:Flood\r\nEND:VEVENT\r\n";
    return feed + "END:VCALENDAR\r\n";
}

TEST_F(CalendarSync, AFloodOfMeetingsIsCutToTheEarliest) {
    serve(200, flood_feed(5000));
    auto added = add_calendar(state_, server_->base() + "/flood.ics", std::nullopt, 10);
    ASSERT_TRUE(added.ok());
    id_ = added->calendars[0].id;
    wait_for_syncs();
    const Data d = data();
    ASSERT_TRUE(d.calendars[0].last_sync) << d.calendars[0].last_error.value_or("");
    // 5000 daily series reach 40000 once the window gives eight meetings of each. The count is of
    // meetings read, while the reminders below are cut to the limit.
    EXPECT_GE(d.calendars[0].meetings, 40000u) << "every meeting read is counted";
    const auto rs = meeting_reminders();
    ASSERT_EQ(rs.size(), kMaxMeetingReminders);
    // Each series has one meeting in 24 hours, so about 5000 start within the next day. If the
    // earliest are kept, the last of them lies inside that day; this needs kMaxMeetingReminders to
    // be no more than that.
    int64_t latest_kept = 0;
    for (const auto& r : rs) latest_kept = std::max(latest_kept, *r.event_start);
    EXPECT_LT(latest_kept, now_seconds() + 86400) << "the earliest meetings are kept";
}

// "Sync now" pressed three times during a slow sync starts no sync beside it:
// the running one goes round once more when it ends.
TEST_F(CalendarSync, SyncNowDuringASyncIsOneMoreRound) {
    const int64_t start = (now_seconds() / 60 + 120) * 60;
    serve_meeting("Stand-up", start);
    auto added = add_calendar(state_, server_->base() + "/slow.ics", std::nullopt, 10);
    ASSERT_TRUE(added.ok());
    id_ = added->calendars[0].id;
    wait_for_syncs();
    // Counted after the first sync has ended, so the numbers below hold only what the three
    // presses cause.
    const size_t before = server_->requests().size();

    // The server now takes a while; "Sync now" is pressed three times meanwhile.
    std::string answer;
    {
        // The answer is copied once under the lock and captured by value, so the new handler needs
        // neither the lock nor this scope.
        std::lock_guard lock(mutex_);
        answer = test::http_answer(200, body_);
    }
    server_->set_handler([answer](Connection& c) {
        // The hold has to outlast the three presses, which take about 300 ms with their pauses;
        // otherwise a press could find no sync running and start a fresh one.
        c.hold(1500);
        c.send(answer);
    });
    const int commits = commits_.load();
    for (int i = 0; i < 3; ++i) {
        sync_calendars(state_, id_);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(calendar_syncs_running(), 1) << "one thread syncs the calendar";
    // A sync asked for on this thread meanwhile waits for the same rounds.
    sync();
    // Three presses and one direct call make two requests, not four, since those that come during
    // a sync share one further round.
    EXPECT_EQ(server_->requests().size(), before + 2) << "the running sync and one more round";
    wait_for_syncs();
    // Checked again once no sync is running, to show that no later round was still waiting.
    EXPECT_EQ(server_->requests().size(), before + 2);
    // Each of the two rounds commits once.
    EXPECT_EQ(commits_.load(), commits + 2);
    EXPECT_EQ(meeting_reminders().size(), 1u);
}

// "Connect again" with a new link while a slow sync of the old one runs: the
// old link's meetings are never stored, and the new link is read at once.
TEST_F(CalendarSync, ALinkPastedAgainDuringASyncIsReadAtOnce) {
    const int64_t start = (now_seconds() / 60 + 180) * 60;
    // The title doubles as the UID, so the two links give two different meetings and not two
    // versions of one.
    auto feed = [&](const std::string& title) {
        return test::http_answer(200, "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + title + "\r\nDTSTART:" +
                                          stamp_utc(start) + "\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    };
    // The handler borrows feed and start from this test, so the syncs must have ended before the
    // body returns. Only the old link is slow, which leaves time to paste the new one.
    server_->set_handler([&](Connection& c) {
        if (c.target() == "/old.ics") c.hold(1500);
        c.send(feed(c.target() == "/old.ics" ? "Old plan" : "New plan"));
    });
    std::mutex seen_lock;
    std::vector<std::string> payloads;
    // Replaces the fixture's counter, so commits_ stands still in this test. Events can come from
    // sync threads, hence a lock for the list.
    state_.shell.emit = [&](std::string_view, std::string_view, std::string_view payload) {
        std::lock_guard lock(seen_lock);
        payloads.emplace_back(payload);
    };
    auto added = add_calendar(state_, server_->base() + "/old.ics", std::string("Work"), 10);
    ASSERT_TRUE(added.ok()) << added.error();
    id_ = added->calendars[0].id;
    // Waits until the old link's request has reached the server. Without this the reconnect could
    // come before the sync had begun to read, and the case would not be tested.
    ASSERT_TRUE(testing_eventually([&] { return server_->requests().size() == 1; })) << "the old link is being read";

    const std::string new_link = server_->base() + "/new.ics";
    auto again = reconnect_calendar(state_, id_, new_link);
    ASSERT_TRUE(again.ok()) << again.error();
    wait_for_syncs();

    const Data d = data();
    EXPECT_EQ(d.calendars[0].url, new_link);
    EXPECT_FALSE(d.calendars[0].last_error);
    const auto rs = meeting_reminders();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].title, "New plan");
    std::lock_guard lock(seen_lock);
    // The final state alone would miss an old result that was stored for a moment and then
    // replaced; the events show each state that was announced.
    for (const auto& p : payloads) EXPECT_EQ(p.find("Old plan"), std::string::npos) << "the old link's result was stored";
    EXPECT_EQ(server_->requests().size(), 2u);
}

// A lead time changed while a sync runs, whichever of that sync and the next
// fails: the meeting reminders the change removed come back with the new
// lead time.
TEST_F(CalendarSync, ALeadTimeChangedDuringASyncIsNotLost) {
    const int64_t start = (now_seconds() / 60 + 180) * 60;
    serve_meeting("Planning", start);
    std::string good;
    {
        std::lock_guard lock(mutex_);
        good = test::http_answer(200, body_);
    }
    const std::string bad = test::http_answer(500, "busy");
    // Each row fails one of two syncs. The change removes the pending reminder, so whichever sync
    // works has to make it again with the new lead time.
    struct Row {
        const char* name;
        std::string during, after;  // the slow answer to the running sync, then the others
        bool error_after;
    };
    const Row rows[] = {
        {"the running sync fails, the next works", bad, good, false},
        {"the running sync works, the next fails", good, bad, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row before left its own handler in place, so a good answer is set again for the
        // first sync.
        server_->set_handler([good](Connection& c) { c.send(good); });
        // The row's index makes the link differ, team0.ics and then team1.ics.
        auto added = add_calendar(state_, server_->base() + "/team" + std::to_string(&row - rows) + ".ics",
                                  std::nullopt, 10);
        ASSERT_TRUE(added.ok()) << added.error();
        id_ = added->calendars.back().id;
        wait_for_syncs();
        ASSERT_EQ(meeting_reminders().size(), 1u);

        // The handler holds this counter by value through a shared pointer, and a copy of the row,
        // so it stays valid after the loop moves on. It is atomic because requests are answered on
        // other threads than this one.
        auto answered = std::make_shared<std::atomic<int>>(0);
        server_->set_handler([answered, row](Connection& c) {
            // The first request is the running sync and gets the slow answer; later ones get the
            // other.
            if ((*answered)++ == 0) {
                c.hold(1500);
                c.send(row.during);
            } else {
                c.send(row.after);
            }
        });
        const size_t before = server_->requests().size();
        sync_calendars(state_, id_);
        // The change has to fall inside the held request, so the test waits for that request
        // before it updates.
        ASSERT_TRUE(testing_eventually([&] { return server_->requests().size() == before + 1; }));
        ASSERT_TRUE(update_calendar(state_, id_, "", 15, true).ok());
        EXPECT_TRUE(meeting_reminders().empty()) << "the pending reminder goes at once";
        wait_for_syncs();

        const auto rs = meeting_reminders();
        ASSERT_EQ(rs.size(), 1u);
        // 15 minutes are 900 seconds. In the second row the feed was asked for under the old 10
        // minutes, but its meetings are stored with the new value.
        EXPECT_EQ(rs[0].next_due, start - 900);
        // The error tells of the last round: cleared in the first row, where that round worked,
        // and set in the second.
        EXPECT_EQ(data().calendars.back().last_error.has_value(), row.error_after);
        // Leaves no calendar and no meeting reminder behind, so the next row can expect exactly
        // one again.
        remove_calendar(state_, id_);
    }
}

// A feed its service moved is read where it now is; the link stays the one
// the user pasted.
TEST_F(CalendarSync, AMovedFeedIsFollowedAndTheLinkStaysAsPasted) {
    const int64_t start = (now_seconds() / 60 + 180) * 60;
    serve_meeting("Review", start);
    std::string answer;
    {
        std::lock_guard lock(mutex_);
        answer = test::http_answer(200, body_);
    }
    server_->set_handler([answer](Connection& c) {
        // The redirect is relative and is resolved against the folder of the first link:
        // "../new/cal.ics" from /old/cal.ics is /new/cal.ics. Any other path gets the calendar.
        c.send(c.target() == "/old/cal.ics" ? test::http_redirect(301, "../new/cal.ics") : answer);
    });
    const std::string link = server_->base() + "/old/cal.ics";
    auto added = add_calendar(state_, link, std::nullopt, 10);
    ASSERT_TRUE(added.ok());
    id_ = added->calendars[0].id;
    wait_for_syncs();
    const Data d = data();
    // The message is built only if the check fails, and then last_error has a value, so reading it
    // here is sound.
    EXPECT_FALSE(d.calendars[0].last_error) << *d.calendars[0].last_error;
    EXPECT_EQ(d.calendars[0].url, link);
    EXPECT_EQ(meeting_reminders().size(), 1u);
}

// Start-up without the link key (its folder gone, as after a restore without
// it): the link stays in the file as it was, the syncs say what to do, the
// page never gets the protected text, and the next sync after the key is
// back works with no start-up between.
TEST_F(CalendarSync, ALinkWithoutItsKeyIsKeptAndSyncsAgainOnceTheKeyIsBack) {
    const int64_t start = (now_seconds() / 60 + 180) * 60;
    serve_meeting("Planning", start);
    const std::string link = server_->base() + "/SECRET-TOKEN/calendar.ics";
    auto added = add_calendar(state_, link, std::string("Work"), 10);
    ASSERT_TRUE(added.ok()) << added.error();
    id_ = added->calendars[0].id;
    wait_for_syncs();
    ASSERT_EQ(meeting_reminders().size(), 1u);
    // Reads the link as it stands in the file, in its protected form, to compare it before and
    // after the second start.
    auto stored_url = [&] {
        std::ifstream in(state_.data_path);
        std::stringstream file;
        file << in.rdbuf();
        return parse_json(file.str())->at("calendars").at(0).at("url").get<std::string>();
    };
    // The first run ends as at quit: its saver would otherwise still write
    // the link under a key it makes anew once the folder is gone.
    auto quit = save_now_and_hold(state_);
    // Read after the last save of the first run, so later saves are measured against the final
    // text.
    const std::string stored = stored_url();

    const fs::path key_folder = root_ / "share" / "app.wendo.desktop";
    // Moved aside instead of deleted, because the test brings the same key back later.
    fs::rename(key_folder, root_ / "key-backup");
    std::vector<std::string> page;
    // The second run gets its own shell, so page holds only what that run sends out.
    Shell shell;
    shell.emit = [&](std::string_view, std::string_view, std::string_view payload) { page.emplace_back(payload); };
    Started started = start_core(shell, state_.data_path, now_seconds(), settings_.zone);
    AppState& again = *started.state;
    EXPECT_EQ(stored_url(), stored) << "start-up saves the link as it was";
    // A link that can't be read is an empty string in memory; the protected text is kept apart
    // from it and goes only to the file.
    ASSERT_EQ(snapshot_data(again).calendars.at(0).url, "");

    sync_calendar(again, id_, settings_);
    {
        const Data d = snapshot_data(again);
        EXPECT_EQ(d.calendars[0].last_error,
                  "This calendar's link can't be read on this computer. Connect it again, or restore the key folder.");
        EXPECT_EQ(d.reminders.size(), data().reminders.size()) << "the meeting reminders stay";
        // Builds the file's text from the snapshot to show that the protected link travels with
        // the data and is written back unchanged.
        auto text = data_file_text(d);
        ASSERT_TRUE(text.ok()) << text.error();
        EXPECT_EQ(parse_json(*text)->at("calendars").at(0).at("url"), stored) << "each save writes it unchanged";
        EXPECT_FALSE(fs::exists(key_folder / "link.key")) << "no new key is made for a kept link";
    }
    // With no payloads the loop below would pass without checking a thing.
    ASSERT_FALSE(page.empty());
    // The first 24 characters are enough to find the protected text, even where a payload holds
    // just a part of it.
    for (const auto& payload : page) EXPECT_EQ(payload.find(stored.substr(0, 24)), std::string::npos) << payload;

    // A folder can't be renamed onto one that has files in it, so whatever the second run made
    // there goes first.
    fs::remove_all(key_folder);
    fs::rename(root_ / "key-backup", key_folder);
    serve_meeting("Planning (moved)", start + 600);
    // Works on the same running state, so the key must be looked for again at sync time and not
    // only at start-up.
    sync_calendar(again, id_, settings_);
    const Data d = snapshot_data(again);
    EXPECT_EQ(d.calendars[0].last_error, std::nullopt);
    EXPECT_EQ(d.calendars[0].url, link);
    bool moved = false;
    for (const auto& r : d.reminders) moved = moved || r.title == "Planning (moved)";
    EXPECT_TRUE(moved);
    for (const auto& payload : page) EXPECT_EQ(payload.find(stored.substr(0, 24)), std::string::npos) << payload;
}


// "Connect it again" heals the calendar the sentence is on: the same record
// with its name, lead time and meetings, the link stored under the key made
// now; no second calendar.
TEST_F(CalendarSync, ALockedLinkPastedAgainHealsTheSameCalendar) {
    const int64_t start = (now_seconds() / 60 + 180) * 60;
    serve_meeting("Planning", start);
    const std::string link = server_->base() + "/SECRET-TOKEN/calendar.ics";
    const std::string home = server_->base() + "/home.ics";
    // A lead time of 25 differs from the 10 of the other calendar, so the check at the end can
    // tell a kept value from a default or a mixed-up one.
    auto added = add_calendar(state_, link, std::string("Work"), 25);
    ASSERT_TRUE(added.ok()) << added.error();
    id_ = added->calendars[0].id;
    wait_for_syncs();
    auto quit = save_now_and_hold(state_);
    const fs::path key_folder = root_ / "share" / "app.wendo.desktop";
    fs::remove_all(key_folder);  // a restore without it: the old key is gone for good
    Shell shell;
    Started started = start_core(shell, state_.data_path, now_seconds(), settings_.zone);
    AppState& again = *started.state;
    ASSERT_EQ(snapshot_data(again).calendars.at(0).url, "");
    ASSERT_TRUE(add_calendar(again, home, std::string("Home"), 10).ok()) << "under a new key";
    wait_for_syncs();
    // This sync can't read its link, so it puts the calendar into the state that the page would
    // ask the user to mend.
    sync_calendar(again, id_, settings_);
    // Counts the reminders of both calendars, as the locked one keeps those from the first run.
    const size_t meetings = snapshot_data(again).reminders.size();

    struct Refused {
        std::string id, url, sentence;
    };
    // The cases are text that is no link, a link that another calendar already uses, and an id
    // that isn't there. The expected text of the first comes from the link check itself, so both
    // must give the same sentence.
    for (const Refused& r : std::vector<Refused>{
             {id_, "not a link", normalize_calendar_link("not a link").error()},
             {id_, home, "That calendar is already connected."},
             {"c1", link, "That calendar isn't connected any more."},
         }) {
        auto answer = reconnect_calendar(again, r.id, r.url);
        ASSERT_FALSE(answer.ok()) << r.url;
        EXPECT_EQ(answer.error(), r.sentence);
        EXPECT_EQ(snapshot_data(again).calendars.at(0).url, "") << "still locked after " << r.url;
    }

    // The feed changes for both calendars, but only the reconnected one is synced after this, so
    // the other keeps its old reminder.
    serve_meeting("Planning (moved)", start + 600);
    auto healed = reconnect_calendar(again, id_, link);
    ASSERT_TRUE(healed.ok()) << healed.error();
    wait_for_syncs();
    const Data d = snapshot_data(again);
    ASSERT_EQ(d.calendars.size(), 2u);
    const Calendar& c = d.calendars[0];
    EXPECT_EQ(c.id, id_);
    EXPECT_EQ(c.name, "Work");
    EXPECT_EQ(c.lead_minutes, 25u);
    EXPECT_EQ(c.url, link);
    EXPECT_EQ(c.last_error, std::nullopt);
    // The new start gives the meeting a new reminder, and the old one has to go for the total to
    // stay the same.
    EXPECT_EQ(d.reminders.size(), meetings) << "the meeting is moved, not doubled";
    bool moved = false;
    // The source is checked as well, since both calendars read the same feed and the title alone
    // wouldn't show which was synced.
    for (const auto& r : d.reminders) moved = moved || (r.title == "Planning (moved)" && r.source == id_);
    EXPECT_TRUE(moved) << "synced at once";
    auto text = data_file_text(d);
    ASSERT_TRUE(text.ok()) << text.error();
    const std::string stored = parse_json(*text)->at("calendars").at(0).at("url").get<std::string>();
    EXPECT_EQ(stored.find("SECRET-TOKEN"), std::string::npos) << "protected again";
    // Reading the link back with the key now on disk proves that it was protected anew, as the
    // first key no longer exists.
    EXPECT_EQ(unprotect_link(stored), link) << "under the key made now";
}

}  // namespace
}  // namespace wendo
