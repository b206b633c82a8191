/*
 * Pins down the rules that text, reminders and settings go through before they are stored. Small
 * helpers (trimming, cutting, times, days, character ids) are tested on tables of inputs first,
 * then the functions that clean a whole reminder or settings record, then those that change the
 * reminder list inside Data. The reminder tests share a fixture with a fixed Berlin clock, so due
 * times and "already passed" answers do not depend on when the tests run. Cleaning a reminder
 * takes that clock in milliseconds, while switching one takes seconds. Refused changes are checked
 * by comparing the whole Data with a copy taken before the call.
 */
#include "store/editing.h"

#include <gtest/gtest.h>

#include "store/schedules.h"

namespace wendo {
namespace {

TEST(Trimming, UnicodeWhiteSpaceAtBothEnds) {
    struct Row {
        const char* name;
        std::string text;
        std::string trimmed;
    };
    // The text inside keeps its own spaces. U+200B has no width but is not Unicode white space, so
    // it must survive at both ends.
    const Row rows[] = {
        {"ascii", " \t x y \n", "x y"},
        {"no-break and ideographic spaces", "\u00A0\u3000Tea\u2003\u202F", "Tea"},
        {"line and paragraph separators", "\u2028a\u2029", "a"},
        {"only space", "\u00A0 \u3000", ""},
        {"other characters stay", "\u200Bzero width\u200B", "\u200Bzero width\u200B"},
        {"accents stay", "  caf\u00E9  ", "caf\u00E9"},
    };
    for (auto& row : rows) {
        // Puts the row's name into failure messages; without it a failed check in the loop would
        // not tell which row it was.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trim_space(row.text), row.trimmed);
    }
}

TEST(Trimming, CutCountsCharactersNotBytes) {
    std::string accents;
    for (int i = 0; i < 130; ++i) accents += "\u00E9";
    // U+00E9 takes two bytes in UTF-8, so 120 kept characters are 240 bytes. A limit counted in
    // bytes would give 120 here.
    EXPECT_EQ(cut_chars(accents, 120).size(), 240u);
    // Each emoji is four bytes in UTF-8 and two units in UTF-16, yet counts as one character, so a
    // limit of 2 keeps two whole ones.
    EXPECT_EQ(cut_chars("\U0001F600\U0001F600\U0001F600", 2), "\U0001F600\U0001F600");
    EXPECT_EQ(cut_chars("abc", 10), "abc");
}

TEST(NormalizeTime, CanonicalFormNoTimeOrTheSentence) {
    struct Row {
        std::optional<std::string> text;
        NormalizedTime expected;
    };
    // Missing, empty and blank text all mean "no time", which is not an error; the caller decides
    // whether a time is required. Short parts are padded, so "7:5" becomes "07:05". The sentence
    // quotes the trimmed text: "  9.30 " is reported as "9.30".
    const Row rows[] = {
        {std::nullopt, NoTime{}},
        {"", NoTime{}},
        {" \u00A0 ", NoTime{}},
        {"7:5", std::string("07:05")},
        {" 09:30 ", std::string("09:30")},
        {"23:59", std::string("23:59")},
        {"25:00", TimeSentence{"\"25:00\" is not a time like 09:30"}},
        {"  9.30 ", TimeSentence{"\"9.30\" is not a time like 09:30"}},
        {"12:30:00", TimeSentence{"\"12:30:00\" is not a time like 09:30"}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.text.value_or("(none)"));
        NormalizedTime got = normalize_time(row.text);
        // Must be fatal: std::get below throws if the expected row holds another alternative than
        // the result.
        ASSERT_EQ(got.index(), row.expected.index());
        if (auto* s = std::get_if<std::string>(&got)) {
            EXPECT_EQ(*s, std::get<std::string>(row.expected));
        }
        if (auto* s = std::get_if<TimeSentence>(&got)) {
            EXPECT_EQ(s->sentence, std::get<TimeSentence>(row.expected).sentence);
        }
    }
}

TEST(NormalizeDays, SortedWithoutRepeatsOrStrangers) {
    struct Row {
        std::vector<uint8_t> days, expected;
    };
    // Values above 6 and repeats are dropped before a full week is recognised, so seven days plus
    // an extra 0 and 200 still collapse to the empty list, the stored form of "every day". A list
    // with nothing but unknown days, such as {7, 255}, ends up empty as well.
    const Row rows[] = {
        {{6, 2, 2, 9}, {2, 6}},
        {{0, 1, 2, 3, 4, 5, 6}, {}},
        {{6, 5, 4, 3, 2, 1, 0, 0, 200}, {}},
        {{}, {}},
        {{7, 255}, {}},
        {{4}, {4}},
    };
    for (auto& row : rows) EXPECT_EQ(normalize_days(row.days), row.expected);
}

TEST(CleanCharacterId, KeepsAsciiLettersDigitsHyphenUnderscore) {
    struct Row {
        std::string text, expected;
    };
    // Characters are filtered first and the limit of 40 applies to what is left. In the last row
    // "c" stands at position 49 of the input but is kept, because the 45 exclamation marks before
    // it do not count.
    const Row rows[] = {
        {"  fox-demo! ", "fox-demo"},
        {"Cat_Low poly.2", "Cat_Lowpoly2"},
        {"?!", ""},
        {"k\u00E4tzchen", "ktzchen"},
        {std::string(50, 'a') + "b", std::string(40, 'a')},
        {"a-b" + std::string(45, '!') + "c", "a-bc"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(clean_character_id(row.text), row.expected);
    }
}

// Now is Wednesday 2026-12-16 10:17 in Berlin.
class CleanReminderTest : public ::testing::Test {
protected:
    void SetUp() override {
        zone_ = find_zone("Europe/Berlin");
        // A fatal failure here ends SetUp and skips the test body, so the zone is not used when it
        // is null.
        ASSERT_NE(zone_, nullptr);
        // Seconds since the epoch; the time of day is passed as seconds after midnight, here
        // 37020.
        now_ = *local_instant(zone_, {2026, 12, 16}, 10 * 3600 + 17 * 60);
    }
    // Adds 123 ms so that a made id shows whether the full millisecond value was used. The
    // reminder is taken by value, so a test can change its own copy and clean it again.
    Result<Reminder> clean(Reminder r) { return clean_reminder(std::move(r), now_ * 1000 + 123, zone_); }
    // Turns a Berlin wall-clock time into epoch seconds, the unit of next_due.
    int64_t at(int y, unsigned mo, unsigned d, int h, int mi) const {
        return *local_instant(zone_, {y, mo, d}, h * 3600 + mi * 60);
    }
    static Reminder sent(Schedule s, std::string title = "Tea") {
        Reminder r;
        r.id = "r1";
        r.title = std::move(title);
        r.schedule = std::move(s);
        return r;
    }

    const Zone* zone_ = nullptr;
    int64_t now_ = 0;
};

TEST_F(CleanReminderTest, EverySentenceInItsOrder) {
    struct Row {
        const char* name;
        Reminder r;
        const char* sentence;
    };
    auto disabled = [](Reminder r) {
        r.enabled = false;
        return r;
    };
    // The second row breaks two rules at once and must get the title's sentence, which fixes the
    // order of the checks. 2027-02-30 is well formed but no real day, so it counts as no date. A
    // time equal to now counts as passed.
    const Row rows[] = {
        {"blank title", sent(Daily{"09:00", {}}, " \u00A0 "), "Give the reminder a name."},
        {"blank title is checked before the schedule", sent(Daily{"", {}}, ""), "Give the reminder a name."},
        {"daily without time", sent(Daily{"  ", {}}), "Pick a time for the daily reminder."},
        {"daily with a bad time", sent(Daily{" 25:00 ", {}}), "\"25:00\" is not a time like 09:30"},
        {"once without date", sent(Once{"", "10:00"}), "Pick a date for the reminder."},
        {"once on a date that does not exist", sent(Once{"2027-02-30", "10:00"}), "Pick a date for the reminder."},
        {"once without time", sent(Once{"2026-12-20", ""}), "Pick a time for the reminder."},
        {"once with a bad time", sent(Once{"2026-12-20", "noon"}), "\"noon\" is not a time like 09:30"},
        {"every 0 minutes", sent(Every{0, {}, {}, {}}), "Pick between 1 and 1440 minutes."},
        {"every 1441 minutes", sent(Every{1441, {}, {}, {}}), "Pick between 1 and 1440 minutes."},
        {"every with a bad start", sent(Every{30, "9h", "18:00", {}}), "\"9h\" is not a time like 09:30"},
        {"every with a bad end", sent(Every{30, "09:00", "6pm", {}}), "\"6pm\" is not a time like 09:30"},
        {"once a minute ago", sent(Once{"2026-12-16", "10:16"}),
         "That date and time has already passed. Pick one in the future."},
        {"once exactly now", sent(Once{"2026-12-16", "10:17"}),
         "That date and time has already passed. Pick one in the future."},
        {"the date is checked even when disabled", disabled(sent(Once{"x", "10:00"})), "Pick a date for the reminder."},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Result<Reminder> r = clean(row.r);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), row.sentence);
    }
}

TEST_F(CleanReminderTest, CleaningRules) {
    // The title is trimmed before it is cut: 130 letters between spaces give exactly 120 letters,
    // with no space using up part of the limit.
    Reminder r = sent(Daily{"7:5", {6, 2, 2, 9}}, "  " + std::string(130, 'x') + " ");
    r.kind = "meeting";
    r.character = "  fox-demo! ";
    // A source marks a reminder as a calendar meeting, so cleaning drops it along with
    // event_start; otherwise an edited reminder could pass for a meeting.
    r.source = "cal1";
    r.event_start = 5;
    r.next_due = 42;
    Result<Reminder> c = clean(r);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->title, std::string(120, 'x'));
    EXPECT_EQ(c->kind, "custom");
    EXPECT_EQ(c->character, "fox-demo");
    EXPECT_EQ(c->source, std::nullopt);
    EXPECT_EQ(c->event_start, std::nullopt);
    EXPECT_EQ(c->schedule, Schedule(Daily{"07:05", {2, 6}}));
    EXPECT_EQ(c->id, "r1");
    // Days count from Monday as 0, so {2, 6} is Wednesday and Sunday. Today is Wednesday, but
    // 07:05 is over at 10:17, which leaves Sunday the 20th. The 42 that was sent is ignored.
    EXPECT_EQ(c->next_due, at(2026, 12, 20, 7, 5)) << "the Sunday after, computed here";
}

TEST_F(CleanReminderTest, SchedulesAreRewrittenCanonically) {
    struct Row {
        const char* name;
        Schedule sent, stored;
    };
    // Stored schedules have one spelling per meaning, so they can be compared directly. A window
    // such as 22:00 to 06:00 runs past midnight and must not be swapped or refused.
    const Row rows[] = {
        {"every day is the empty list", Daily{"09:00", {0, 1, 2, 3, 4, 5, 6}}, Daily{"09:00", {}}},
        {"once date and time", Once{" 2027-1-5 ", "9:00"}, Once{"2027-01-05", "09:00"}},
        {"every: blank start becomes null", Every{45, "", "18:00", {}}, Every{45, std::nullopt, "18:00", {}}},
        {"every: ends trimmed", Every{45, " 9:00", "18:0 ", {5, 5}}, Every{45, "09:00", "18:00", {5}}},
        {"every: a window past midnight is kept", Every{45, "22:00", "06:00", {}}, Every{45, "22:00", "06:00", {}}},
        {"every 1440 minutes", Every{1440, {}, {}, {}}, Every{1440, {}, {}, {}}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Result<Reminder> c = clean(sent(row.sent));
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_EQ(c->schedule, row.stored);
    }
}

TEST_F(CleanReminderTest, WaterStaysWaterAndTheIdIsMadeForNewReminders) {
    Reminder r = sent(Daily{"09:00", {}});
    r.kind = "water";
    // A no-break space is white space too, so this id counts as blank and a new one is made from
    // the clock.
    r.id = " \u00A0";
    Result<Reminder> c = clean(r);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->kind, "water");
    EXPECT_EQ(c->id, "r" + std::to_string(now_ * 1000 + 123));

    // Trimming only decides whether the id is blank; the stored id keeps its spaces, or it would
    // no longer match the entry it belongs to.
    r.id = " kept ";
    EXPECT_EQ(clean(r)->id, " kept ") << "a non-empty id stays exactly as sent";
}

TEST_F(CleanReminderTest, DisabledReminderIsStoredWithoutNextDue) {
    // The same schedule is refused when enabled. Switched off, it may lie in the past, and the due
    // time that was sent is dropped.
    Reminder r = sent(Once{"2026-12-16", "10:16"});
    r.enabled = false;
    r.next_due = now_ + 99;
    Result<Reminder> c = clean(r);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->next_due, std::nullopt);
}

TEST(PlaceReminder, ReplacesInPlaceAppendsAndRefusesMeetings) {
    Data d;
    Reminder a, m, b;
    a.id = "a";
    m.id = "ics:1";
    m.source = "cal";
    b.id = "b";
    d.reminders = {a, m, b};

    Reminder changed = a;
    changed.title = "changed";
    // An id that is already in the list is replaced at its own position, so the order and the size
    // stay the same.
    ASSERT_TRUE(place_reminder(d, changed).ok());
    EXPECT_EQ(d.reminders[0].title, "changed");
    EXPECT_EQ(d.reminders.size(), 3u);

    Reminder fresh;
    fresh.id = "c";
    ASSERT_TRUE(place_reminder(d, fresh).ok());
    EXPECT_EQ(d.reminders.back().id, "c");

    Data before = d;
    // Carries the meeting's id but sets no source: the refusal rests on the stored reminder, not
    // on what the sender claims.
    Reminder over_meeting;
    over_meeting.id = "ics:1";
    Result<void> refused = place_reminder(d, over_meeting);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Meetings from a calendar link can't be edited here.");
    EXPECT_EQ(d, before);
}

TEST(RemoveReminder, EveryMatchGoes) {
    // Two entries share the id "x" to show that removal does not stop at the first match. An
    // unknown id changes nothing.
    Data d;
    d.reminders.resize(3);
    d.reminders[0].id = "x";
    d.reminders[1].id = "y";
    d.reminders[2].id = "x";
    remove_reminder(d, "x");
    ASSERT_EQ(d.reminders.size(), 1u);
    EXPECT_EQ(d.reminders[0].id, "y");
    remove_reminder(d, "unknown");
    EXPECT_EQ(d.reminders.size(), 1u);
}

TEST_F(CleanReminderTest, SwitchingOnComputesAfreshAndAPassedOneStaysOff) {
    Data d;
    Reminder passed = sent(Once{"2026-12-16", "09:00"});
    passed.id = "passed";
    passed.enabled = false;
    Reminder daily = sent(Daily{"11:00", {}});
    daily.id = "daily";
    // A stale due time on a reminder that is already on; switching it on again must replace it.
    daily.next_due = 1;
    Reminder meeting = sent(Once{"2026-12-16", "12:00"});
    meeting.id = "ics:1";
    meeting.source = "cal";
    d.reminders = {passed, daily, meeting};

    Data before = d;
    Result<void> r = switch_reminder(d, "passed", true, now_, zone_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "That date and time has already passed. Edit the reminder to pick a new one.");
    // The refused reminder must also stay disabled, so the time has to be checked before the flag
    // is changed.
    EXPECT_EQ(d, before);

    ASSERT_TRUE(switch_reminder(d, "daily", true, now_, zone_).ok());
    EXPECT_EQ(d.reminders[1].next_due, at(2026, 12, 16, 11, 0)) << "already on: computed afresh";

    // Meetings can't be replaced by place_reminder, but they can be switched off and on; off
    // clears the due time and on computes it again.
    ASSERT_TRUE(switch_reminder(d, "ics:1", false, now_, zone_).ok());
    EXPECT_FALSE(d.reminders[2].enabled);
    EXPECT_EQ(d.reminders[2].next_due, std::nullopt);
    ASSERT_TRUE(switch_reminder(d, "ics:1", true, now_, zone_).ok());
    EXPECT_EQ(d.reminders[2].next_due, at(2026, 12, 16, 12, 0));

    before = d;
    // An unknown id is a success that changes nothing, not an error.
    EXPECT_TRUE(switch_reminder(d, "unknown", true, now_, zone_).ok());
    EXPECT_EQ(d, before);
}

TEST(CleanSettings, FieldByField) {
    Settings sent;
    sent.user_name = "  " + std::string(45, 'n') + " ";
    sent.character = " !! ";
    sent.character_mode = "Turns";
    // Repeats and entries that clean to nothing are dropped, leaving "cat" and "dog". With the
    // limit of 16, fourteen of the twenty added below fit, p0 to p13.
    sent.characters = {"cat", "cat", "", " dog ", "??"};
    for (int i = 0; i < 20; ++i) sent.characters.push_back("p" + std::to_string(i));
    sent.quiet_when_busy = false;
    sent.quiet_during_calls = false;
    sent.quiet_when_away = false;
    // Out of range by one, yet the result is 5 and not 120: this field is reset, while snooze,
    // size and wait move to the nearest limit.
    sent.away_minutes = 121;
    sent.chime = false;
    sent.quiet_hours = true;
    sent.snooze_minutes = 0;
    sent.paused_until = 123;
    sent.size_percent = 10;
    sent.stop_at = "Mouse";
    sent.screen = "secondary";
    sent.wait_seconds = 5000;
    sent.quiet_from = "8:0";
    sent.quiet_to = "7 am";
    Settings current;
    // The pause is taken from the current settings, so saving a form with an old value (123) can't
    // undo or change a running pause.
    current.paused_until = 999;

    Settings s = clean_settings(sent, current);
    EXPECT_EQ(s.user_name, std::string(40, 'n'));
    EXPECT_EQ(s.character, "cat");
    EXPECT_EQ(s.character_mode, "one");
    ASSERT_EQ(s.characters.size(), 16u);
    EXPECT_EQ(s.characters[0], "cat");
    EXPECT_EQ(s.characters[1], "dog");
    EXPECT_EQ(s.characters[2], "p0");
    EXPECT_EQ(s.characters[15], "p13");
    EXPECT_FALSE(s.quiet_when_busy);
    EXPECT_FALSE(s.quiet_during_calls);
    EXPECT_FALSE(s.quiet_when_away);
    EXPECT_EQ(s.away_minutes, 5u) << "out of 1 to 120";
    EXPECT_FALSE(s.chime);
    EXPECT_TRUE(s.quiet_hours);
    EXPECT_EQ(s.snooze_minutes, 1u);
    EXPECT_EQ(s.paused_until, 999);
    EXPECT_EQ(s.size_percent, 50u);
    EXPECT_EQ(s.stop_at, "mouse");
    EXPECT_EQ(s.screen, "mouse");
    EXPECT_EQ(s.wait_seconds, 600u);
    EXPECT_EQ(s.quiet_from, "08:00");
    EXPECT_EQ(s.quiet_to, "07:00");
}

TEST(CleanSettings, ClampsAndChoicesAtTheirEdges) {
    struct Row {
        const char* name;
        uint32_t snooze, size, wait;
        std::string mode, stop_at, screen;
        uint32_t snooze_out, size_out, wait_out;
        std::string mode_out, stop_at_out, screen_out;
    };
    // Numbers are tried at each limit and one step outside it. Choices must match exactly: " one"
    // and "left " are not trimmed but replaced by "one" and "mouse".
    const Row rows[] = {
        {"upper limits", 241, 251, 601, "random", "right", "primary", 240, 250, 600, "random", "right", "primary"},
        {"inside", 240, 250, 600, "turns", "center", "mouse", 240, 250, 600, "turns", "center", "mouse"},
        {"lower limits", 1, 50, 10, "one", "left", "primary", 1, 50, 10, "one", "left", "primary"},
        {"below", 0, 49, 9, " one", "left ", "", 1, 50, 10, "one", "mouse", "mouse"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Settings sent;
        sent.snooze_minutes = row.snooze;
        sent.size_percent = row.size;
        sent.wait_seconds = row.wait;
        sent.character_mode = row.mode;
        sent.stop_at = row.stop_at;
        sent.screen = row.screen;
        Settings s = clean_settings(sent, {});
        EXPECT_EQ(s.snooze_minutes, row.snooze_out);
        EXPECT_EQ(s.size_percent, row.size_out);
        EXPECT_EQ(s.wait_seconds, row.wait_out);
        EXPECT_EQ(s.character_mode, row.mode_out);
        EXPECT_EQ(s.stop_at, row.stop_at_out);
        EXPECT_EQ(s.screen, row.screen_out);
    }
}

}  // namespace
}  // namespace wendo
