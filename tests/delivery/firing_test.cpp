/*
 * Checks the path of a reminder from being shown to being answered: which character is chosen,
 * what the shell is told and in which order, and what an answer, a snooze or a pause writes back.
 * The character and snooze rules are plain functions tested on values built by hand, while the
 * rest runs on the shared state, whose shell calls go into a log. A showing sets on_screen and
 * leaves the records alone; respond changes the records and leaves on_screen; overlay_finished
 * then clears it. Tests that start several showings on the same state must therefore end the
 * session in between, and must empty the log before they count calls.
 */
#include "delivery/firing.h"

#include <gtest/gtest.h>

#include "delivery/chime.h"
#include "delivery/pause.h"
#include "delivery/scheduler.h"
#include "tests/support/test_state.h"

namespace wendo {
namespace {

using testing_support::StateTest;
using testing_support::summary;

class FiringTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // The player is a hook outside the fixture and the lambda captures this, so TearDown has
        // to replace it before the fixture goes away. The exact buffer size is part of the
        // expectation: a change to the chime's length or format must change the number here as
        // well.
        set_chime_player([this](const std::vector<uint8_t>& wav) {
            EXPECT_EQ(wav.size(), 88244u);
            ++chimes_;
        });
        now_ = at(2026, 12, 16, 10, 17);
    }
    void TearDown() override {
        // Done before the base class is torn down, so that no chime can reach a counter in a
        // fixture that is already being dismantled.
        set_chime_player({});
        StateTest::TearDown();
    }
    // Payloads of "wendo://fire" in the log, parsed.
    std::vector<Json> fires(const std::vector<testing_support::ShellCall>& calls) {
        // Entries other than the fire event are skipped, so a caller can hand over the whole log.
        // Each fire found must also be addressed to the overlay window.
        std::vector<Json> out;
        for (auto& c : calls)
            if (c.event == kFireEvent) {
                EXPECT_EQ(c.window, kOverlayWindow);
                out.push_back(*parse_json(c.payload));
            }
        return out;
    }
    void end_session() {
        // Clears the session directly instead of through overlay_finished, so no hide call lands
        // in the log. shown_at keeps its old value; clearing on_screen is enough for the next
        // showing to be accepted.
        std::lock_guard g(state_->data_lock);
        state_->inner.on_screen.reset();
    }

    int chimes_ = 0;
    int64_t now_ = 0;
};

// --- choice of the character -------------------------------------------------

AppInner with_settings(std::string mode, std::vector<std::string> characters, std::string character = "cat") {
    // Builds the inner state without the fixture, because choose_character works on the AppInner
    // it is given: it reads the settings there and keeps turn and last_character in it.
    AppInner inner;
    inner.data.settings.character_mode = std::move(mode);
    inner.data.settings.characters = std::move(characters);
    inner.data.settings.character = std::move(character);
    return inner;
}

TEST(CharacterChoice, TurnsRotateAndAReminderOfItsOwnDoesNotAdvanceThem) {
    AppInner inner = with_settings("turns", {"dog", "robot"});
    Reminder plain, own;
    own.character = "fox";
    std::vector<std::string> shown;
    // The list index is turn modulo the list size. Turns 0 and 1 give dog and robot, fox leaves
    // turn at 2, and 2 mod 2 is 0, so dog comes again. Had fox used up a turn, 3 mod 2 would give
    // robot.
    for (const Reminder* r : {&plain, &plain, &own, &plain}) shown.push_back(choose_character(inner, *r, {}, 0));
    EXPECT_EQ(shown, (std::vector<std::string>{"dog", "robot", "fox", "dog"}));
    EXPECT_EQ(inner.turn, 3u);
    EXPECT_EQ(inner.last_character, "dog");
}

TEST(CharacterChoice, UnknownModeTakesTurns) {
    // Two calls are needed: dog alone could also come from a rule that takes the first entry,
    // while robot on the second call shows that the turn counter moves.
    AppInner inner = with_settings("shuffle", {"dog", "robot"});
    EXPECT_EQ(choose_character(inner, {}, {}, 0), "dog");
    EXPECT_EQ(choose_character(inner, {}, {}, 0), "robot");
}

TEST(CharacterChoice, RandomNeverRepeatsTheLastPick) {
    AppInner inner = with_settings("random", {"dog", "robot", "cat"});
    // The first pick has no predecessor, so all three entries are candidates. Each later pick
    // draws from the two that are left once last_character is taken out, whatever the number
    // drawn.
    std::string previous = choose_character(inner, {}, {}, 7);
    for (uint64_t n = 0; n < 200; ++n) {
        std::string pick = choose_character(inner, {}, {}, n * 7919);
        EXPECT_NE(pick, previous) << "n=" << n;
        previous = pick;
    }
    // The draw is candidates[n mod count] over the entries other than the last.
    inner.last_character = "robot";
    EXPECT_EQ(choose_character(inner, {}, {}, 0), "dog");
    // The pick above stored dog as the last one, so robot is put back to keep the candidates at
    // dog and cat. The draw 1 mod 2 then takes the second of them.
    inner.last_character = "robot";
    EXPECT_EQ(choose_character(inner, {}, {}, 1), "cat");
}

TEST(CharacterChoice, RandomWithOneEntryAlwaysTakesIt) {
    AppInner inner = with_settings("random", {"dog"});
    // From the second draw on, dog is also the last pick. Leaving it out would empty the
    // candidates, so the rule against repeats has to give way when the list has one entry.
    for (uint64_t n = 0; n < 5; ++n) EXPECT_EQ(choose_character(inner, {}, {}, n), "dog");
}

TEST(CharacterChoice, SettingsAndOverrides) {
    struct Row {
        const char* name;
        AppInner inner;
        std::string own;
        std::optional<std::string> given;
        std::string expected;
        // What last_character holds after the call. It starts out empty, so none means that the
        // choice was not recorded; an empty string means that an empty name was.
        std::optional<std::string> last_after;
    };
    const Row rows[] = {
        {"one ignores the list", with_settings("one", {"dog"}, "cat"), "", {}, "cat", "cat"},
        {"an empty character setting goes out empty", with_settings("one", {}, ""), "", {}, "", ""},
        {"an empty list falls back to the setting", with_settings("turns", {}, "owl"), "", {}, "owl", "owl"},
        {"the reminder's own wins", with_settings("turns", {"dog"}), "fox", {}, "fox", "fox"},
        {"a given one is used as it stands, remembered nowhere", with_settings("turns", {"dog"}), "fox", "robot",
         "robot", std::nullopt},
    };
    // Copied on purpose: the table is const, and choose_character writes to the inner state it is
    // given.
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        Reminder r;
        r.character = row.own;
        EXPECT_EQ(choose_character(row.inner, r, row.given, 0), row.expected);
        EXPECT_EQ(row.inner.last_character, row.last_after);
        // None of these rows picks from the list by turn, so the counter has to stay at 0 in each
        // of them.
        EXPECT_EQ(row.inner.turn, 0u);
    }
}

// --- firing ---------------------------------------------------------------------

TEST_F(FiringTest, FireMarksTheSessionShowsAClickThroughOverlayAndSendsThePayload) {
    Data d;
    d.settings.user_name = "Ada";
    d.settings.size_percent = 7;  // passed through as stored: the page clamps
    d.settings.stop_at = "left";
    d.settings.screen = "primary";
    d.settings.wait_seconds = 9999;
    Reminder r = reminder("ics:42", Once{"2026-12-16", "10:30"}, now_);
    r.title = "Stand-up \"daily\"";
    r.kind = "meeting";
    r.event_start = now_ + 600;
    d.reminders = {r};
    set_data(d);

    // The false is the test flag and comes back as "test" in the payload; nullopt means that no
    // character is given, so the normal choice applies. The time passed in becomes shown_at, from
    // which the age of the session is later measured.
    fire_reminder(*state_, r, false, std::nullopt, now_);
    auto calls = log_->take();
    // The order matters. The overlay is told to ignore the mouse before it is shown, so it does
    // not take clicks meant for the windows below, and the event goes out last, when the window is
    // already up.
    EXPECT_EQ(summary(calls),
              (std::vector<std::string>{"ignore overlay true", "show overlay", "emit overlay wendo://fire"}));
    // Compared as text, so the order of the keys and the escaping of the quotes in the title are
    // fixed too. The size of 7 and the wait of 9999 must arrive unchanged, since firing does not
    // limit them.
    EXPECT_EQ(calls.back().payload,
              "{\"id\":\"ics:42\",\"title\":\"Stand-up \\\"daily\\\"\",\"kind\":\"meeting\",\"userName\":\"Ada\","
              "\"character\":\"cat\",\"test\":false,\"eventStart\":" +
                  std::to_string(now_ + 600) +
                  ",\"sizePercent\":7,\"stopAt\":\"left\",\"screen\":\"primary\",\"waitSeconds\":9999}");
    EXPECT_EQ(inner().on_screen, "ics:42");
    EXPECT_EQ(inner().shown_at, now_);
    EXPECT_EQ(chimes_, 1);
    EXPECT_EQ(data(), d) << "firing changes no record";

    // A meeting with a link carries it last; the others have no such key.
    r.join_url = "https://meet.google.com/abc-defg-hij";
    EXPECT_EQ(dump_compact(fire_payload(r, d.settings, "cat", false)).substr(
                  dump_compact(fire_payload(r, d.settings, "cat", false)).find("\"waitSeconds\"")),
              "\"waitSeconds\":9999,\"joinUrl\":\"https://meet.google.com/abc-defg-hij\"}");
}

TEST_F(FiringTest, ChimeOnlyWhenTheSettingIsOnAndForTestShowingsToo) {
    for (bool chime : {true, false}) {
        SCOPED_TRACE(chime);
        Data d;
        d.settings.chime = chime;
        d.reminders = {reminder("a", Daily{"09:00", {}}, {})};
        set_data(d);
        // The first pass leaves a showing on screen, and test_fire refuses while one runs, so the
        // second pass would fail without this.
        end_session();
        chimes_ = 0;
        ASSERT_TRUE(test_fire(*state_, std::nullopt, std::nullopt, now_).ok());
        EXPECT_EQ(chimes_, chime ? 1 : 0);
    }
}

TEST_F(FiringTest, WithoutWindowFunctionsFiringStillMarksTheSession) {
    // With a default Shell there is no window to drive. The session must still open and close in
    // the state, because the scheduler relies on on_screen to keep a second reminder from
    // starting.
    state_->shell = Shell{};
    Data d;
    d.reminders = {reminder("a", Daily{"09:00", {}}, {})};
    set_data(d);
    fire_reminder(*state_, d.reminders[0], false, std::nullopt, now_);
    EXPECT_EQ(inner().on_screen, "a");
    overlay_finished(*state_);
    EXPECT_EQ(inner().on_screen, std::nullopt);
}

TEST_F(FiringTest, TestShowingPicksTheReminderAndSkipsEveryHold) {
    auto water = reminder("w", Daily{"09:00", {}}, {});
    water.kind = "water";
    // Disabled on purpose: a test showing looks for the water reminder by its kind and does not
    // care whether it is switched on.
    water.enabled = false;
    struct Row {
        const char* name;
        std::vector<Reminder> reminders;
        std::optional<std::string> id;
        std::optional<std::string> shown;  // none: "Add a reminder first."
    };
    const Row rows[] = {
        {"no id: the water reminder, even disabled", {reminder("x", Daily{"09:00", {}}, {}), water}, {}, "w"},
        {"no id and no water: the first", {reminder("x", Daily{"09:00", {}}, {}), reminder("y", Daily{"09:00", {}}, {})},
         {}, "x"},
        {"by id", {reminder("x", Daily{"09:00", {}}, {}), water}, "x", "x"},
        {"an unknown id", {reminder("x", Daily{"09:00", {}}, {})}, "nope", {}},
        {"an empty list", {}, {}, {}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        // A pause of an hour and quiet hours from 00:00 to 23:59 both cover 10:17, so a scheduler
        // tick would hold everything here. Each row that finds a reminder must show it all the
        // same.
        d.settings.paused_until = now_ + 3600;
        d.settings.quiet_hours = true;
        d.settings.quiet_from = "00:00";
        d.settings.quiet_to = "23:59";
        d.reminders = row.reminders;
        set_data(d);
        end_session();
        log_->take();
        Result<void> result = test_fire(*state_, row.id, std::nullopt, now_);
        auto sent = fires(log_->take());
        if (row.shown) {
            ASSERT_TRUE(result.ok());
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]["id"], *row.shown);
            EXPECT_EQ(sent[0]["test"], true);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), "Add a reminder first.");
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(data(), d) << "a test showing changes nothing";
    }
}

TEST_F(FiringTest, TestShowingWaitsForARunningSessionAsLongAsTheWatchdog) {
    Data d;
    d.reminders = {reminder("a", Daily{"09:00", {}}, {})};
    set_data(d);
    ASSERT_TRUE(test_fire(*state_, std::nullopt, std::nullopt, now_).ok());
    // The refused calls must not refresh shown_at. If the one at kSessionSeconds - 1 did, the
    // session would be one second old at kSessionSeconds and the last call below would be refused
    // too.
    for (int64_t later : {int64_t{299}, kLongestWaitSeconds + 60, kSessionSeconds - 1}) {
        SCOPED_TRACE(later);
        Result<void> busy = test_fire(*state_, std::nullopt, std::nullopt, now_ + later);
        ASSERT_FALSE(busy.ok());
        EXPECT_EQ(busy.error(), "A reminder is on screen right now.");
    }
    EXPECT_TRUE(test_fire(*state_, std::nullopt, std::nullopt, now_ + kSessionSeconds).ok());
}

TEST_F(FiringTest, TestShowingCleansTheCharacter) {
    struct Row {
        const char* name;
        std::optional<std::string> character;
        std::string shown;
        // A given character is used for this showing alone and is not remembered, so the first row
        // leaves none; the normal choice does record its pick.
        std::optional<std::string> last_after;
    };
    const Row rows[] = {
        {"cleaned pack id", "  dog?", "dog", std::nullopt},
        {"punctuation alone: the normal choice", "?!", "owl", "owl"},
        {"none: the normal choice", std::nullopt, "owl", "owl"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        d.settings.character = "owl";
        d.reminders = {reminder("a", Daily{"09:00", {}}, {})};
        set_data(d);
        {
            std::lock_guard g(state_->data_lock);
            // The state is shared by the rows: a session left open would make test_fire refuse,
            // and a last_character from an earlier row would hide that a given one is not stored.
            state_->inner.on_screen.reset();
            state_->inner.last_character.reset();
        }
        log_->take();
        ASSERT_TRUE(test_fire(*state_, std::nullopt, row.character, now_).ok());
        auto sent = fires(log_->take());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["character"], row.shown);
        EXPECT_EQ(inner().last_character, row.last_after);
    }
}

// --- answers ----------------------------------------------------------------------

TEST_F(FiringTest, RespondGivesTheNextTimeAndAlwaysCommits) {
    auto daily = reminder("d", Daily{"09:00", {}}, now_ - 60);
    auto once = reminder("o", Once{"2026-12-16", "10:00"}, now_ - 60);
    struct Row {
        const char* name;
        Reminder r;
        uint32_t snooze;
        std::string action;
        // Marks an answer to a test showing. Such an answer must leave the reminder as it was,
        // here still due at now_ - 60.
        bool test;
        bool enabled;
        std::optional<int64_t> next_due;
    };
    // The time is 10:17, so "done" on the daily 09:00 gives tomorrow at 09:00, while the one-time
    // reminder has no later occurrence and is switched off. Answers are matched exactly: "Done" is
    // not "done" and counts as a snooze, 5 minutes or 300 s. A snooze of 0 is raised to one
    // minute.
    const Row rows[] = {
        {"done: the next occurrence", daily, 10, "done", false, true, at(2026, 12, 17, 9, 0)},
        {"done on a one-time reminder switches it off", once, 10, "done", false, false, std::nullopt},
        {"snooze", daily, 10, "snooze", false, true, now_ + 600},
        {"ignored with a snooze of 0 waits a minute", daily, 0, "ignored", false, true, now_ + 60},
        {"any other answer snoozes", once, 5, "Done", false, true, now_ + 300},
        {"a test answer changes nothing", daily, 10, "done", true, true, now_ - 60},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        d.settings.snooze_minutes = row.snooze;
        d.reminders = {row.r};
        set_data(d);
        {
            std::lock_guard g(state_->data_lock);
            // Set by hand, as if the reminder were showing, to prove below that an answer does not
            // end the session.
            state_->inner.on_screen = row.r.id;
        }
        log_->take();
        Data answered = respond(*state_, row.r.id, row.action, row.test, now_, zone_);
        EXPECT_EQ(answered.reminders[0].enabled, row.enabled);
        EXPECT_EQ(answered.reminders[0].next_due, row.next_due);
        // A commit has three sides that must agree: the data in memory, the saved file and the
        // payload of a single data-changed event. The row for the test answer goes through all of
        // them too, although nothing changed.
        EXPECT_EQ(answered, data());
        EXPECT_EQ(saved(), answered);
        auto changed = data_changed(log_->take());
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0], dump_compact(to_json(answered)));
        EXPECT_EQ(inner().on_screen, row.r.id) << "the session lasts until overlay_finished";
    }
}

TEST_F(FiringTest, RespondForAnUnknownIdStillCommits) {
    Data d;
    d.reminders = {reminder("a", Daily{"09:00", {}}, now_)};
    set_data(d);
    // Nothing matches "gone", so the data comes back equal, yet the event is still sent. A page
    // that answers a reminder deleted in the meantime thus gets the current data.
    EXPECT_EQ(respond(*state_, "gone", "done", false, now_, zone_), d);
    EXPECT_EQ(data_changed(log_->take()).size(), 1u);
}

TEST(SnoozeRule, MeetingsNeverComeBackAfterTheirStart) {
    const int64_t now = 1'000'000;
    struct Row {
        const char* name;
        std::optional<int64_t> event_start;
        uint32_t snooze;
        bool enabled;
        std::optional<int64_t> next_due;
    };
    // The new time is the earlier of the snooze's end and the meeting's start, but at least a
    // minute away. With a start 300 s ahead, a snooze of 600 s becomes 300. With a start 30 s
    // ahead, even the shortest wait of 60 s would end after it, so the reminder is switched off
    // and loses its time.
    const Row rows[] = {
        {"plain reminder", {}, 10, true, now + 600},
        {"snooze of 0 counts as 1", {}, 0, true, now + 60},
        {"meeting far ahead", now + 3600, 10, true, now + 600},
        {"meeting sooner than the snooze: its start", now + 300, 10, true, now + 300},
        {"start exactly a minute ahead", now + 60, 10, true, now + 60},
        {"30 s before the start: switched off", now + 30, 10, false, std::nullopt},
        {"meeting already begun: switched off", now - 120, 10, false, std::nullopt},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reminder r;
        r.next_due = now - 5;
        r.event_start = row.event_start;
        snooze_until(r, row.snooze, now);
        EXPECT_EQ(r.enabled, row.enabled);
        EXPECT_EQ(r.next_due, row.next_due);
    }
}

// --- the pause ----------------------------------------------------------------------

TEST_F(FiringTest, PauseCommandClampsItsMinutesAndAlwaysCommits) {
    struct Row {
        const char* name;
        std::optional<uint32_t> minutes;
        std::optional<int64_t> until;
    };
    const Row rows[] = {
        {"0 pauses a minute", 0u, now_ + 60},
        {"30 minutes", 30u, now_ + 1800},
        {"5000 pauses 1440 minutes", 5000u, now_ + 1440 * 60},
        {"none resumes", std::nullopt, std::nullopt},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        // A pause is already set, so the row without minutes has something to clear and the others
        // must replace it rather than add to it.
        d.settings.paused_until = now_ + 99;
        set_data(d);
        log_->take();
        Data after = pause(*state_, row.minutes, now_);
        EXPECT_EQ(after.settings.paused_until, row.until);
        EXPECT_EQ(saved(), after);
        EXPECT_EQ(data_changed(log_->take()).size(), 1u);
    }
}

TEST_F(FiringTest, TrayToggleEndsARunningPauseOrPausesAnHour) {
    struct Row {
        const char* name;
        std::optional<int64_t> before;
        std::optional<int64_t> after;
    };
    // A pause runs while its end lies after now. One that ends at now_ + 1 is still running and is
    // cleared; one that ends exactly at now_ is over, so the toggle starts a new hour.
    const Row rows[] = {
        {"running: resumes", now_ + 1, std::nullopt},
        {"none: an hour", std::nullopt, now_ + 3600},
        {"run out: an hour", now_, now_ + 3600},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        d.settings.paused_until = row.before;
        set_data(d);
        log_->take();
        toggle_pause(*state_, now_);
        EXPECT_EQ(data().settings.paused_until, row.after);
        EXPECT_EQ(data_changed(log_->take()).size(), 1u);
    }
}

// --- one reminder's road ----------------------------------------------------------

TEST_F(FiringTest, RoadOfOneReminder) {
    Data d;
    d.settings.snooze_minutes = 5;
    d.reminders = {reminder("water", Every{45, "09:00", "18:00", {}}, now_ - 10)};
    d.reminders[0].kind = "water";
    d.reminders[0].title = "Drink water";
    set_data(d);
    // The other probes stay unset, and the tick below still fires, so a missing probe holds
    // nothing back.
    BusyProbes idle{[] { return BusyReason::None; }, [] { return false; }};

    // Due: fired, with the overlay made click-through and shown before the event.
    ASSERT_EQ(tick(*state_, now_, zone_, idle), TickOutcome::Fired);
    auto calls = log_->take();
    EXPECT_EQ(summary(calls),
              (std::vector<std::string>{"ignore overlay true", "show overlay", "emit overlay wendo://fire"}));
    Json payload = *parse_json(calls.back().payload);
    EXPECT_EQ(payload["id"], "water");
    EXPECT_EQ(payload["kind"], "water");
    EXPECT_EQ(payload["test"], false);

    // Answered "done": the next occurrence, committed and sent.
    Data done = respond(*state_, "water", "done", false, now_ + 20, zone_);
    // Without a fixed grid the interval counts from the answer, not from the time it was due:
    // answered at 10:17:20, 45 minutes later is 11:02:20, well inside the window that ends at
    // 18:00.
    EXPECT_EQ(done.reminders[0].next_due, now_ + 20 + 45 * 60);
    calls = log_->take();
    EXPECT_EQ(summary(calls), std::vector<std::string>{"emit reminders wendo://data-changed"});
    EXPECT_EQ(data_changed(calls)[0], dump_compact(to_json(done)));
    EXPECT_EQ(saved(), done);

    // Session ended: the window hidden, click-through again; nothing fires meanwhile.
    EXPECT_EQ(tick(*state_, now_ + 30, zone_, idle), TickOutcome::SessionRunning);
    overlay_finished(*state_);
    EXPECT_EQ(summary(log_->take()), (std::vector<std::string>{"ignore overlay true", "hide overlay"}));
    EXPECT_EQ(inner().on_screen, std::nullopt);
    EXPECT_EQ(tick(*state_, now_ + 45, zone_, idle), TickOutcome::NothingDue);

    // Due again, answered "snooze" this time.
    int64_t next = *done.reminders[0].next_due;
    ASSERT_EQ(tick(*state_, next, zone_, idle), TickOutcome::Fired);
    // Drops the calls of the second showing, so the log read below holds those of the answer
    // alone.
    log_->take();
    Data snoozed = respond(*state_, "water", "snooze", false, next + 10, zone_);
    EXPECT_EQ(snoozed.reminders[0].next_due, next + 10 + 5 * 60);
    calls = log_->take();
    EXPECT_EQ(data_changed(calls), std::vector<std::string>{dump_compact(to_json(snoozed))});
    EXPECT_EQ(saved(), snoozed);
    overlay_finished(*state_);
    EXPECT_EQ(summary(log_->take()), (std::vector<std::string>{"ignore overlay true", "hide overlay"}));
    EXPECT_EQ(tick(*state_, next + 20, zone_, idle), TickOutcome::NothingDue);
    // The snooze of 5 minutes counts from the answer at next + 10. A time equal to now is already
    // due, so the tick at exactly next + 310 fires.
    EXPECT_EQ(tick(*state_, next + 10 + 5 * 60, zone_, idle), TickOutcome::Fired);
}

}  // namespace
}  // namespace wendo
