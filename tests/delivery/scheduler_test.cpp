/*
 * Drives the scheduler's tick with chosen times, zones and probe answers, and checks its outcome,
 * the records, the log of shell calls and the waiting line. A tick either fires the earliest due
 * reminder, holds it, moves or switches off reminders, or ends a session that ran too long. The
 * holds differ in what they write: quiet hours move all due reminders, a busy hold moves the
 * chosen one, and an away hold leaves it due. State lives on between ticks, so tests that loop
 * over rows first clear the session and, where it matters, the waiting line. Further tests cover
 * commands that arrive during a tick, the sleep between ticks, and changes of zone or clock.
 */
#include "delivery/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/commands.h"
#include "delivery/chime.h"
#include "delivery/firing.h"
#include "delivery/waiting.h"
#include "store/records_json.h"
#include "tests/support/test_state.h"

namespace wendo {
namespace {

using testing_support::StateTest;
using testing_support::summary;

// Counts the probes' calls and answers what the test says.
struct Probes {
    BusyReason fullscreen = BusyReason::None;
    bool microphone = false;
    // Seconds since the last input; none means that the idle time is unknown, which must not count
    // as being away.
    std::optional<int64_t> idle;
    bool locked = false;
    // An instant, unlike idle, which is a length of time. The tick compares the two to tell
    // whether there was any input since the machine woke.
    std::optional<int64_t> resumed_at;
    int fullscreen_asked = 0;
    int microphone_asked = 0;
    // The lambdas point back at this object and read its fields when called, so it must outlive
    // the probes it hands out. In return a test can change an answer between two ticks without
    // building new probes.
    BusyProbes get() {
        return {[this] { return ++fullscreen_asked, fullscreen; }, [this] { return ++microphone_asked, microphone; },
                [this] { return idle; }, [this] { return locked; }, [this] { return resumed_at; }};
    }
};

class SchedulerTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // Firing plays the chime, so an empty player keeps these tests silent; the chime has its
        // own checks elsewhere.
        set_chime_player([](const std::vector<uint8_t>&) {});
        now_ = at(2026, 12, 16, 10, 17);  // Wednesday
    }
    void TearDown() override {
        set_chime_player({});
        StateTest::TearDown();
    }
    // Probes are handed over anew for each tick, but the counters sit in probes_ and add up until
    // a test resets them.
    TickOutcome run(int64_t now) { return tick(*state_, now, zone_, probes_.get()); }
    // The id sent in the last "wendo://fire" since the log was taken.
    std::vector<std::string> fired() {
        // Collects the ids in the order sent and empties the log by doing so. Calls that a test
        // wants to check in detail must be taken from the log before this runs.
        std::vector<std::string> ids;
        for (auto& c : log_->take())
            if (c.event == kFireEvent) ids.push_back(parse_json(c.payload)->at("id").get<std::string>());
        return ids;
    }

    // The waiting line's text as the page would get it now, or none.
    std::optional<std::string> waiting_text() {
        std::lock_guard g(state_->data_lock);
        // Asks the state directly rather than the log, so it tells what the line is now even when
        // the last tick sent nothing because nothing had changed.
        Json p = waiting_payload(state_->inner);
        if (p.is_null()) return std::nullopt;
        return p.at("text").get<std::string>();
    }
    // The "wendo://waiting" payloads in `calls`.
    static std::vector<std::string> waiting_sent(const std::vector<testing_support::ShellCall>& calls) {
        std::vector<std::string> out;
        for (auto& c : calls)
            if (c.what == "emit" && c.event == kWaitingEvent) out.push_back(c.payload);
        return out;
    }

    Probes probes_;
    int64_t now_ = 0;
};

TEST_F(SchedulerTest, EarliestDueFiresAndTiesGoToListOrder) {
    // The reminders a and b share the earliest time, so a wins by its place in the list. The one
    // named "off" is older still but disabled, "future" is one second short of being due, and
    // "none" has no time at all.
    Data d;
    d.reminders = {reminder("later", Daily{"10:00", {}}, now_ - 60), reminder("a", Daily{"09:00", {}}, now_ - 600),
                   reminder("b", Daily{"09:30", {}}, now_ - 600), reminder("off", Daily{"08:00", {}}, now_ - 9000),
                   reminder("future", Daily{"11:00", {}}, now_ + 1), reminder("none", Once{"2026-01-01", "10:00"}, {})};
    d.reminders[3].enabled = false;
    set_data(d);

    EXPECT_EQ(run(now_), TickOutcome::Fired);
    EXPECT_EQ(fired(), std::vector<std::string>{"a"});
    EXPECT_EQ(inner().on_screen, "a");
    EXPECT_EQ(inner().shown_at, now_);
    // Firing leaves next_due as it was, and the answer moves it. A program that ends with a
    // reminder on screen therefore still finds it due at the next start.
    EXPECT_FALSE(std::filesystem::exists(state_->data_path)) << "firing commits nothing";

    // While the session runs nothing else fires; after it, the tie's second.
    EXPECT_EQ(run(now_ + 15), TickOutcome::SessionRunning);
    // The answer moves a to tomorrow at 09:00, which leaves b as the earliest. Both calls are
    // needed: without the answer a would fire again, and without overlay_finished the session
    // would still block the tick.
    respond(*state_, "a", "done", false, now_ + 20, zone_);
    overlay_finished(*state_);
    log_->take();
    EXPECT_EQ(run(now_ + 30), TickOutcome::Fired);
    EXPECT_EQ(fired(), std::vector<std::string>{"b"});
}

TEST_F(SchedulerTest, WatchdogEndsOnlyASessionThatOutlastsTheLongestWait) {
    Data d;
    d.settings.wait_seconds = kLongestWaitSeconds;
    d.reminders = {reminder("a", Daily{"09:00", {}}, now_ - 60)};
    set_data(d);
    ASSERT_EQ(run(now_), TickOutcome::Fired);
    log_->take();

    // A page that walks in, waits the longest wait and walks off is never cut
    // short: its overlay stays and its reminder does not fire a second time.
    for (int64_t later : {int64_t{299}, int64_t{300}, kLongestWaitSeconds, kLongestWaitSeconds + 120,
                          kSessionSeconds - 1}) {
        SCOPED_TRACE(later);
        EXPECT_EQ(run(now_ + later), TickOutcome::SessionRunning);
        EXPECT_TRUE(log_->take().empty());
        EXPECT_EQ(inner().on_screen, "a");
    }
    EXPECT_GE(kSessionSeconds, kLongestWaitSeconds + 180) << "room for the walks";

    // The limit itself already ends the session, and that tick does nothing else: a is still due
    // but waits for the next tick, 15 s later. Its time has to survive, because nobody answered
    // it.
    EXPECT_EQ(run(now_ + kSessionSeconds), TickOutcome::SessionEnded);
    EXPECT_EQ(inner().on_screen, std::nullopt);
    EXPECT_EQ(summary(log_->take()), (std::vector<std::string>{"ignore overlay true", "hide overlay"}))
        << "no commit, no event: the reminder keeps its time";
    EXPECT_EQ(data().reminders[0].next_due, now_ - 60);

    EXPECT_EQ(run(now_ + kSessionSeconds + 15), TickOutcome::Fired);
}

TEST_F(SchedulerTest, PauseHoldsUntilItEndsAndTheEndIsCommittedWhenNothingFires) {
    Data d;
    d.settings.paused_until = now_ + 100;
    set_data(d);

    // The end of the pause is exclusive: one second before it the tick is held, and at now_ + 100
    // the pause is over. Clearing it has to be saved and sent even though nothing fires, or the
    // page would go on showing a pause.
    EXPECT_EQ(run(now_ + 99), TickOutcome::Paused);
    EXPECT_TRUE(log_->take().empty());

    EXPECT_EQ(run(now_ + 100), TickOutcome::NothingDue);
    EXPECT_EQ(data().settings.paused_until, std::nullopt);
    EXPECT_EQ(data_changed(log_->take()).size(), 1u);
    EXPECT_EQ(saved().settings.paused_until, std::nullopt);
}

TEST_F(SchedulerTest, AReminderDueWhenThePauseEndsFiresInThatTick) {
    Data d;
    // A pause that ends exactly now is cleared and the same tick goes on to choose a reminder, so
    // the user does not wait another tick for it.
    d.settings.paused_until = now_;
    d.reminders = {reminder("a", Daily{"09:00", {}}, now_ - 3600)};
    set_data(d);
    EXPECT_EQ(run(now_), TickOutcome::Fired);
    EXPECT_EQ(data().settings.paused_until, std::nullopt);
}

TEST_F(SchedulerTest, NothingDueCommitsNothing) {
    Data d;
    d.reminders = {reminder("a", Daily{"11:00", {}}, now_ + 1)};
    set_data(d);
    EXPECT_EQ(run(now_), TickOutcome::NothingDue);
    EXPECT_EQ(summary(log_->take()), std::vector<std::string>{"prepare overlay"}) << "no commit, no event";
    // With nothing due there is no reminder to hold, so the probes are left alone.
    EXPECT_EQ(probes_.fullscreen_asked + probes_.microphone_asked, 0);
}

// A reminder that the next tick shows finds the overlay's page made by this
// one, so the character walks in at the fire instead of after a page load.
TEST_F(SchedulerTest, TheOverlayPageIsMadeOneTickAheadOfAReminderThatWillShow) {
    struct Row {
        const char* name;
        // Seconds from the time of the tick. The page is made when this is at most one tick's
        // length.
        int64_t due_in;
        bool enabled = true;
        bool paused = false;
        const char* quiet_to = nullptr;  // quiet hours from 10:00 to this
        bool prepared = true;
    };
    const Row rows[] = {
        {"due a second from now", 1},
        {"due at the next tick", kTickSeconds},
        {"due after the next tick", kTickSeconds + 1, true, false, nullptr, false},
        {"switched off", 5, false, false, nullptr, false},
        {"paused", 5, true, true, nullptr, false},
        {"in the quiet hours", 10, true, false, "11:00", false},
        {"the quiet hours end first", 10, true, false, "10:17", true},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        // Five seconds before 10:17, so the last two rows differ only in the end of the quiet
        // hours. The reminder is due at 10:17:05: quiet hours until 11:00 would hold it, so no
        // page is made, while those that end at 10:17:00 are over by then.
        const int64_t t = now_ - 5;  // 10:16:55
        d.reminders = {reminder("a", Daily{"09:00", {}}, t + row.due_in)};
        d.reminders[0].enabled = row.enabled;
        if (row.paused) d.settings.paused_until = now_ + 3600;
        if (row.quiet_to) {
            d.settings.quiet_hours = true;
            d.settings.quiet_from = "10:00";
            d.settings.quiet_to = row.quiet_to;
        }
        set_data(d);
        log_->take();
        // Nothing is due yet in any row, so quiet hours do not show in the outcome; whether the
        // page was prepared is the only sign that they were considered.
        EXPECT_EQ(run(t), row.paused ? TickOutcome::Paused : TickOutcome::NothingDue);
        auto calls = summary(log_->take());
        EXPECT_EQ(calls, row.prepared ? std::vector<std::string>{"prepare overlay"} : std::vector<std::string>{});
    }

    // A session on screen has its page.
    Data d;
    // The second reminder is due ten seconds after the next tick, near enough to prepare for, but
    // the running session ends that tick before it gets there.
    d.reminders = {reminder("a", Daily{"09:00", {}}, now_), reminder("b", Daily{"09:00", {}}, now_ + 20)};
    set_data(d);
    ASSERT_EQ(run(now_), TickOutcome::Fired);
    log_->take();
    EXPECT_EQ(run(now_ + 10), TickOutcome::SessionRunning);
    EXPECT_TRUE(log_->take().empty());
}

TEST_F(SchedulerTest, MeetingStartedOver600SecondsAgoIsSwitchedOffNotShown) {
    struct Row {
        const char* name;
        int64_t since_start;
        TickOutcome outcome;
    };
    // The limit is strict: 600 s after the start the meeting is still shown, at 601 s it is not. A
    // stale one loses its time as well as its switch, so it cannot come up again at the next tick.
    const Row rows[] = {{"601 s after the start", 601, TickOutcome::StaleMeeting},
                        {"exactly 600 s after", 600, TickOutcome::Fired}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        // Due for 900 s, so both rows reach the check of the start; the difference lies in
        // event_start alone.
        Reminder m = reminder("ics:1", Once{"2026-12-16", "10:00"}, now_ - 900);
        m.event_start = now_ - row.since_start;
        d.reminders = {m};
        set_data(d);
        {
            std::lock_guard g(state_->data_lock);
            state_->inner.on_screen.reset();
        }
        log_->take();
        EXPECT_EQ(run(now_), row.outcome);
        auto calls = log_->take();
        if (row.outcome == TickOutcome::StaleMeeting) {
            EXPECT_FALSE(data().reminders[0].enabled);
            EXPECT_EQ(data().reminders[0].next_due, std::nullopt);
            EXPECT_EQ(data_changed(calls).size(), 1u);
            EXPECT_EQ(summary(calls), std::vector<std::string>{"emit reminders wendo://data-changed"});
        }
    }
}

// Times at the ends of int64_t in the data file (hand-made, damaged) reach
// the tick as the file reader leaves them; the stale-meeting sum must neither
// overflow (the sanitizer build stops on it) nor wrap into "long past".
TEST_F(SchedulerTest, MeetingTimesAtTheEndsOfTheRangeNeitherOverflowNorWrap) {
    struct Row {
        const char* name;
        const char* event_start;
        TickOutcome outcome;
    };
    // The largest value less 600 is 9223372036854775207, so one more than that is the first start
    // to which 600 cannot be added. Both large values lie far in the future and must fire. The
    // smallest lies far in the past and must be switched off.
    const Row rows[] = {{"largest int64", "9223372036854775807", TickOutcome::Fired},
                        {"the first where +600 overflows", "9223372036854775208", TickOutcome::Fired},
                        {"smallest int64", "-9223372036854775808", TickOutcome::StaleMeeting}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Goes through the JSON reader instead of setting the fields, so a change in how the
        // reader treats extreme numbers shows here too. The smallest nextDue makes the reminder
        // due at whatever time the tick runs.
        const std::string text = std::string(R"({"reminders": [{"id": "ics:c1:1", "title": "Far", "kind": "meeting",
            "schedule": {"type": "once", "date": "2026-12-16", "time": "10:00"}, "source": "c1",
            "nextDue": -9223372036854775808, "eventStart": )") + row.event_start + "}]}";
        auto json = parse_json(text);
        ASSERT_TRUE(json.ok()) << json.error();
        auto d = data_from_json(*json);
        ASSERT_TRUE(d.ok()) << d.error();
        set_data(*d);
        {
            std::lock_guard g(state_->data_lock);
            state_->inner.on_screen.reset();
        }
        log_->take();
        EXPECT_EQ(run(now_), row.outcome);
        EXPECT_EQ(data().reminders[0].enabled, row.outcome == TickOutcome::Fired);
    }
}

// Quiet hours hold every due reminder until their end, over midnight too.
TEST_F(SchedulerTest, QuietHoursMoveEveryDueReminderToTheirEnd) {
    struct Row {
        const char* name;
        const char* from;
        const char* to;
        int64_t now;
        std::optional<std::string> until;  // none: not quiet, the reminder fires
    };
    // The start belongs to the quiet hours and the end does not: with 22:00 to 07:00, 22:00 is
    // held and 07:00 fires. Over midnight the end falls on the next day when now is past the
    // start, so 23:30 gives tomorrow at 07:00, and on the same day in the early morning, so 06:00
    // gives today at 07:00.
    const Row rows[] = {
        {"over midnight, late evening", "22:00", "07:00", at(2026, 12, 16, 23, 30), "2026-12-17 07:00"},
        {"over midnight, early morning", "22:00", "07:00", at(2026, 12, 16, 6, 0), "2026-12-16 07:00"},
        {"over midnight, at the start", "22:00", "07:00", at(2026, 12, 16, 22, 0), "2026-12-17 07:00"},
        {"over midnight, at the end", "22:00", "07:00", at(2026, 12, 16, 7, 0), {}},
        {"over midnight, a second before the start", "22:00", "07:00", at(2026, 12, 16, 21, 59, 59), {}},
        {"same day, inside", "12:00", "14:00", at(2026, 12, 16, 13, 0), "2026-12-16 14:00"},
        {"same day, after", "12:00", "14:00", at(2026, 12, 16, 14, 0), {}},
        {"same day, before", "12:00", "14:00", at(2026, 12, 16, 11, 59), {}},
        {"equal ends are never quiet", "10:00", "10:00", at(2026, 12, 16, 10, 0), {}},
        {"white space and short forms are read", " 9:0 ", "11:00", at(2026, 12, 16, 10, 17), "2026-12-16 11:00"},
        {"an end that does not read turns them off", "22:00", "7h", at(2026, 12, 16, 23, 0), {}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        d.settings.quiet_hours = true;
        d.settings.quiet_from = row.from;
        d.settings.quiet_to = row.to;
        // One reminder is overdue, one is due at this very second and one lies a minute ahead. The
        // first two must move together, since quiet hours do not stop at the chosen reminder.
        d.reminders = {reminder("a", Daily{"09:00", {}}, row.now - 60), reminder("b", Daily{"09:00", {}}, row.now),
                       reminder("later", Daily{"09:00", {}}, row.now + 60)};
        set_data(d);
        {
            std::lock_guard g(state_->data_lock);
            state_->inner.on_screen.reset();
        }
        log_->take();
        TickOutcome outcome = run(row.now);
        Data after = data();
        if (row.until) {
            EXPECT_EQ(outcome, TickOutcome::QuietHours);
            // Compared as local wall time, because the end is a setting in local time; here it
            // must also land on the right date.
            EXPECT_EQ(local(*after.reminders[0].next_due), *row.until);
            EXPECT_EQ(local(*after.reminders[1].next_due), *row.until);
            EXPECT_EQ(after.reminders[2].next_due, row.now + 60) << "not due: untouched";
            EXPECT_EQ(saved(), after);
        } else {
            EXPECT_EQ(outcome, TickOutcome::Fired);
        }
    }
}

TEST_F(SchedulerTest, QuietHoursOffByTheSwitch) {
    Data d;
    d.settings.quiet_hours = false;
    // Due at 23:00 with a tick at 23:30. While the switch is off, the stored ends have no effect.
    d.reminders = {reminder("a", Daily{"09:00", {}}, at(2026, 12, 16, 23, 0))};
    set_data(d);
    EXPECT_EQ(run(at(2026, 12, 16, 23, 30)), TickOutcome::Fired);
}

// Berlin: clocks go forward 2026-03-29 02:00 -> 03:00 and back 2026-10-25 03:00 -> 02:00.
TEST_F(SchedulerTest, QuietHoursEndAcrossDaylightSavingChanges) {
    const int64_t hour = 3600;
    // Midnight UTC as the base for both nights, because both changes take place at 01:00 UTC. In
    // March that is 01:00 in Berlin, an hour before the gap; in October it is 02:00, the start of
    // the hour that comes twice.
    int64_t utc_spring = days_from_civil({2026, 3, 29}) * 86400;
    int64_t utc_autumn = days_from_civil({2026, 10, 25}) * 86400;
    struct Row {
        const char* name;
        const char* to;
        int64_t now;
        int64_t end;
    };
    // In spring 02:30 is read with the offset from before the change, which is 01:30 UTC or 03:30
    // on the wall. In autumn 02:30 comes at 00:30 UTC and again at 01:30 UTC. At 01:10 UTC the
    // first has passed, so the second is the end.
    const Row rows[] = {
        // 02:30 does not exist that night: the wall time an hour later.
        {"end in the skipped hour", "02:30", utc_spring + 0 * hour /* 01:00 CET */, utc_spring + hour + 30 * 60},
        {"end after the skipped hour", "04:00", utc_spring, utc_spring + 2 * hour},
        // 02:30 happens twice: the first one while it lies ahead...
        {"end in the repeated hour, first pass", "02:30", utc_autumn + 10 * 60 /* 02:10 CEST */,
         utc_autumn + 30 * 60},
        // ...and the second once the first has passed, so the hold really holds.
        {"end in the repeated hour, second pass", "02:30", utc_autumn + hour + 10 * 60 /* 02:10 CET */,
         utc_autumn + hour + 30 * 60},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Settings s;
        s.quiet_hours = true;
        s.quiet_from = "22:00";
        s.quiet_to = row.to;
        auto end = quiet_hours_end(s, row.now, zone_);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, row.end);
        // An end at or before now would leave the moved reminders due, and the next tick would
        // find them again instead of holding them.
        EXPECT_GT(*end, row.now);
    }
}

// Fullscreen and call holds move the chosen reminder alone, each probe is
// asked only when its setting is on and the tick got that far, and the
// waiting line names what held it (Do Not Disturb by name).
TEST_F(SchedulerTest, BusyHolds) {
    using R = BusyReason;
    struct Row {
        const char* name;
        bool when_busy, during_calls;
        R fullscreen;
        bool microphone;
        TickOutcome outcome;
        int fullscreen_asked, microphone_asked;
        const char* line;  // the waiting payload's text, or null for none
    };
    // Fullscreen is asked first, and a yes ends the questions, so the microphone count stays 0 in
    // the first two rows. A probe whose setting is off is not asked at all, even when it would
    // have said yes.
    const Row rows[] = {
        {"fullscreen", true, true, R::Fullscreen, true, TickOutcome::Fullscreen, 1, 0,
         "Waiting: a fullscreen app or presentation is on, Title a"},
        {"do not disturb", true, true, R::DoNotDisturb, true, TickOutcome::Fullscreen, 1, 0,
         "Waiting: Do Not Disturb is on, Title a"},
        {"call", true, true, R::None, true, TickOutcome::Call, 1, 1, "Waiting: you're in a call, Title a"},
        {"call while fullscreen is not watched", false, true, R::Fullscreen, true, TickOutcome::Call, 0, 1,
         "Waiting: you're in a call, Title a"},
        {"do not disturb not watched, no call", false, true, R::DoNotDisturb, false, TickOutcome::Fired, 0, 1,
         nullptr},
        {"calls not watched", true, false, R::None, true, TickOutcome::Fired, 1, 0, nullptr},
        {"neither watched", false, false, R::DoNotDisturb, true, TickOutcome::Fired, 0, 0, nullptr},
        {"not busy", true, true, R::None, false, TickOutcome::Fired, 1, 1, nullptr},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        d.settings.quiet_when_busy = row.when_busy;
        d.settings.quiet_during_calls = row.during_calls;
        d.reminders = {reminder("a", Daily{"09:00", {}}, now_ - 60), reminder("b", Daily{"09:00", {}}, now_ - 30)};
        set_data(d);
        {
            std::lock_guard g(state_->data_lock);
            state_->inner.on_screen.reset();
            state_->inner.waiting.reset();
        }
        // Reset together with the waiting line, so the record of what the page was last sent
        // agrees with having no line. Otherwise a row could send or leave out a payload because of
        // the row before it.
        state_->waiting_sent = "null";
        log_->take();
        // A new Probes value, so the counters start at 0 again and the probes not named here go
        // back to their defaults.
        probes_ = {row.fullscreen, row.microphone};
        EXPECT_EQ(run(now_), row.outcome);
        EXPECT_EQ(probes_.fullscreen_asked, row.fullscreen_asked);
        EXPECT_EQ(probes_.microphone_asked, row.microphone_asked);
        Data after = data();
        if (row.outcome == TickOutcome::Fullscreen || row.outcome == TickOutcome::Call) {
            // Counted from the tick, not from the old due time: a was due 60 s ago and now comes
            // 300 s from now.
            EXPECT_EQ(after.reminders[0].next_due, now_ + 300);
            EXPECT_EQ(after.reminders[1].next_due, now_ - 30) << "only the chosen one moves";
            EXPECT_EQ(saved(), after);
            // The waiting line lives in memory alone. The commit saves the new time of the
            // reminder, not the reason for it.
            EXPECT_EQ(file_text().find("Waiting"), std::string::npos) << "the data file does not change";
        }
        std::vector<std::string> sent = waiting_sent(log_->take());
        if (row.line) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(parse_json(sent[0])->at("text"), row.line);
            EXPECT_EQ(parse_json(sent[0])->at("id"), "a");
        } else {
            EXPECT_TRUE(sent.empty()) << "nothing waits, nothing sent";
        }
    }
}

// The line stays while the reminder sits out its 300 s and the user is still
// busy, follows a change of reason, and goes once a tick finds the user free.
TEST_F(SchedulerTest, TheWaitingLineStaysWhileBusyAndGoesWhenATickFindsTheUserFree) {
    Data d;
    d.reminders = {reminder("a", Daily{"09:00", {}}, now_ - 60), reminder("b", Daily{"09:00", {}}, now_ + 200)};
    set_data(d);
    probes_.fullscreen = BusyReason::DoNotDisturb;
    ASSERT_EQ(run(now_), TickOutcome::Fullscreen);
    EXPECT_EQ(waiting_text(), "Waiting: Do Not Disturb is on, Title a");
    log_->take();

    // a now waits until now_ + 300 and b until now_ + 200, so nothing is due. The fullscreen probe
    // is asked all the same because a line is showing and its reason may have changed.
    EXPECT_EQ(run(now_ + 15), TickOutcome::NothingDue);
    EXPECT_EQ(waiting_text(), "Waiting: Do Not Disturb is on, Title a");
    EXPECT_TRUE(log_->take().empty()) << "unchanged: nothing sent, nothing saved";

    probes_.fullscreen = BusyReason::Fullscreen;
    EXPECT_EQ(run(now_ + 30), TickOutcome::NothingDue);
    EXPECT_EQ(waiting_text(), "Waiting: a fullscreen app or presentation is on, Title a");

    probes_.fullscreen = BusyReason::None;
    EXPECT_EQ(run(now_ + 45), TickOutcome::NothingDue);
    EXPECT_EQ(waiting_text(), std::nullopt);
    std::vector<std::string> sent = waiting_sent(log_->take());
    // One payload for the change from Do Not Disturb to fullscreen and one that takes the line
    // away. The unchanged tick at now_ + 15 sent none.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.back(), "null");

    // Without a line, a tick with nothing due asks nobody.
    probes_.fullscreen_asked = 0;
    EXPECT_EQ(run(now_ + 60), TickOutcome::NothingDue);
    EXPECT_EQ(probes_.fullscreen_asked, 0);
}

TEST_F(SchedulerTest, TheWaitingLineGoesWhenItsReminderWalksOutOrAnotherOneDoes) {
    Data d;
    d.reminders = {reminder("a", Daily{"09:00", {}}, now_ - 60), reminder("b", Daily{"09:00", {}}, now_ - 30)};
    set_data(d);
    probes_.microphone = true;
    ASSERT_EQ(run(now_), TickOutcome::Call);
    EXPECT_EQ(waiting_text(), "Waiting: you're in a call, Title a");
    // The first tick moved a to now_ + 300, so b is now the earliest due. It is held as well and
    // takes over the line.
    ASSERT_EQ(run(now_ + 15), TickOutcome::Call);
    EXPECT_EQ(waiting_text(), "Waiting: you're in a call, Title b") << "one line: the last reminder held";

    probes_.microphone = false;
    log_->take();
    // By now both are due again, a since now_ + 300 and b since now_ + 315, so a fires. The line
    // named b, and it has to go all the same, since a reminder on screen shows that nothing is
    // being held.
    ASSERT_EQ(run(now_ + 400), TickOutcome::Fired);
    EXPECT_EQ(waiting_text(), std::nullopt);
    auto calls = log_->take();
    EXPECT_EQ(waiting_sent(calls), std::vector<std::string>{"null"});
}

// Holds that are not about being busy leave the line as it is.
TEST_F(SchedulerTest, QuietHoursAndThePauseLeaveTheWaitingLine) {
    Data d;
    d.reminders = {reminder("a", Daily{"09:00", {}}, now_ - 60)};
    set_data(d);
    probes_.fullscreen = BusyReason::Fullscreen;
    ASSERT_EQ(run(now_), TickOutcome::Fullscreen);
    // The user is free again before the pause begins. A tick that asked the probes would take the
    // line away, so its staying shows that the pause ends the tick before the probes.
    probes_.fullscreen = BusyReason::None;
    {
        std::lock_guard g(state_->data_lock);
        // Written straight into the state, which avoids the commit and the event that the pause
        // command brings.
        state_->inner.data.settings.paused_until = now_ + 1000;
    }
    EXPECT_EQ(run(now_ + 15), TickOutcome::Paused);
    EXPECT_EQ(waiting_text(), "Waiting: a fullscreen app or presentation is on, Title a");
}

TEST_F(SchedulerTest, DuringAPresentationThreeDueRemindersMoveOnePerTick) {
    Data d;
    d.reminders = {reminder("a", Daily{"09:00", {}}, now_ - 90), reminder("b", Daily{"09:00", {}}, now_ - 60),
                   reminder("c", Daily{"09:00", {}}, now_ - 30)};
    set_data(d);
    probes_.fullscreen = BusyReason::Fullscreen;
    // Each tick moves the earliest reminder 300 s on from its own time, so the three end up 15 s
    // apart. At the fourth tick the nearest is still 255 s away.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run(now_ + 15 * i), TickOutcome::Fullscreen);
    Data after = data();
    EXPECT_EQ(after.reminders[0].next_due, now_ + 300);
    EXPECT_EQ(after.reminders[1].next_due, now_ + 15 + 300);
    EXPECT_EQ(after.reminders[2].next_due, now_ + 30 + 300);
    EXPECT_EQ(run(now_ + 45), TickOutcome::NothingDue);
}

TEST_F(SchedulerTest, AProbeThatThrowsCountsAsNo) {
    Data d;
    d.reminders = {reminder("a", Daily{"09:00", {}}, now_ - 60)};
    set_data(d);
    // The exception must not leave the tick, and the answer counts as not busy: a broken probe may
    // let a reminder through at a bad moment but must not silence it for good. The second probe is
    // empty and has to be passed over as well.
    BusyProbes throwing{[]() -> BusyReason { throw std::runtime_error("no display"); }, {}};
    EXPECT_EQ(tick(*state_, now_, zone_, throwing), TickOutcome::Fired);
}


// A fullscreen probe that, on its first question, waits until the test lets
// it go (or, so that a test of a tick that holds the data lock ends, until a
// long while has passed) and then answers what the test says.
class BlockingProbe {
public:
    // Set before the ticking thread starts and read by it later. The count beside it changes under
    // the lock, and the test compares it after the thread has been joined.
    BusyReason answer = BusyReason::None;
    int asked = 0;

    BusyReason operator()() {
        std::unique_lock g(lock_);
        // Only the first question blocks. A later one gets its answer at once, so a tick that
        // wrongly asked twice would show up in the count and not as a hang.
        if (asked++ == 0) {
            waiting_ = true;
            changed_.notify_all();
            // Waiting gives up lock_, which lets still_waiting and release in while the probe is
            // blocked. If the tick kept the data lock here, the command could not finish until the
            // 20 s ran out; by then waiting_ is false, and the test fails instead of hanging.
            changed_.wait_for(g, std::chrono::seconds(20), [this] { return released_; });
            waiting_ = false;
        }
        return answer;
    }
    // Until the probe is asked; false when it never is.
    bool wait_until_asked() {
        std::unique_lock g(lock_);
        // Shares the condition variable with the probe's own wait. Each side has its own
        // condition, which is why notify_all is used: a single wake-up could go to the wrong
        // waiter.
        return changed_.wait_for(g, std::chrono::seconds(20), [this] { return asked > 0; });
    }
    bool still_waiting() {
        std::lock_guard g(lock_);
        return waiting_;
    }
    void release() {
        std::lock_guard g(lock_);
        // Set under the lock, so the probe cannot check the flag, miss the change and then sleep
        // through the notification.
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool released_ = false;
};

// The probes are asked without the data lock: a page command is answered
// while one still waits, and the tick then looks at the data again, as the
// command left it.
TEST_F(SchedulerTest, APageCommandIsAnsweredWhileAProbeWaitsAndTheTickLooksAgain) {
    struct Row {
        const char* name;
        const char* command;
        std::string args;
        BusyReason answer;
        TickOutcome outcome;
        std::vector<std::string> fired;  // ids sent in "wendo://fire"
        std::optional<std::string> held;  // the reminder moved on, which the waiting line names
        int microphone_asked;  // the fullscreen probe is asked once in every row
    };
    // The probe's answer is kept for the second look and not asked for again. In the delete row b
    // is chosen with the answers already at hand, so each probe is asked once. In the last row the
    // first look stopped at fullscreen; with that no longer watched, the microphone matters for
    // the first time and is asked then.
    const Row rows[] = {
        {"a read changes nothing", "get_data", "{}", BusyReason::Fullscreen, TickOutcome::Fullscreen, {}, "a", 0},
        {"the chosen one deleted: the next one is chosen", "delete_reminder", R"({"id":"a"})", BusyReason::None,
         TickOutcome::Fired, {"b"}, {}, 1},
        {"the chosen one switched off: the next one is held", "set_enabled", R"({"id":"a","enabled":false})",
         BusyReason::Fullscreen, TickOutcome::Fullscreen, {}, "b", 0},
        {"a test showing started: it runs", "test_reminder", R"({"id":"b"})", BusyReason::None,
         TickOutcome::SessionRunning, {"b"}, {}, 1},
        {"paused", "pause", R"({"minutes":30})", BusyReason::None, TickOutcome::Paused, {}, {}, 1},
        {"fullscreen no longer watched: asked again for calls", "save_settings",
         R"({"settings":{"quietWhenBusy":false,"quietDuringCalls":true}})", BusyReason::Fullscreen,
         TickOutcome::Fired, {"a"}, {}, 1},
    };
    CommandTable table;
    // The commands get a clock in milliseconds, while the tick takes seconds; both stand for the
    // same moment, so times set by a command fit the tick.
    add_core_commands(table, {[this] { return now_ * 1000; }, [this] { return zone_; }});
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        d.reminders = {reminder("a", Daily{"09:00", {}}, now_ - 60), reminder("b", Daily{"09:00", {}}, now_ - 30)};
        // Puts back the reminders and the default settings, because the commands of earlier rows
        // delete, switch off, pause or change them.
        set_data(d);
        {
            std::lock_guard g(state_->data_lock);
            state_->inner.on_screen.reset();
            state_->inner.waiting.reset();
        }
        log_->take();

        BlockingProbe probe;
        probe.answer = row.answer;
        int microphone_asked = 0;
        BusyProbes probes{[&probe] { return probe(); }, [&] { return ++microphone_asked, false; }};
        TickOutcome outcome{};
        // The tick needs its own thread because it blocks in the probe. It writes outcome, which
        // is read after the join, so no lock is needed for it.
        std::thread ticking([&] { outcome = tick(*state_, now_, zone_, probes); });
        // Only from here on is the tick known to stand between its two looks at the data; a
        // command sent earlier could run before the first look and prove nothing.
        ASSERT_TRUE(probe.wait_until_asked());

        CommandReply reply = run_command(table, *state_, row.command, row.args);
        // Has to be read before the release below. True means that the command came back while the
        // tick was still stuck in its probe, so the tick cannot have held the data lock.
        bool answered_while_waiting = probe.still_waiting();
        probe.release();
        ticking.join();

        EXPECT_TRUE(answered_while_waiting) << "the command waited for the probe";
        // Guards the table itself: a command name that is not registered would change nothing and
        // make a row test something else.
        EXPECT_NE(reply.kind, CommandReply::Kind::NotFound) << reply.text;
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(fired(), row.fired);
        EXPECT_EQ(probe.asked, 1);
        EXPECT_EQ(microphone_asked, row.microphone_asked);
        std::optional<std::string> held;
        {
            std::lock_guard g(state_->data_lock);
            // Read from the state and not from the log, because fired() above has already emptied
            // the log.
            if (state_->inner.waiting) held = state_->inner.waiting->id;
        }
        EXPECT_EQ(held, row.held);
        if (row.held) {
            EXPECT_EQ(find(data(), *row.held).next_due, now_ + kBusyDeferSeconds);
        }
    }
}

// Away holds keep the chosen reminder due (it walks out at the first tick
// after the return) and name why it waits; each only with its switch on.
TEST_F(SchedulerTest, AwayHolds) {
    struct Row {
        const char* name;
        bool when_away;
        uint32_t away_minutes;
        bool locked;
        std::optional<int64_t> idle;
        // How many seconds before the tick the machine woke; turned into an instant below, as the
        // probe reports one.
        std::optional<int64_t> resumed_ago;
        BusyReason fullscreen;
        const char* line;  // null: the reminder fires
    };
    const std::optional<int64_t> none;
    // Five away minutes are 300 s: an idle time of 300 holds and 299 does not. After a wake 30 s
    // ago, an idle time of 40 s means that the last input came before the wake, so nobody is back
    // yet, while 10 s means that someone touched the machine since. An unknown idle time holds
    // nothing unless the screen is locked.
    const Row rows[] = {
        {"no input for the away minutes", true, 5, false, 300, none, BusyReason::None, "Waiting: you're away, Title a"},
        {"input a second within them", true, 5, false, 299, none, BusyReason::None, nullptr},
        {"the minutes are the setting's", true, 10, false, 599, none, BusyReason::None, nullptr},
        {"ten minutes without input", true, 10, false, 600, none, BusyReason::None, "Waiting: you're away, Title a"},
        {"locked", true, 5, true, 0, none, BusyReason::None, "Waiting: the screen is locked, Title a"},
        {"locked and idle: locked is named", true, 5, true, 9999, none, BusyReason::None,
         "Waiting: the screen is locked, Title a"},
        {"locked, idle time unknown", true, 5, true, none, none, BusyReason::None,
         "Waiting: the screen is locked, Title a"},
        {"just woken, no input since", true, 5, false, 40, 30, BusyReason::None, "Waiting: you're away, Title a"},
        {"just woken, input since", true, 5, false, 10, 30, BusyReason::None, nullptr},
        {"just woken, idle time unknown", true, 5, false, none, 30, BusyReason::None, nullptr},
        {"away while fullscreen: away is named", true, 5, false, 3600, none, BusyReason::Fullscreen,
         "Waiting: you're away, Title a"},
        {"switched off: locked", false, 5, true, 0, none, BusyReason::None, nullptr},
        {"switched off: idle", false, 5, false, 3600, none, BusyReason::None, nullptr},
        {"switched off: just woken", false, 5, false, 40, 30, BusyReason::None, nullptr},
        {"nobody can tell", true, 5, false, none, none, BusyReason::None, nullptr},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        d.settings.quiet_when_away = row.when_away;
        d.settings.away_minutes = row.away_minutes;
        d.settings.quiet_when_busy = false;
        d.reminders = {reminder("a", Daily{"09:00", {}}, now_ - 60), reminder("b", Daily{"09:00", {}}, now_ - 30)};
        set_data(d);
        {
            std::lock_guard g(state_->data_lock);
            state_->inner.on_screen.reset();
            state_->inner.waiting.reset();
        }
        state_->waiting_sent = "null";
        log_->take();
        probes_ = {};
        probes_.fullscreen = row.fullscreen;
        probes_.locked = row.locked;
        probes_.idle = row.idle;
        if (row.resumed_ago) probes_.resumed_at = now_ - *row.resumed_ago;
        TickOutcome outcome = run(now_);
        auto calls = log_->take();
        if (row.line) {
            EXPECT_EQ(outcome, TickOutcome::Away);
            // Unlike a busy hold, which moves the reminder by 300 s, this one changes no record.
            // The reminder can therefore fire at the first tick after the return, and there is
            // nothing to save.
            EXPECT_EQ(data(), d) << "it stays due";
            EXPECT_FALSE(std::filesystem::exists(state_->data_path)) << "nothing to save";
            std::vector<std::string> sent = waiting_sent(calls);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(parse_json(sent[0])->at("text"), row.line);
            EXPECT_EQ(parse_json(sent[0])->at("reason"), row.locked ? "locked" : "away");
        } else {
            EXPECT_EQ(outcome, TickOutcome::Fired);
            EXPECT_TRUE(waiting_sent(calls).empty());
        }
    }
}

// Held while away, they come one at a time after the return, in the order
// they came due; a meeting long begun meanwhile is switched off instead, and
// a test showing does not wait.
TEST_F(SchedulerTest, HeldWhileAwayTheyComeOneAtATimeInDueOrderAfterTheReturn) {
    Data d;
    // Due at the moment it starts, 100 s from now. When the user returns after 1200 s the start is
    // 1100 s past, beyond the limit of 600 s.
    Reminder meeting = reminder("meeting", Once{"2026-12-16", "10:20"}, now_ + 100);
    meeting.event_start = now_ + 100;
    d.reminders = {reminder("late", Daily{"09:00", {}}, now_ + 30), meeting, reminder("early", Daily{"09:00", {}}, now_),
                   reminder("middle", Daily{"09:00", {}}, now_ + 15)};
    set_data(d);
    probes_.locked = true;
    int64_t t = now_;
    // Eighty ticks, none of which moves a record, so the earliest reminder is chosen again each
    // time and the line keeps naming it.
    for (; t < now_ + 1200; t += kTickSeconds) ASSERT_EQ(run(t), TickOutcome::Away) << local(t);
    EXPECT_EQ(fired(), std::vector<std::string>{});
    EXPECT_EQ(waiting_text(), "Waiting: the screen is locked, Title early");

    EXPECT_TRUE(test_fire(*state_, std::string("late"), std::nullopt, t));
    EXPECT_EQ(fired(), std::vector<std::string>{"late"}) << "a test showing skips the hold";
    // Answered with the test flag set, so "late" stays due at its old time and can still take its
    // place in the order below.
    respond(*state_, "late", "done", true, t, zone_);
    overlay_finished(*state_);

    probes_.locked = false;
    std::vector<std::string> order;
    // Twelve ticks are more than the four reminders need; the rest must add nothing to the order.
    for (int i = 0; i < 12; ++i, t += kTickSeconds) {
        TickOutcome outcome = run(t);
        if (outcome == TickOutcome::StaleMeeting) order.push_back("meeting switched off");
        if (outcome != TickOutcome::Fired) continue;
        std::vector<std::string> ids = fired();
        ASSERT_EQ(ids.size(), 1u) << "one at a time";
        order.push_back(ids[0]);
        // A tick during the showing proves that the others wait for it to end, although they are
        // all overdue.
        EXPECT_EQ(run(t + 1), TickOutcome::SessionRunning);
        respond(*state_, ids[0], "done", false, t + 5, zone_);
        overlay_finished(*state_);
    }
    // The meeting came due last, so it is looked at last. The start is checked only once a
    // reminder is chosen, which is why it is not switched off before the others have been shown.
    EXPECT_EQ(order, (std::vector<std::string>{"early", "middle", "late", "meeting switched off"}));
    EXPECT_EQ(waiting_text(), std::nullopt);
}

// Between ticks the scheduler sleeps; after a hold for the user's absence it
// asks every 2 s whether the user is back, and the return starts the next
// tick at once. A wake ends any wait.
TEST(SchedulerWait, TheReturnEndsTheWaitAtOnce) {
    struct Row {
        const char* name;
        TickOutcome last;
        int back_after_asks;  // still away until asked this often; 0: never back
        int woken_at_sleep;   // the sleep that is woken (1-based); 0: none
        std::vector<int64_t> sleeps;
        int asked;
    };
    // An away wait is cut into sleeps of 2 s, with the last one shortened to keep the total: seven
    // times 2 and then 1 make 15. The question follows each sleep, hence eight asks. When a sleep
    // is woken the wait ends without asking again, so two sleeps go with one ask.
    const Row rows[] = {
        {"nothing held: one tick's sleep", TickOutcome::NothingDue, 0, 0, {15}, 0},
        {"busy hold: one tick's sleep", TickOutcome::Fullscreen, 0, 0, {15}, 0},
        {"away throughout: a tick's time in polls", TickOutcome::Away, 0, 0, {2, 2, 2, 2, 2, 2, 2, 1}, 8},
        {"back at the third ask", TickOutcome::Away, 3, 0, {2, 2, 2}, 3},
        {"woken while away", TickOutcome::Away, 0, 2, {2, 2}, 1},
        {"woken while nothing is held", TickOutcome::NothingDue, 0, 1, {15}, 0},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int64_t> sleeps;
        int asked = 0;
        // The first function answers whether the user is still away; with back_after_asks at 0 the
        // count can never match, so the answer stays yes. The second stands in for the sleep,
        // records its length and returns true when it was woken, so the test takes no real time.
        wait_for_next_tick(
            row.last, [&] { return ++asked != row.back_after_asks; },
            [&](int64_t seconds) {
                sleeps.push_back(seconds);
                return static_cast<int>(sleeps.size()) == row.woken_at_sleep;
            });
        EXPECT_EQ(sleeps, row.sleeps);
        EXPECT_EQ(asked, row.asked);
    }
}

// A laptop that travels from Berlin to Tokyo (UTC+9, no daylight saving)
// while Wendo runs: local times follow the machine, instants do not.
TEST_F(SchedulerTest, AZoneChangeMovesLocalTimesAndKeepsInstants) {
    const Zone* tokyo = find_zone("Asia/Tokyo");
    ASSERT_NE(tokyo, nullptr);
    auto in_tokyo = [&](int y, unsigned mo, unsigned d, int h, int mi) {
        return *local_instant(tokyo, {y, mo, d}, h * 3600 + mi * 60);
    };
    // now_ is Wednesday 2026-12-16 10:17 in Berlin, 18:17 in Tokyo.
    struct Row {
        const char* name;
        Reminder reminder;
        std::optional<int64_t> expected;
    };
    // Warns ten minutes before the start. The stored time differs from the schedule's own 12:00,
    // and both belong to an event fixed in absolute time, so neither follows the zone.
    Reminder meeting = reminder("meeting", Once{"2026-12-16", "12:00"}, at(2026, 12, 16, 11, 50));
    meeting.event_start = at(2026, 12, 16, 12, 0);
    Reminder off = reminder("off", Daily{"09:00", {}}, at(2026, 12, 17, 9, 0));
    off.enabled = false;
    // Tokyo is eight hours ahead of Berlin in December. The daily 09:00 thus moves to 01:00 Berlin
    // time on the 17th. The one-time 15:00 was 07:00 in Berlin, already past, so it becomes due at
    // the time of the tick, now_ + 15. The snoozed one is set for 10:27, which is not its
    // scheduled 09:00, and that marks it as an instant to keep.
    std::vector<Row> rows = {
        {"daily", reminder("daily", Daily{"09:00", {}}, at(2026, 12, 17, 9, 0)), in_tokyo(2026, 12, 17, 9, 0)},
        {"daily on weekdays", reminder("weekdays", Daily{"09:00", {0, 1, 2, 3, 4}}, at(2026, 12, 17, 9, 0)),
         in_tokyo(2026, 12, 17, 9, 0)},
        {"one time", reminder("once", Once{"2026-12-20", "09:00"}, at(2026, 12, 20, 9, 0)),
         in_tokyo(2026, 12, 20, 9, 0)},
        {"one time already past in Tokyo is due at once",
         reminder("passed", Once{"2026-12-16", "15:00"}, at(2026, 12, 16, 15, 0)), now_ + 15},
        {"every hour in a window that Tokyo's evening leaves",
         reminder("window", Every{60, "09:00", "17:00", {}}, now_ + 3600), in_tokyo(2026, 12, 17, 9, 0)},
        {"every half hour without a window keeps counting", reminder("every", Every{30, {}, {}, {}}, now_ + 1200),
         now_ + 1200},
        {"snoozed keeps its instant", reminder("snoozed", Daily{"09:00", {}}, now_ + 600), now_ + 600},
        {"a meeting keeps its instant", meeting, at(2026, 12, 16, 11, 50)},
        {"switched off stays", off, at(2026, 12, 17, 9, 0)},
        {"on screen waits for its answer", reminder("shown", Daily{"10:15", {}}, at(2026, 12, 17, 10, 15)),
         at(2026, 12, 17, 10, 15)},
    };
    Data d;
    for (auto& row : rows) d.reminders.push_back(row.reminder);
    set_data(d);
    // A tick in Berlin first, so that the next one, with Tokyo, meets a zone that differs from the
    // one before.
    EXPECT_EQ(run(now_), TickOutcome::NothingDue);
    {
        std::lock_guard g(state_->data_lock);
        // The showing is put in by hand. The answer will work out the next time of this reminder,
        // so the zone change leaves it alone.
        state_->inner.on_screen = "shown";
        state_->inner.shown_at = now_ + 10;
    }
    log_->take();

    // The zone is looked at before the session: although a reminder is on screen, the outcome is
    // ZoneChanged and the other times move at once.
    EXPECT_EQ(tick(*state_, now_ + 15, tokyo, probes_.get()), TickOutcome::ZoneChanged);
    Data after = data();
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(find(after, row.reminder.id).next_due, row.expected);
    }
    EXPECT_EQ(data_changed(log_->take()).size(), 1u) << "the page and the tray see the new times at once";
    EXPECT_EQ(find(saved(), "daily").next_due, in_tokyo(2026, 12, 17, 9, 0));

    // Once followed, the zone is the zone: the next ticks go on as usual.
    EXPECT_EQ(tick(*state_, now_ + 30, tokyo, probes_.get()), TickOutcome::SessionRunning);
}

// A laptop locked in London at 08:55 and woken in Berlin at 09:20, its zone
// set automatically: what came due while the screen was locked is still due
// after the zone change and shows once the screen unlocks; only times still
// ahead follow the new zone.
TEST_F(SchedulerTest, AZoneChangeKeepsWhatIsAlreadyDueButHeld) {
    const Zone* london = find_zone("Europe/London");
    ASSERT_NE(london, nullptr);
    auto in = [](const Zone* z, int h, int mi) { return *local_instant(z, {2026, 12, 16}, h * 3600 + mi * 60); };
    // Stored as an instant. In December London is on UTC and Berlin an hour ahead, so this moment
    // reads 10:00 in Berlin.
    const int64_t nine = in(london, 9, 0);
    struct Row {
        const char* name;
        Reminder reminder;
    };
    std::vector<Row> rows = {
        {"daily at nine", reminder("daily", Daily{"09:00", {}}, nine)},
        {"every half hour from nine", reminder("every", Every{30, "09:00", "17:00", {}}, nine)},
        {"every 20 minutes without a window", reminder("minutes", Every{20, {}, {}, {}}, nine)},
        {"one time at nine", reminder("once", Once{"2026-12-16", "09:00"}, nine)},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        d.reminders = {row.reminder};
        set_data(d);
        {
            std::lock_guard g(state_->data_lock);
            // The row before ended in Berlin, so the state is put back to London; otherwise the
            // first tick here would report a zone change.
            state_->inner.zone = london;
        }
        probes_.locked = true;
        EXPECT_EQ(tick(*state_, in(london, 8, 55), london, probes_.get()), TickOutcome::NothingDue);
        // A minute past nine the reminder is due but held by the lock. The hold leaves its time
        // alone, so it enters the zone change overdue.
        EXPECT_EQ(tick(*state_, nine + 60, london, probes_.get()), TickOutcome::Away);

        // 09:20 in London is 10:20 in Berlin.
        const int64_t woken = in(london, 9, 20);
        EXPECT_EQ(tick(*state_, woken, zone_, probes_.get()), TickOutcome::ZoneChanged);
        // Working the time out anew would lose the reminder: at 10:20 in Berlin, nine o'clock has
        // passed there too, and the daily one would go to the next morning without having been
        // shown.
        EXPECT_EQ(data().reminders[0].next_due, row.reminder.next_due) << "already due: keeps its time";
        // The change of zone does not lift the hold; the screen is still locked, so the reminder
        // goes on waiting.
        EXPECT_EQ(tick(*state_, woken + 15, zone_, probes_.get()), TickOutcome::Away);

        probes_.locked = false;
        // Empties the log, so that the fire found below can only come from the tick after the
        // unlocking.
        log_->take();
        EXPECT_EQ(tick(*state_, woken + 30, zone_, probes_.get()), TickOutcome::Fired);
        EXPECT_EQ(fired(), std::vector<std::string>{row.reminder.id});
        respond(*state_, row.reminder.id, "done", false, woken + 40, zone_);
        overlay_finished(*state_);
        log_->take();
    }
}

// After a resume or a manual change the clock may run back: what was
// answered does not come again, and what is still ahead is not lost.
TEST_F(SchedulerTest, AClockThatRunsBackNeitherRepeatsNorLoses) {
    Data d;
    d.reminders = {reminder("standup", Daily{"10:00", {}}, at(2026, 12, 16, 10, 0)),
                   reminder("lunch", Daily{"12:30", {}}, at(2026, 12, 16, 12, 30))};
    set_data(d);
    EXPECT_EQ(run(at(2026, 12, 16, 10, 0)), TickOutcome::Fired);
    // The answer stores tomorrow's 10:00 as an instant. That is what protects it when the clock
    // runs back: today's 10:00 comes round a second time, but the record no longer points at it.
    respond(*state_, "standup", "done", false, at(2026, 12, 16, 10, 1), zone_);
    overlay_finished(*state_);
    EXPECT_EQ(fired(), std::vector<std::string>{"standup"});

    // Back to 09:30: the standup answered at 10:00 waits for tomorrow.
    for (int64_t t = at(2026, 12, 16, 9, 30); t < at(2026, 12, 16, 12, 30); t += kTickSeconds)
        ASSERT_EQ(run(t), TickOutcome::NothingDue) << local(t);
    // The ticks from 09:30 to just before 12:30 passed 10:00 again without touching the record.
    // Lunch, whose time was still ahead all along, fires at exactly 12:30.
    EXPECT_EQ(find(data(), "standup").next_due, at(2026, 12, 17, 10, 0));
    EXPECT_EQ(run(at(2026, 12, 16, 12, 30)), TickOutcome::Fired);
    EXPECT_EQ(fired(), std::vector<std::string>{"lunch"});
}

}  // namespace
}  // namespace wendo
