/*
 * Pins down what the calendar reader accepts, drops and repairs, from single values up to whole
 * files. Date-times and UTC offsets run through tables of spellings, while whole texts go through
 * read_calendar_file and the resulting events and zone observances are compared field by field.
 * Expected times come from local(); calendar() wraps components into a complete file and read_ok()
 * unwraps the result for tests that expect success. The tests share no state, so their order does
 * not matter. Bad input is mixed in with good, so the counts checked first show what was dropped
 * and keep the later indexing in range.
 */
#include "calendar/ics_reader.h"

#include <gtest/gtest.h>

namespace wendo {
namespace {

// Builds the expected value from a day number and the seconds into that day: 09:30:15 becomes 9 *
// 3600 + 30 * 60 + 15 = 34215.
LocalDateTime local(int64_t y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    return at(day_of_civil(y, m, d), h * 3600 + mi * 60 + s);
}

// The expectation is not fatal, because a fatal gtest assertion cannot be used in a function that
// returns a value. On failure the caller gets empty contents, and its own ASSERT on the count
// stops the test before it indexes.
CalendarContents read_ok(const std::string& text) {
    auto r = read_calendar_file(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : CalendarContents{};
}

// The body must end its own last line, since END:VCALENDAR is appended directly after it.
std::string calendar(const std::string& body) { return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + body + "END:VCALENDAR\r\n"; }

TEST(ReadDateTime, Forms) {
    struct Row {
        const char* value;
        bool ok;
        LocalDateTime local;
        bool utc;
        bool date_only;
    };
    // Seconds may be left out, outer spaces are trimmed and a repeated Z still means UTC, yet a
    // lower case z is refused. A bare date reads as midnight with date_only set, but not with a Z
    // after it. 29 February passes for 2024 and fails for 2025, which is no leap year.
    const Row rows[] = {
        {"20250101T090000Z", true, local(2025, 1, 1, 9), true, false},
        {"20250101T0900", true, local(2025, 1, 1, 9), false, false},
        {" 20250101T093015 ", true, local(2025, 1, 1, 9, 30, 15), false, false},
        {"20250101T090000ZZ", true, local(2025, 1, 1, 9), true, false},
        {"20240229", true, local(2024, 2, 29), false, true},
        {"20250229", false, {}, false, false},
        {"2025-01-01T09:00:00", false, {}, false, false},
        {"20250101T090000z", false, {}, false, false},
        {"20250101T250000", false, {}, false, false},
        {"20250101T0900001", false, {}, false, false},
        {"20250101Z", false, {}, false, false},
        {"", false, {}, false, false},
        {"2025010", false, {}, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        auto r = read_date_time(row.value);
        ASSERT_EQ(r.has_value(), row.ok);
        // The ASSERT above has matched presence to the row, so an empty result here is an expected
        // refusal with no fields to compare.
        if (!r) continue;
        EXPECT_EQ(r->local, row.local);
        EXPECT_EQ(r->utc, row.utc);
        EXPECT_EQ(r->date_only, row.date_only);
    }
}

TEST(ReadUtcOffset, Forms) {
    struct Row {
        const char* value;
        std::optional<int64_t> seconds;
    };
    // The sign and four digits are required, and a colon is refused. Two more digits count as
    // seconds: +053045 is 5 * 3600 + 30 * 60 + 45 = 19845. A lone fifth digit is ignored, as is
    // whatever follows the sixth. Hours are not held to a real zone's range, so +9959 gives
    // 359940.
    const Row rows[] = {
        {"-0500", -18000}, {"+0530", 19800},     {"+053000", 19800}, {"+053045", 19845}, {" +0100 ", 3600},
        {"+01000", 3600},  {"+05300099", 19800}, {"+9959", 359940},  {"0100", {}},       {"+01", {}},
        {"+01:00", {}},    {"", {}},            {"-", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // Comparing optionals covers both outcomes: an empty expected value equals just an empty
        // result, so a refusal cannot pass for an offset of zero.
        EXPECT_EQ(read_utc_offset(row.value), row.seconds);
    }
}

TEST(ReadCalendarFile, CalendarTest) {
    struct Row {
        const char* name;
        std::string text;
        bool ok;
    };
    // A BEGIN:VCALENDAR line is what makes a calendar, in either case, after other lines and even
    // with no END. Folds are joined before the search. The byte order mark is a separate literal
    // because the B after it is a hex digit and would be taken into the escape.
    const Row rows[] = {
        {"lower case with spaces around", "  begin:vcalendar \nEND:VCALENDAR\n", true},
        {"not on the first line", "X-JUNK:1\nBEGIN:VCALENDAR\n", true},
        {"folded over two lines", "BEGIN:VCAL\n ENDAR\n", true},
        {"byte order mark first", "\xEF\xBB\xBF" "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", true},
        {"an HTML page", "<!DOCTYPE html>\n<html><body>Sign in</body></html>\n", false},
        {"empty", "", false},
        {"only a VEVENT", "BEGIN:VEVENT\nEND:VEVENT\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = read_calendar_file(row.text);
        EXPECT_EQ(r.ok(), row.ok);
        if (!r.ok()) {
            EXPECT_EQ(r.error(), kNotACalendar);
        }
    }
}

TEST(ReadCalendarFile, LineEndsAndFolding) {
    // The title is folded twice, with a space before each break and two spaces opening the last
    // line, so dropping too many or too few spaces shows in the result.
    const std::string lf =
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:u1\nDTSTART:20250101T090000Z\nSUMMARY:Quarterly \n planning \n  "
        "review\nEND:VEVENT\nEND:VCALENDAR\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Puts three carriage returns before each line feed; the whole run must go, or it would end up
    // in the uid and title.
    std::string many_cr;
    for (char c : lf) many_cr += c == '\n' ? std::string("\r\r\r\n") : std::string(1, c);
    for (const std::string& text : {lf, crlf, many_cr}) {
        auto c = read_ok(text);
        ASSERT_EQ(c.events.size(), 1u);
        // One space dropped at each fold; the second of two spaces stays.
        EXPECT_EQ(c.events[0].title, "Quarterly planning  review");
        EXPECT_EQ(c.events[0].uid, "u1");
    }
    // A tab continues a line too, and a continuation before any line is a line of its own.
    auto c = read_ok(" stray\nBEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20250101T090000Z\nSUMMARY:A\n\tB\nEND:VEVENT\n");
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(c.events[0].title, "AB");
}

TEST(ReadCalendarFile, EventFields) {
    const std::string long_title(300, 'x');
    std::string accented;
    for (int i = 0; i < 130; ++i) accented += "\xc3\xa9";  // é, two bytes each
    // The first event carries a value to trim, a quoted zone name, escapes in the title, a broken
    // EXDATE entry and a second RRULE. The others try quoted separators, an empty title, titles
    // over the length limit in one-byte and two-byte characters, and a trailing backslash.
    const std::string text = calendar(
        "BEGIN:VEVENT\r\nUID: quoted \r\nDTSTART;TZID=\"Eastern Standard Time\":20250106T090000\r\n"
        "SUMMARY:Budget\\, Q3\\nReview\r\nSTATUS: cancelled \r\n"
        "EXDATE;TZID=Europe/Berlin:20250113T090000,garbage,20250120T090000\r\nEXDATE:20250127T090000\r\n"
        "RECURRENCE-ID;TZID=Asia/Tokyo:20250203T090000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\nRRULE:FREQ=DAILY\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART;X-NOTE=\"a:b;c\";TZID=Zone A:20250106T100000\r\nSUMMARY:\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART:20250106T110000Z\r\nSUMMARY:" + long_title + "\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART:20250106T110000Z\r\nSUMMARY:" + accented + "\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART:20250106T110000Z\r\nSUMMARY:Trailing\\\r\nEND:VEVENT\r\n");
    auto c = read_ok(text);
    ASSERT_EQ(c.events.size(), 5u);
    const auto& e = c.events[0];
    EXPECT_EQ(e.uid, "quoted");
    EXPECT_EQ(e.start.zone, "Eastern Standard Time");
    EXPECT_EQ(e.start.local, local(2025, 1, 6, 9));
    EXPECT_FALSE(e.start.utc);
    // The escaped comma loses its backslash, and the escaped line break becomes a space, which
    // keeps the title on one line.
    EXPECT_EQ(e.title, "Budget, Q3 Review");
    EXPECT_TRUE(e.cancelled);
    // Four EXDATE values went in. The unreadable one is skipped without losing its neighbours, so
    // index 1 is 20 January, still in the zone named on that line.
    ASSERT_EQ(e.exceptions.size(), 3u);
    EXPECT_EQ(e.exceptions[0].zone, "Europe/Berlin");
    EXPECT_EQ(e.exceptions[1].local, local(2025, 1, 20, 9));
    EXPECT_EQ(e.exceptions[1].zone, "Europe/Berlin");
    EXPECT_EQ(e.exceptions[2].zone, "Eastern Standard Time");  // no TZID: the zone of DTSTART
    ASSERT_TRUE(e.recurrence_id);
    EXPECT_EQ(e.recurrence_id->zone, "Asia/Tokyo");
    EXPECT_EQ(e.rule, "FREQ=WEEKLY;BYDAY=MO");  // the first RRULE, as written

    EXPECT_EQ(c.events[1].start.zone, "Zone A");  // quoted colon and semicolon do not split
    EXPECT_EQ(c.events[1].title, "(no title)");
    EXPECT_EQ(c.events[1].uid, "");
    EXPECT_EQ(c.events[2].title, std::string(120, 'x'));
    EXPECT_EQ(c.events[3].title.size(), 240u) << "120 characters, not bytes";
    // A backslash with nothing after it to escape is dropped.
    EXPECT_EQ(c.events[4].title, "Trailing");
}

TEST(ReadCalendarFile, EventsWithoutUsableStartAreDropped) {
    // VALUE=date marks an all-day event even though the value has a time, and a bare date does so
    // without the parameter. The event with no END is given up when the next BEGIN:VEVENT arrives,
    // and that next one is still read whole.
    const std::string text = calendar(
        "BEGIN:VEVENT\r\nUID:all-day-value\r\nDTSTART;VALUE=date:20250106T090000\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:bare-date\r\nDTSTART:20250106\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:no-start\r\nSUMMARY:x\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:dashed\r\nDTSTART:2025-01-01T09:00:00\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:no-end\r\nDTSTART:20250106T090000\r\n"
        "BEGIN:VEVENT\r\nUID:kept\r\nDTSTART:20250106T090000\r\nEND:VEVENT\r\n");
    auto c = read_ok(text);
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(c.events[0].uid, "kept");
}

TEST(ReadCalendarFile, AlarmPropertiesStayOutOfTheEvent) {
    // The alarm's DTSTART and SUMMARY come before the event's own, so a reader that mixed them up
    // and kept the first value would report 2099 and "Alarm".
    const std::string text = calendar(
        "BEGIN:VEVENT\r\nUID:u\r\nBEGIN:VALARM\r\nTRIGGER:-PT15M\r\nDESCRIPTION:Alarm text\r\nSUMMARY:Alarm\r\n"
        "DTSTART:20990101T000000Z\r\nEND:VALARM\r\nDTSTART:20250106T090000Z\r\nSUMMARY:Stand-up\r\nEND:VEVENT\r\n");
    auto c = read_ok(text);
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(c.events[0].title, "Stand-up");
    EXPECT_EQ(c.events[0].start.local, local(2025, 1, 6, 9));
}

TEST(ReadCalendarFile, ZoneTable) {
    // Both named definitions come down to "Zone" once trimmed. In the second, one DAYLIGHT block
    // lacks the sign on its first offset, one has a two-digit second offset and one has no
    // DTSTART, which leaves the STANDARD block.
    const std::string text = calendar(
        "BEGIN:VTIMEZONE\r\nTZID:Zone\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0000\r\n"
        "TZOFFSETTO:+0000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VTIMEZONE\r\nTZID: Zone \r\n"
        "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nRDATE:19800101T000000,bad,19810101T000000\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nTZOFFSETFROM:0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+01\r\nEND:DAYLIGHT\r\n"
        "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\n"
        "END:VTIMEZONE\r\n"
        "BEGIN:VTIMEZONE\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0000\r\n"
        "TZOFFSETTO:+0000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n");
    auto c = read_ok(text);
    ASSERT_EQ(c.zones.size(), 1u) << "a zone without TZID is not stored";
    const auto& obs = c.zones.at("Zone");  // the later definition, TZID trimmed
    // A count of one also shows that the later definition replaces the earlier; merging them would
    // leave two observances.
    ASSERT_EQ(obs.size(), 1u) << "observances with unreadable offsets or no onset are dropped";
    EXPECT_EQ(obs[0].onset, local(1970, 10, 25, 3));
    EXPECT_EQ(obs[0].offset_from, 7200);
    EXPECT_EQ(obs[0].offset_to, 3600);
    EXPECT_EQ(obs[0].rule, "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU");
    // The unreadable RDATE between the two good ones is skipped, so index 1 is the 1981 date.
    ASSERT_EQ(obs[0].extra_onsets.size(), 2u);
    EXPECT_EQ(obs[0].extra_onsets[1], local(1981, 1, 1));
}

}  // namespace
}  // namespace wendo

namespace wendo {
namespace {

TEST(ReadCalendarFile, ExtraDatesAndRanges) {
    // A PERIOD value counts by its start, whether an end or a duration follows the slash. The DATE
    // value and the junk are dropped, leaving 2 + 1 + 2 + 1 = 6 extra dates.
    const std::string text = calendar(
        "BEGIN:VEVENT\r\nUID:r\r\nDTSTART;TZID=\"America/New_York\":20250101T090000\r\n"
        "RDATE;TZID=Europe/Berlin:20250102T100000,20250103T100000\r\n"
        "RDATE:20250104T100000Z\r\n"
        "RDATE;VALUE=PERIOD:20250105T100000Z/20250105T110000Z,20250106T100000/PT1H\r\n"
        "RDATE;VALUE=DATE:20250107\r\nRDATE:junk,20250108T100000\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:r\r\nDTSTART:20250110T090000Z\r\n"
        "RECURRENCE-ID;RANGE=thisandfuture:20250109T090000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:r\r\nDTSTART:20250111T090000Z\r\nRECURRENCE-ID:20250111T090000Z\r\nEND:VEVENT\r\n");
    auto c = read_calendar_file(text);
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c->events.size(), 3u);
    const auto& e = c->events[0];
    EXPECT_EQ(e.start.zone, "America/New_York") << "quotes around a TZID are not part of it";
    struct Row {
        LocalDateTime local;
        bool utc;
        std::optional<std::string> zone;
    };
    // Values without a TZID take the zone of DTSTART. Those ending in Z carry it too, so the utc
    // flag is what tells how to read the time.
    const Row rows[] = {
        {local(2025, 1, 2, 10), false, "Europe/Berlin"},  {local(2025, 1, 3, 10), false, "Europe/Berlin"},
        {local(2025, 1, 4, 10), true, "America/New_York"}, {local(2025, 1, 5, 10), true, "America/New_York"},
        {local(2025, 1, 6, 10), false, "America/New_York"}, {local(2025, 1, 8, 10), false, "America/New_York"},
    };
    ASSERT_EQ(e.extra_dates.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e.extra_dates[i].local, rows[i].local);
        EXPECT_EQ(e.extra_dates[i].utc, rows[i].utc);
        EXPECT_EQ(e.extra_dates[i].zone, rows[i].zone);
    }
    EXPECT_FALSE(e.this_and_future);
    // RANGE is matched in lower case as well; the third event has a RECURRENCE-ID without it, and
    // its flag stays false.
    EXPECT_TRUE(c->events[1].this_and_future);
    EXPECT_FALSE(c->events[2].this_and_future);
}

}  // namespace
}  // namespace wendo
