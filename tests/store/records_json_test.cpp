/*
 * Checks how the saved data is read from JSON and written back. Text goes through parse_json and
 * data_from_json into a Data, and to_json with dump_compact or dump_pretty takes it out again;
 * several tests close that loop and compare whole values, so a field lost in either direction
 * shows up. The rest pin what a file may leave out, what makes the whole read fail, what is
 * quietly corrected, and the exact text written. The tests work on strings in memory, share no
 * state and can run in any order.
 */
#include "store/records_json.h"

#include <gtest/gtest.h>

namespace wendo {
namespace {

// Joins both reading steps. A parser error is wrapped again as an error of Result<Data>, so a test
// finds syntax errors and field errors in the same place, d.error().
Result<Data> read(std::string_view text) {
    auto json = parse_json(text);
    if (!json) return Error{json.error()};
    return data_from_json(*json);
}

TEST(DataJson, DefaultsFillMissingFields) {
    auto empty = read("{}");
    ASSERT_TRUE(empty.ok()) << empty.error();
    // Compares the whole value, so this fails if the reader's default for a field differs from the
    // one a fresh Data starts with.
    EXPECT_EQ(*empty, Data{});

    auto chime_only = read(R"({"settings": {"chime": false}})");
    ASSERT_TRUE(chime_only.ok());
    // Changing one field of a default Settings shows that a partly filled object keeps the
    // defaults of its other fields.
    Settings expected;
    expected.chime = false;
    EXPECT_EQ(chime_only->settings, expected);

    // Gives only the id, the title and a schedule with its minutes, so the kind, the enabled flag,
    // the due time, the window and the days checked below are all defaults.
    auto reminder = read(R"({"reminders": [{"id": "a", "title": "T", "schedule": {"type": "every", "minutes": 30}}]})");
    ASSERT_TRUE(reminder.ok()) << reminder.error();
    const Reminder& r = reminder->reminders.at(0);
    EXPECT_EQ(r.kind, "custom");
    EXPECT_TRUE(r.enabled);
    EXPECT_EQ(r.next_due, std::nullopt);
    EXPECT_EQ(r.schedule, Schedule(Every{30, std::nullopt, std::nullopt, {}}));

    auto calendar = read(R"({"calendars": [{"id": "c", "name": "Work", "url": "https://x/y.ics"}]})");
    ASSERT_TRUE(calendar.ok());
    EXPECT_EQ(calendar->calendars.at(0).lead_minutes, 10u);
    EXPECT_TRUE(calendar->calendars.at(0).enabled);
}

TEST(DataJson, UnknownFieldsAreIgnored) {
    auto d = read(R"({"version": 3, "settings": {"colour": "red"}, "reminders": []})");
    ASSERT_TRUE(d.ok());
    // Unknown fields are dropped on reading, not carried along: a file with "version" loses it at
    // the next write.
    EXPECT_EQ(dump_compact(to_json(*d)).find("version"), std::string::npos);
}

TEST(DataJson, InvalidDocumentsFailWhole) {
    // A valid schedule for the rows without a title or an id, so that the missing field is the
    // only fault in them.
    const std::string schedule = R"("schedule": {"type": "daily", "time": "09:00"})";
    struct Row { const char* name; std::string text; const char* reason_has; };
    // Each row has a single fault, and reason_has is a piece of the error that must point to it.
    // Two numbers sit just past their type: 4294967296 is one more than 32 unsigned bits hold, and
    // 256 one more than the 8 bits of a weekday. The row without an id looks for the name with its
    // quotes, because bare "id" could also match inside a word such as "invalid".
    const Row rows[] = {
        {"not an object", "[]", "expected an object"},
        {"wrong type", R"({"settings": {"chime": "yes"}})", "settings.chime"},
        {"negative count", R"({"settings": {"snoozeMinutes": -5}})", "snoozeMinutes"},
        {"fraction", R"({"settings": {"snoozeMinutes": 7.5}})", "snoozeMinutes"},
        {"count too big", R"({"settings": {"waitSeconds": 4294967296}})", "waitSeconds"},
        {"weekday above 255", R"({"reminders": [{"id": "a", "title": "t", "schedule": {"type": "daily", "time": "09:00", "days": [256]}}]})", "days[0]"},
        {"time as fraction", R"({"settings": {"pausedUntil": 1.5}})", "pausedUntil"},
        {"missing schedule", R"({"reminders": [{"id": "a", "title": "t"}]})", "schedule"},
        {"missing title", R"({"reminders": [{"id": "a", )" + schedule + "}]}", "title"},
        {"missing id", R"({"reminders": [{"title": "a", )" + schedule + "}]}", "\"id\""},
        {"missing type", R"({"reminders": [{"id": "a", "title": "t", "schedule": {"time": "09:00"}}]})", "type"},
        {"unknown type", R"({"reminders": [{"id": "a", "title": "t", "schedule": {"type": "weekly", "time": "09:00"}}]})", "weekly"},
        {"missing once date", R"({"reminders": [{"id": "a", "title": "t", "schedule": {"type": "once", "time": "09:00"}}]})", "date"},
        {"missing every minutes", R"({"reminders": [{"id": "a", "title": "t", "schedule": {"type": "every"}}]})", "minutes"},
        {"calendar without url", R"({"calendars": [{"id": "c", "name": "n"}]})", "url"},
        {"duplicate field", R"({"settings": {"chime": true, "chime": false}})", "duplicate field \"chime\""},
        {"duplicate top field", R"({"reminders": [], "reminders": []})", "duplicate"},
        {"text after the object", R"({} x)", "parse error"},
        {"second object", R"({}{})", "parse error"},
        {"reminders not an array", R"({"reminders": {}})", "reminders"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto d = read(row.text);
        // One bad field must fail the read as a whole, with no partly filled Data. The error text
        // can be searched only when there is an error, so this stops the test instead of going on.
        ASSERT_FALSE(d.ok());
        EXPECT_NE(d.error().find(row.reason_has), std::string::npos) << d.error();
    }
}

// The counterpart of the duplicate field rows: a key may occur once per object, not once per
// document. A check that remembered keys across objects would refuse every file with two
// reminders.
TEST(DataJson, SameKeyInSiblingObjectsIsFine) {
    auto d = read(R"({"reminders": [{"id": "a", "title": "t", "schedule": {"type": "daily", "time": "09:00"}},
                                    {"id": "b", "title": "t", "schedule": {"type": "daily", "time": "09:00"}}]})");
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(d->reminders.size(), 2u);
}

TEST(DataJson, PrettyFormIsExact) {
    Data d;
    Reminder r;
    r.id = "r1";
    r.title = "Tee für Zoë";
    r.schedule = Daily{"09:30", {0, 4}};
    r.next_due = 1700000000;
    d.reminders.push_back(r);
    const char* expected = R"({
  "settings": {
    "userName": "",
    "character": "cat",
    "characterMode": "one",
    "characters": [],
    "quietWhenBusy": true,
    "quietDuringCalls": true,
    "quietWhenAway": true,
    "awayMinutes": 5,
    "snoozeMinutes": 10,
    "pausedUntil": null,
    "sizePercent": 100,
    "stopAt": "mouse",
    "screen": "mouse",
    "waitSeconds": 60,
    "chime": true,
    "quietHours": false,
    "quietFrom": "22:00",
    "quietTo": "07:00"
  },
  "reminders": [
    {
      "id": "r1",
      "title": "Tee für Zoë",
      "kind": "custom",
      "schedule": {
        "type": "daily",
        "time": "09:30",
        "days": [
          0,
          4
        ]
      },
      "enabled": true,
      "nextDue": 1700000000,
      "character": "",
      "source": null,
      "eventStart": null
    }
  ],
  "calendars": []
})";
    EXPECT_EQ(dump_pretty(to_json(d)), expected);
}

TEST(DataJson, CompactFormAndRoundTrip) {
    Data d = default_data();
    Calendar c;
    c.id = "c1";
    c.name = "Work";
    c.url = "https://example.test/cal.ics";
    // A text other than the default, so that the round trip below would notice if the error were
    // not written or not read.
    c.last_error = "Offline";
    d.calendars.push_back(c);
    std::string text = dump_compact(to_json(d));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // rfind with position 0 can match only at the very start, so a result of 0 means the text
    // begins with this prefix.
    EXPECT_EQ(text.rfind(R"({"settings":{"userName":"","character":"cat","characterMode":"one","characters":[],)", 0), 0u);
    // This is the schedule of the first default reminder; the second one repeats every 60 minutes.
    // An empty day list is written as [] and not left out.
    EXPECT_NE(text.find(R"("schedule":{"type":"every","minutes":45,"from":"09:00","to":"18:00","days":[]})"), std::string::npos);
    auto back = read(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, d);
}

TEST(DataJson, JoinLinkIsWrittenOnlyWhenThereIsOneAndLast) {
    Data d = default_data();
    Reminder m;
    m.id = "ics:c1:0011223344556677";
    m.title = "Sync";
    m.kind = "meeting";
    m.schedule = Once{"2025-01-06", "09:50"};
    m.source = "c1";
    m.event_start = 1736154000;
    m.join_url = "https://meet.google.com/abc-defg-hij";
    d.reminders.push_back(m);
    const std::string text = dump_compact(to_json(d));
    // The closing brace is part of the text searched for: it proves that joinUrl is the last key
    // of its reminder.
    EXPECT_NE(text.find(R"("eventStart":1736154000,"joinUrl":"https://meet.google.com/abc-defg-hij"})"), std::string::npos)
        << text;
    // First and last position are equal only if the key occurs once. The two default reminders are
    // in the same text, so a key written for them, even an empty one, would make the positions
    // differ.
    EXPECT_EQ(text.find("joinUrl"), text.rfind("joinUrl")) << "reminders without a link have no key at all";
    auto back = read(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, d);
}

// Every time field, read from a hand-made or damaged file, lands in the years
// 1970 to 9999, so that the rules can add minutes and days to it.
TEST(DataJson, TimesAreClampedToTheYears1970To9999) {
    // The value is kept as text because some rows do not fit an int64_t, and the parser has to
    // meet the digits as they would stand in a file.
    struct Row { const char* name; const char* value; int64_t read_as; };
    // The rows above int64 guard against a plain cast from unsigned: 18446744073709551615 would
    // turn into -1 and be clamped to the earliest time instead of the latest. The two rows around
    // the year 10000 show that the last second of 9999 is still kept as it is.
    const Row rows[] = {
        {"an ordinary time", "1736154000", 1736154000},
        {"the epoch", "0", 0},
        {"the last second of 9999", "253402300799", kLatestTime},
        {"the first second of 10000", "253402300800", kLatestTime},
        {"largest int64", "9223372036854775807", kLatestTime},
        {"above int64", "9223372036854775808", kLatestTime},
        {"largest uint64", "18446744073709551615", kLatestTime},
        {"one second before 1970", "-1", kEarliestTime},
        {"smallest int64", "-9223372036854775808", kEarliestTime},
    };
    // A document with @ where the time goes, and a function that fetches that time from the
    // result. The lambdas capture nothing, which is what lets them convert to a plain function
    // pointer.
    struct Field { const char* name; const char* text; std::optional<int64_t> (*get)(const Data&); };
    const Field fields[] = {
        {"pausedUntil", R"({"settings": {"pausedUntil": @}})", [](const Data& d) { return d.settings.paused_until; }},
        {"nextDue", R"({"reminders": [{"id": "a", "title": "t", "schedule": {"type": "daily", "time": "09:00"}, "nextDue": @}]})",
         [](const Data& d) { return d.reminders.at(0).next_due; }},
        {"eventStart", R"({"reminders": [{"id": "a", "title": "t", "schedule": {"type": "once", "date": "2026-01-01", "time": "09:00"}, "eventStart": @}]})",
         [](const Data& d) { return d.reminders.at(0).event_start; }},
        {"lastSync", R"({"calendars": [{"id": "c", "name": "n", "url": "https://x/y.ics", "lastSync": @}]})",
         [](const Data& d) { return d.calendars.at(0).last_sync; }},
    };
    // Tries every value in every field, 4 times 9 reads, so a time field that is read without the
    // clamp fails under its own name.
    for (const auto& field : fields) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(field.name) + ": " + row.name);
            std::string text = field.text;
            // Replaces the first @ only, so a template needs exactly one. Without any, find gives
            // npos and replace throws.
            text.replace(text.find('@'), 1, row.value);
            auto d = read(text);
            ASSERT_TRUE(d.ok()) << d.error();
            EXPECT_EQ(field.get(*d), std::optional<int64_t>(row.read_as));
        }
    }
    // Works the limit out a second way: 2932897 * 86400 is 253402300800, the first second of the
    // year 10000, and one less is the last second allowed.
    EXPECT_EQ(kLatestTime, int64_t{2932897} * 86400 - 1) << "days from 1970 to the year 10000";
}

// Pins what a new user starts with: two reminders, of which only the water one is on, and no
// calendars.
TEST(DataJson, FirstRunData) {
    Data d = default_data();
    ASSERT_EQ(d.reminders.size(), 2u);
    EXPECT_EQ(d.reminders[0].id, "water");
    EXPECT_EQ(d.reminders[0].kind, "water");
    EXPECT_EQ(d.reminders[0].title, "Drink water");
    EXPECT_TRUE(d.reminders[0].enabled);
    EXPECT_EQ(d.reminders[1].id, "stretch");
    EXPECT_EQ(d.reminders[1].title, "Stand up and stretch");
    EXPECT_FALSE(d.reminders[1].enabled);
    EXPECT_EQ(d.reminders[1].schedule, Schedule(Every{60, std::string("09:00"), std::string("18:00"), {}}));
    EXPECT_TRUE(d.calendars.empty());
}

// The file accepts 1 to 120 away minutes; anything else is the default.
TEST(DataJson, AwayMinutesOutOfRangeOrNotWholeBecomeTheDefault) {
    struct Row {
        const char* value;
        uint32_t minutes;
    };
    // Unlike snoozeMinutes, where -5 or 7.5 fails the whole read, a bad value here costs only
    // itself. 1 and 120 are the ends of the accepted range; 0 and 121, just outside, give 5, and
    // so do a negative number, a fraction, a text and null.
    const Row rows[] = {{"1", 1},     {"120", 120}, {"30", 30},     {"0", 5},       {"121", 5},
                        {"-3", 5},    {"2.5", 5},   {"\"10\"", 5}, {"null", 5},    {"1e9", 5},
                        {"4294967301", 5}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.value);
        auto parsed = parse_json(std::string(R"({"settings": {"quietWhenAway": false, "awayMinutes": )") + row.value +
                                 "}}");
        ASSERT_TRUE(parsed);
        auto d = data_from_json(*parsed);
        ASSERT_TRUE(d) << d.error();
        EXPECT_EQ(d->settings.away_minutes, row.minutes);
        // Every row sets this to false, the opposite of its default, so it also shows that a bad
        // awayMinutes does not reset its neighbours in the settings.
        EXPECT_FALSE(d->settings.quiet_when_away);
    }
}


// Calendars by source: the field is written only for desktop calendars, and
// a source this version does not know reads as a link.
TEST(DataJson, CalendarSources) {
    struct Row {
        const char* name;
        const char* calendar;
        CalendarSource source;
        const char* url;
        const char* desktop_id;
    };
    // The source decides which field is needed: a desktop calendar may leave out url, as the last
    // row does, and has its desktopId instead.
    const Row rows[] = {
        {"no source: a link", R"({"id": "c", "name": "n", "url": "https://x/y.ics"})", CalendarSource::link,
         "https://x/y.ics", ""},
        {"link", R"({"id": "c", "name": "n", "url": "https://x/y.ics", "source": "link"})", CalendarSource::link,
         "https://x/y.ics", ""},
        {"unknown source", R"({"id": "c", "name": "n", "url": "https://x/y.ics", "source": "exchange"})",
         CalendarSource::link, "https://x/y.ics", ""},
        {"desktop", R"({"id": "c", "name": "n", "url": "", "source": "desktop", "desktopId": "system-calendar"})",
         CalendarSource::desktop, "", "system-calendar"},
        {"desktop without url", R"({"id": "c", "name": "n", "source": "desktop", "desktopId": "abc"})",
         CalendarSource::desktop, "", "abc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto data = read(std::string(R"({"calendars": [)") + row.calendar + "]}");
        ASSERT_TRUE(data.ok()) << data.error();
        const Calendar& c = data->calendars.at(0);
        EXPECT_EQ(c.source, row.source);
        EXPECT_EQ(c.url, row.url);
        EXPECT_EQ(c.desktop_id, row.desktop_id);
        // For the unknown source the comparison is with the calendar as read, already a link, so
        // the name "exchange" is not expected to survive a save.
        auto back = read(dump_compact(to_json(*data)));
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, *data);
    }

    struct Refused {
        const char* name;
        const char* calendar;
        const char* missing;
    };
    // An unknown source is treated as a link before the needed fields are checked, which is why
    // the second row complains about url and not about the source.
    const Refused refused[] = {
        {"desktop without its id", R"({"id": "c", "name": "n", "source": "desktop"})", "desktopId"},
        {"unknown source without url", R"({"id": "c", "name": "n", "source": "exchange"})", "url"},
    };
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.name);
        auto data = read(std::string(R"({"calendars": [)") + row.calendar + "]}");
        ASSERT_FALSE(data.ok());
        EXPECT_NE(data.error().find(row.missing), std::string::npos) << data.error();
    }

    Calendar link;
    link.id = "c1";
    link.name = "Work";
    link.url = "https://x/y.ics";
    // to_json also takes a single calendar. Searching its whole text is enough here, as none of
    // the values set above contains the word "source".
    const std::string link_text = dump_compact(to_json(link));
    EXPECT_EQ(link_text.find("source"), std::string::npos) << "links are written as before: " << link_text;
    Calendar desktop = link;
    desktop.url.clear();
    desktop.source = CalendarSource::desktop;
    desktop.desktop_id = "system-calendar";
    // The closing brace again pins the place: source and desktopId come last, after meetings, the
    // final field of a link.
    EXPECT_NE(dump_compact(to_json(desktop)).find(R"("meetings":0,"source":"desktop","desktopId":"system-calendar"})"),
              std::string::npos);
}

}  // namespace
}  // namespace wendo
