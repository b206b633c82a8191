/*
 * Checks the way from calendar text to a list of meetings. read_calendar_file reads the events,
 * read_rule parses a repeat rule, expand_rule lists its occurrences in local time, and
 * meetings_in_window turns those into UTC instants, applies exceptions and overrides and keeps
 * what lies in the window. Tests on the Meetings fixture go the whole way, while the ExpandRule,
 * ReadRule and DatesInMonth tests call one step with local dates. The fast paths, a read limited
 * to a window and an expansion that skips old periods, are held against the full ones. Expected
 * instants are UTC, so 09:00 in Berlin shows as 08:00 before 30 March 2025 and as 07:00 from that
 * day on.
 */
#include "calendar/recurrence.h"

#include <gtest/gtest.h>

#include "calendar/zone_convert.h"
#include "calendar_fixtures.h"

namespace wendo {
namespace {

using test::local;
using test::utc;
using test::vevent;

// Monday 24 March 2025 08:00 to Tuesday 1 April 08:00 in Berlin; summer time
// begins on Sunday 30 March inside the window.
const int64_t kWindowStart = utc(2025, 3, 24, 7);
// 06:00 UTC is 08:00 in Berlin by now, so the window is 191 hours long and not 192. A 09:00
// meeting on 1 April starts at 07:00 UTC and falls outside.
const int64_t kWindowEnd = utc(2025, 4, 1, 6);
// A DTSTART line up to its value: the rows append the local time and the CRLF.
const std::string kZoned = "DTSTART;TZID=W. Europe Standard Time:";

// Runs event text through reader and expansion with Berlin as the zone passed in. Because
// meetings() compares the windowed read with the full one, the tests that go through it also check
// that the reader dropped nothing the window needed.
class Meetings : public ::testing::Test {
protected:
    void SetUp() override {
        berlin = find_zone("Europe/Berlin");
        ASSERT_NE(berlin, nullptr);
    }
    // Read for the window as a sync reads, and checked against a read of everything.
    std::vector<Meeting> meetings(const std::string& events, int64_t from = kWindowStart, int64_t to = kWindowEnd) {
        auto c = read_calendar_file(test::calendar(events), ReadWindow{from, to});
        auto all = read_calendar_file(test::calendar(events));
        EXPECT_TRUE(c.ok() && all.ok());
        // EXPECT_TRUE does not leave the function, so a failed read must return here before either
        // result is used.
        if (!c.ok() || !all.ok()) return {};
        auto found = meetings_in_window(*c, from, to, berlin);
        EXPECT_EQ(found, meetings_in_window(*all, from, to, berlin)) << "the windowed read left out a meeting";
        return found;
    }
    // Start times for the default window, for tables where uid and title do not matter.
    std::vector<int64_t> starts(const std::string& events) {
        std::vector<int64_t> out;
        for (const auto& m : meetings(events)) out.push_back(m.start);
        return out;
    }
    const Zone* berlin = nullptr;
    // Comes from a calendar without events, so that a test can convert occurrences of expand_rule
    // by the same zone rules the events use.
    ZoneTable zones = read_calendar_file(test::calendar(""))->zones;
};

// Rules as they look from the window. COUNT runs from the start of the series: nine days from 17
// March end on the 25th, so two are left in the window, and 140 meetings at three a week from 25
// March 2024 end on 12 February 2025, which leaves none. UNTIL is inclusive to the instant, and
// without Z it is local: 08:30 on 25 March in Berlin is 07:30 UTC, so that day's 09:00 meeting is
// out.
TEST_F(Meetings, SeriesRules) {
    struct Row {
        const char* name;
        std::string event;
        std::vector<int64_t> expected;
    };
    // The period cap is 20000, with the start as the first period. Daily from 24 June 1970, the
    // 20000th day is 26 March 2025, hence three meetings; from 1 January 1970 it is 3 October
    // 2024, hence none. With an interval of 4294967295 the second period lies far outside the
    // window or the calendar itself, so the date arithmetic must stop there and not wrap; the
    // start alone is left.
    const Row rows[] = {
        {"weekly MO,WE,FR begun a year ago keeps 09:00 local across the change",
         vevent("w", kZoned + "20240325T090000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\n"),
         {utc(2025, 3, 24, 8), utc(2025, 3, 26, 8), utc(2025, 3, 28, 8), utc(2025, 3, 31, 7)}},
        {"the same series ended by COUNT last month",
         vevent("w", kZoned + "20240325T090000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=140\r\n"), {}},
        {"COUNT counts from the series' start, not the window",
         vevent("c", kZoned + "20250317T090000\r\nRRULE:FREQ=DAILY;COUNT=9\r\n"),
         {utc(2025, 3, 24, 8), utc(2025, 3, 25, 8)}},
        // A date alone as UNTIL of a timed series is invalid in RFC 5545
        // (section 3.3.10: the same value type as DTSTART); libical and
        // dateutil both end the series at the start of that date.
        {"daily until a date ends before that date's meeting",
         vevent("d", kZoned + "20250301T090000\r\nRRULE:FREQ=DAILY;UNTIL=20250326\r\n"),
         {utc(2025, 3, 24, 8), utc(2025, 3, 25, 8)}},
        {"an UNTIL without Z is read in the event's zone",
         vevent("d", kZoned + "20250301T090000\r\nRRULE:FREQ=DAILY;UNTIL=20250325T083000\r\n"),
         {utc(2025, 3, 24, 8)}},
        {"the start stays even when UNTIL lies before it",
         vevent("d", kZoned + "20250325T090000\r\nRRULE:FREQ=DAILY;UNTIL=20250301T000000Z\r\n"),
         {utc(2025, 3, 25, 8)}},
        {"UNTIL in UTC keeps an occurrence exactly at the end",
         vevent("d", kZoned + "20250301T090000\r\nRRULE:FREQ=DAILY;UNTIL=20250325T080000Z\r\n"),
         {utc(2025, 3, 24, 8), utc(2025, 3, 25, 8)}},
        {"daily across the change: 23 hours apart",
         vevent("d", kZoned + "20250101T090000\r\nRRULE:FREQ=DAILY;BYDAY=SA,SU,MO\r\n"),
         {utc(2025, 3, 24, 8), utc(2025, 3, 29, 8), utc(2025, 3, 30, 7), utc(2025, 3, 31, 7)}},
        {"monthly on the last day",
         vevent("m", kZoned + "20240131T090000\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=-1\r\n"), {utc(2025, 3, 31, 7)}},
        {"monthly on the last Friday", vevent("m", kZoned + "20240101T090000\r\nRRULE:FREQ=MONTHLY;BYDAY=-1FR\r\n"),
         {utc(2025, 3, 28, 8)}},
        {"monthly every Tuesday", vevent("m", kZoned + "20240101T090000\r\nRRULE:FREQ=MONTHLY;BYDAY=TU\r\n"),
         {utc(2025, 3, 25, 8)}},
        {"every second week from a Wednesday",
         vevent("b", kZoned + "20250312T090000\r\nRRULE:FREQ=WEEKLY;INTERVAL=2\r\n"), {utc(2025, 3, 26, 8)}},
        {"yearly on the start's month and day", vevent("y", kZoned + "20200327T120000\r\nRRULE:FREQ=YEARLY\r\n"),
         {utc(2025, 3, 27, 11)}},
        {"unknown frequency: one meeting at the start",
         vevent("h", kZoned + "20250325T090000\r\nRRULE:FREQ=HOURLY\r\n"), {utc(2025, 3, 25, 8)}},
        {"no frequency: one meeting at the start", vevent("h", kZoned + "20250325T090000\r\nRRULE:COUNT=3\r\n"),
         {utc(2025, 3, 25, 8)}},
        // RFC 5545 section 3.8.5.3: "The "DTSTART" property value always
        // counts as the first occurrence."
        {"the start is an occurrence even when the rule does not select it",
         vevent("s", kZoned + "20250325T090000\r\nRRULE:FREQ=WEEKLY;BYDAY=TH\r\n"),
         {utc(2025, 3, 25, 8), utc(2025, 3, 27, 8)}},
        {"and it is the first of COUNT",
         vevent("s", kZoned + "20250325T090000\r\nRRULE:FREQ=WEEKLY;BYDAY=TH;COUNT=1\r\n"), {utc(2025, 3, 25, 8)}},
        {"period cap: 20000 days back is out of reach",
         vevent("p", kZoned + "19700101T090000\r\nRRULE:FREQ=DAILY\r\n"), {}},
        {"period cap: the 20000th day is the last one made",
         vevent("p", kZoned + "19700624T090000\r\nRRULE:FREQ=DAILY\r\n"),
         {utc(2025, 3, 24, 8), utc(2025, 3, 25, 8), utc(2025, 3, 26, 8)}},
        {"an interval that leaves every representable date",
         vevent("x", kZoned + "20250324T090000\r\nRRULE:FREQ=YEARLY;INTERVAL=4294967295\r\n"), {utc(2025, 3, 24, 8)}},
        {"a huge monthly interval", vevent("x", kZoned + "20250324T090000\r\nRRULE:FREQ=MONTHLY;INTERVAL=4294967295\r\n"),
         {utc(2025, 3, 24, 8)}},
        {"a huge daily interval", vevent("x", kZoned + "20250324T090000\r\nRRULE:FREQ=DAILY;INTERVAL=4294967295\r\n"),
         {utc(2025, 3, 24, 8)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(starts(row.event), row.expected);
    }
}

TEST_F(Meetings, ExceptionsOverridesAndCancellations) {
    // Without changes this series gives 24, 25, 26 and 31 March in the window, the base for the
    // rows below. Tuesday 1 April is too late by an hour.
    const std::string series = kZoned + "20250101T090000\r\nRRULE:FREQ=DAILY;BYDAY=MO,TU,WE\r\nSUMMARY:Stand-up\r\n";
    struct Row {
        const char* name;
        std::string events;
        std::vector<Meeting> expected;
    };
    // Exceptions and overrides find their occurrence by instant, not by text: 20250324T080000Z
    // removes the meeting written as 09:00 Berlin time. An override also needs the uid of the
    // series, so the cancelled event t leaves s alone; the second RRULE line in that row adds no
    // meetings. For two events with the same uid and start the first one read wins, so "B" stays
    // and "B2" goes.
    const Row rows[] = {
        {"EXDATE removes one occurrence",
         vevent("s", series + "EXDATE;TZID=W. Europe Standard Time:20250325T090000\r\n"),
         {{"s", "Stand-up", utc(2025, 3, 24, 8)}, {"s", "Stand-up", utc(2025, 3, 26, 8)},
          {"s", "Stand-up", utc(2025, 3, 31, 7)}}},
        {"EXDATE in UTC matches the same instant",
         vevent("s", series + "EXDATE:20250324T080000Z,20250331T070000Z\r\n"),
         {{"s", "Stand-up", utc(2025, 3, 25, 8)}, {"s", "Stand-up", utc(2025, 3, 26, 8)}}},
        {"a moved occurrence appears once, at its new time, with its own title",
         vevent("s", series) + vevent("s", "RECURRENCE-ID;TZID=W. Europe Standard Time:20250325T090000\r\n" + kZoned +
                                               "20250325T110000\r\nSUMMARY:Stand-up (moved)\r\n"),
         {{"s", "Stand-up", utc(2025, 3, 24, 8)}, {"s", "Stand-up (moved)", utc(2025, 3, 25, 10)},
          {"s", "Stand-up", utc(2025, 3, 26, 8)}, {"s", "Stand-up", utc(2025, 3, 31, 7)}}},
        {"an override at the same time replaces the title",
         vevent("s", series) + vevent("s", "RECURRENCE-ID:20250326T080000Z\r\n" + kZoned +
                                               "20250326T090000\r\nSUMMARY:Retro\r\n"),
         {{"s", "Stand-up", utc(2025, 3, 24, 8)}, {"s", "Stand-up", utc(2025, 3, 25, 8)},
          {"s", "Retro", utc(2025, 3, 26, 8)}, {"s", "Stand-up", utc(2025, 3, 31, 7)}}},
        {"a cancelled override removes the occurrence",
         vevent("s", series) + vevent("s", "RECURRENCE-ID;TZID=W. Europe Standard Time:20250324T090000\r\n" + kZoned +
                                               "20250324T090000\r\nSTATUS:CANCELLED\r\n"),
         {{"s", "Stand-up", utc(2025, 3, 25, 8)}, {"s", "Stand-up", utc(2025, 3, 26, 8)},
          {"s", "Stand-up", utc(2025, 3, 31, 7)}}},
        {"an override of another uid does not touch the series",
         vevent("s", series + "RRULE:FREQ=DAILY\r\n") +
             vevent("t", "RECURRENCE-ID;TZID=W. Europe Standard Time:20250324T090000\r\n" + kZoned +
                             "20250324T090000\r\nSTATUS:CANCELLED\r\n"),
         {{"s", "Stand-up", utc(2025, 3, 24, 8)}, {"s", "Stand-up", utc(2025, 3, 25, 8)},
          {"s", "Stand-up", utc(2025, 3, 26, 8)}, {"s", "Stand-up", utc(2025, 3, 31, 7)}}},
        {"a cancelled single event gives nothing",
         vevent("c", kZoned + "20250325T090000\r\nSTATUS:CANCELLED\r\n"), {}},
        {"the same event twice gives one meeting, sorted by start then uid",
         vevent("b", kZoned + "20250325T090000\r\nSUMMARY:B\r\n") + vevent("b", kZoned + "20250325T090000\r\nSUMMARY:B2\r\n") +
             vevent("a", kZoned + "20250325T090000\r\nSUMMARY:A\r\n") + vevent("ab", kZoned + "20250325T090000\r\nSUMMARY:AB\r\n"),
         {{"a", "A", utc(2025, 3, 25, 8)}, {"ab", "AB", utc(2025, 3, 25, 8)}, {"b", "B", utc(2025, 3, 25, 8)}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares whole meetings in order, so a wrong title or a wrong sort fails as well as a
        // wrong time.
        EXPECT_EQ(meetings(row.events), row.expected);
    }
}

TEST_F(Meetings, RepeatFormsServicesPublish) {
    const std::string tz = "TZID=W. Europe Standard Time:";
    struct Row {
        const char* name;
        std::string event;
        std::vector<int64_t> expected;
    };
    // BYSETPOS picks from the sorted dates of one period. The weekend days of March 2025 end with
    // 22, 23, 29 and 30, so -2 is Saturday the 29th, a day before the clocks change. In the last
    // row the weekly rule ends with its fourth meeting on 24 March; the RDATEs do not use up
    // COUNT, and the EXDATE at 14:00 UTC removes the one written as 15:00 local time on the 26th.
    const Row rows[] = {
        // Outlook's and Google's "last weekday of the month".
        {"BYSETPOS=-1 of the weekdays: the last weekday only",
         vevent("p", kZoned + "20240131T090000\r\nRRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1\r\n"),
         {utc(2025, 3, 31, 7)}},
        {"BYSETPOS=1 of the weekend days, yearly in March",
         vevent("p", kZoned + "20200301T090000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=SA,SU;BYSETPOS=-2\r\n"),
         {utc(2025, 3, 29, 8)}},
        {"BYSETPOS of a weekly set",
         vevent("p", kZoned + "20250303T090000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;BYSETPOS=2\r\n"),
         {utc(2025, 3, 26, 8)}},
        {"RDATE list, comma-separated, in the event's zone",
         vevent("r", kZoned + "20250310T090000\r\nRDATE;" + tz + "20250325T090000,20250327T140000\r\n"),
         {utc(2025, 3, 25, 8), utc(2025, 3, 27, 13)}},
        {"RDATE one a line, in UTC, with the start in the window",
         vevent("r", kZoned + "20250324T090000\r\nRDATE:20250326T100000Z\r\nRDATE:20250331T100000Z\r\n"),
         {utc(2025, 3, 24, 8), utc(2025, 3, 26, 10), utc(2025, 3, 31, 10)}},
        {"RDATE of periods: each starts a meeting",
         vevent("r", kZoned + "20250310T090000\r\nRDATE;VALUE=PERIOD:20250326T100000Z/20250326T110000Z,"
                              "20250327T100000Z/PT1H\r\n"),
         {utc(2025, 3, 26, 10), utc(2025, 3, 27, 10)}},
        {"RDATE of dates alone is all-day and left out",
         vevent("r", kZoned + "20250310T090000\r\nRDATE;VALUE=DATE:20250326\r\n"), {}},
        {"RDATE beside a rule, and EXDATE removing one of them",
         vevent("r", kZoned + "20250303T090000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nRDATE;" + tz +
                         "20250325T150000,20250326T150000\r\nEXDATE:20250326T140000Z\r\n"),
         {utc(2025, 3, 24, 8), utc(2025, 3, 25, 14)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(starts(row.event), row.expected);
    }
}

// RECURRENCE-ID;RANGE=THISANDFUTURE changes that occurrence and every later
// one of the series (RFC 5545 section 3.8.4.4): moved by the same amount of
// wall-clock time, with the override's title.
TEST_F(Meetings, ThisAndFutureOverrides) {
    const std::string series = kZoned + "20250101T090000\r\nRRULE:FREQ=DAILY;BYDAY=MO,TU,WE\r\nSUMMARY:Stand-up\r\n";
    struct Row {
        const char* name;
        std::string events;
        std::vector<Meeting> expected;
    };
    // The shift is the distance from RECURRENCE-ID to DTSTART in wall-clock time. One hour later
    // means 10:00 in Berlin, which is 09:00 UTC on 25 March but 08:00 UTC on the 31st. One day
    // back moves the Tuesday of 1 April, itself behind the window, to 31 March inside it, so
    // occurrences past the end of the window have to be made before the shift is applied.
    const Row rows[] = {
        {"moved an hour later from the 25th on, across the change to summer time",
         vevent("s", series) + vevent("s", "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=W. Europe Standard Time:"
                                           "20250325T090000\r\n" + kZoned + "20250325T100000\r\nSUMMARY:Stand-up (later)\r\n"),
         {{"s", "Stand-up", utc(2025, 3, 24, 8)}, {"s", "Stand-up (later)", utc(2025, 3, 25, 9)},
          {"s", "Stand-up (later)", utc(2025, 3, 26, 9)}, {"s", "Stand-up (later)", utc(2025, 3, 31, 8)}}},
        {"moved a day back from before the window: the 25th's meeting lands on the 24th",
         vevent("s", series) + vevent("s", "RECURRENCE-ID;RANGE=THISANDFUTURE:20250310T080000Z\r\n"
                                           "DTSTART:20250309T080000Z\r\nSUMMARY:Moved\r\n"),
         {{"s", "Moved", utc(2025, 3, 23, 8)}, {"s", "Moved", utc(2025, 3, 24, 8)},
          {"s", "Moved", utc(2025, 3, 25, 8)}, {"s", "Moved", utc(2025, 3, 30, 7)},
          {"s", "Moved", utc(2025, 3, 31, 7)}}},
        {"a later single override still replaces its own occurrence",
         vevent("s", series) +
             vevent("s", "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=W. Europe Standard Time:20250325T090000\r\n" +
                             kZoned + "20250325T090000\r\nSUMMARY:Renamed\r\n") +
             vevent("s", "RECURRENCE-ID;TZID=W. Europe Standard Time:20250326T090000\r\n" + kZoned +
                             "20250326T120000\r\nSUMMARY:Once\r\n"),
         {{"s", "Stand-up", utc(2025, 3, 24, 8)}, {"s", "Renamed", utc(2025, 3, 25, 8)},
          {"s", "Once", utc(2025, 3, 26, 11)}, {"s", "Renamed", utc(2025, 3, 31, 7)}}},
        {"cancelled from the 26th on",
         vevent("s", series) + vevent("s", "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=W. Europe Standard Time:"
                                           "20250326T090000\r\n" + kZoned + "20250326T090000\r\nSTATUS:CANCELLED\r\n"),
         {{"s", "Stand-up", utc(2025, 3, 24, 8)}, {"s", "Stand-up", utc(2025, 3, 25, 8)}}},
        {"without RANGE only the one occurrence changes",
         vevent("s", series) + vevent("s", "RECURRENCE-ID;TZID=W. Europe Standard Time:20250325T090000\r\n" +
                                               kZoned + "20250325T100000\r\nSUMMARY:Once\r\n"),
         {{"s", "Stand-up", utc(2025, 3, 24, 8)}, {"s", "Once", utc(2025, 3, 25, 9)},
          {"s", "Stand-up", utc(2025, 3, 26, 8)}, {"s", "Stand-up", utc(2025, 3, 31, 7)}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The window opens a day earlier than usual to take in 23 March, where the shifted Monday
        // lands. It is a Sunday, so the unshifted series gains nothing by it.
        EXPECT_EQ(meetings(row.events, kWindowStart - 86400, kWindowEnd), row.expected);
    }
}

TEST_F(Meetings, WindowEdgesAreInclusive) {
    // Events a and b start exactly on the two edges and stay; c is one second too early and d one
    // second too late.
    const std::string events = vevent("a", "DTSTART:20250324T070000Z\r\n") + vevent("b", "DTSTART:20250401T060000Z\r\n") +
                               vevent("c", "DTSTART:20250324T065959Z\r\n") + vevent("d", "DTSTART:20250401T060001Z\r\n");
    auto m = meetings(events);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].uid, "a");
    EXPECT_EQ(m[1].uid, "b");
}

// Meetings of a series must be exactly the occurrences of the full expansion
// that land in the window: the expansion steps over old periods without COUNT,
// and this catches any period that step loses.
// A sync reads only what its window can use; single events far from it in
// local time leave no record, and everything that can still reach it stays.
TEST_F(Meetings, WindowedReadKeepsWhatTheWindowCanUse) {
    // An offset of -7200 reads as 72 hours behind UTC, so noon on 21 March there is noon on 24
    // March in UTC. The reader compares local times and has to leave enough margin for such a
    // zone.
    const std::string far_zone =
        "BEGIN:VTIMEZONE\r\nTZID:Far\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:-7200\r\nTZOFFSETTO:-7200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    // The title marks these meetings so the loop can leave them out; expected starts then list
    // what the other event adds or changes.
    const std::string daily = kZoned + "20250101T090000\r\nRRULE:FREQ=DAILY\r\nSUMMARY:Daily\r\n";
    struct Row {
        const char* name;
        std::string body;
        size_t records;  // kept by the windowed read
        std::vector<int64_t> starts;
    };
    // An override may be dropped if both its own start and the occurrence it replaces are far from
    // the window. If either is near it counts: the one titled "Gone" adds no meeting here but must
    // remove that of 26 March. A far start alone proves nothing either, since an RRULE, even a
    // folded one, or an RDATE can follow it in the event; the decision has to wait for the event's
    // end.
    const Row rows[] = {
        {"a single meeting a year away leaves no record",
         vevent("far", kZoned + "20260325T090000\r\n") + vevent("near", kZoned + "20250325T090000\r\n"), 1,
         {utc(2025, 3, 25, 8)}},
        {"a zone 72 hours behind brings a meeting three days early into the window",
         far_zone + vevent("z", "DTSTART;TZID=Far:20250321T120000\r\n"), 1, {utc(2025, 3, 24, 12)}},
        {"an override moved from far away into the window stays",
         vevent("s", daily + "EXDATE;TZID=W. Europe Standard Time:20250325T090000\r\n") +
             vevent("s", "RECURRENCE-ID;TZID=W. Europe Standard Time:20250601T090000\r\n" + kZoned +
                             "20250325T120000\r\n"),
         2, {utc(2025, 3, 25, 11)}},
        {"an override that moves a far occurrence to another far time leaves no record",
         vevent("s", daily) + vevent("s", "RECURRENCE-ID;TZID=W. Europe Standard Time:20250601T090000\r\n" + kZoned +
                                              "20250602T120000\r\n"),
         1, {}},
        {"a range from far away moves the window's occurrences",
         vevent("s", daily) + vevent("s", "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=W. Europe Standard Time:"
                                          "20250110T090000\r\n" + kZoned + "20250110T100000\r\nSUMMARY:Later\r\n"),
         2,
         {utc(2025, 3, 24, 9), utc(2025, 3, 25, 9), utc(2025, 3, 26, 9), utc(2025, 3, 27, 9), utc(2025, 3, 28, 9),
          utc(2025, 3, 29, 9), utc(2025, 3, 30, 8), utc(2025, 3, 31, 8)}},
        {"a series whose rule comes after its far start keeps the lines between",
         vevent("late", kZoned + "20200101T090000\r\nSUMMARY:Late rule\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                                 "REPEAT:1\r\nEND:VALARM\r\nURL:https://meet.example.com/j/1\r\nRRU\r\n LE:FREQ=WEEKLY\r\n"),
         1, {utc(2025, 3, 26, 8)}},
        {"an override whose far start comes before the near occurrence it replaces",
         vevent("s", daily) + vevent("s", kZoned + "20250601T120000\r\nSUMMARY:Gone\r\n"
                                           "RECURRENCE-ID;TZID=W. Europe Standard Time:20250326T090000\r\n"),
         2, {}},
        {"an event of RDATEs alone that starts far away stays",
         vevent("r", kZoned + "20240101T090000\r\nRDATE;TZID=W. Europe Standard Time:20250326T100000\r\n"), 1,
         {utc(2025, 3, 26, 9)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reads once more on its own, because meetings() returns meetings and not the number of
        // records behind them.
        auto c = read_calendar_file(test::calendar(row.body), ReadWindow{kWindowStart, kWindowEnd});
        ASSERT_TRUE(c.ok());
        EXPECT_EQ(c->events.size(), row.records);
        std::vector<int64_t> got;
        // "Daily" meetings are skipped here, but meetings() has already compared them with the
        // full read, which is where a lost removal of 26 March would show.
        for (const auto& m : meetings(row.body))
            if (m.title != "Daily") got.push_back(m.start);
        EXPECT_EQ(got, row.starts);
    }

    // Only the exception dates that can meet the window are kept.
    auto c = read_calendar_file(
        test::calendar(vevent("x", daily + "EXDATE;TZID=W. Europe Standard Time:20250101T090000,20250325T090000,"
                                           "20260101T090000\r\nRDATE:20250102T090000Z,20250326T120000Z\r\n")),
        ReadWindow{kWindowStart, kWindowEnd});
    ASSERT_TRUE(c.ok() && c->events.size() == 1);
    // Of three exception dates, those of January 2025 and January 2026 are dropped at reading.
    ASSERT_EQ(c->events[0].exceptions.size(), 1u);
    EXPECT_EQ(c->events[0].exceptions[0].local, local(2025, 3, 25, 9));
    ASSERT_EQ(c->events[0].extra_dates.size(), 1u);
    // The local field holds the clock time as written, 12:00, though this date is in UTC; it is
    // not converted to Berlin time.
    EXPECT_EQ(c->events[0].extra_dates[0].local, local(2025, 3, 26, 12));
}

// Builds the expected meetings by hand: expand the rule from its start in 2019, convert each
// occurrence to UTC and keep those inside the window and before the end. meetings_in_window, which
// may skip old periods, must give the same list.
TEST_F(Meetings, WindowedExpansionMatchesTheFullOne) {
    const char* rules[] = {
        "FREQ=DAILY", "FREQ=DAILY;INTERVAL=3", "FREQ=DAILY;INTERVAL=7;BYDAY=MO,TU",
        "FREQ=WEEKLY;BYDAY=SU,MO;WKST=SU", "FREQ=WEEKLY;INTERVAL=3;BYDAY=TU,FR", "FREQ=WEEKLY;INTERVAL=2;WKST=TH",
        "FREQ=MONTHLY;INTERVAL=5;BYDAY=-1MO,2TU", "FREQ=MONTHLY;BYMONTHDAY=24,25,-1", "FREQ=MONTHLY;INTERVAL=13",
        "FREQ=YEARLY;BYMONTH=3;BYDAY=MO", "FREQ=YEARLY;INTERVAL=3;BYMONTH=4,3;BYMONTHDAY=1,25",
        "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;UNTIL=20250327T000000Z",
    };
    // Three places to cut a period: a Monday morning, midnight UTC on a Saturday, and 23:00 UTC on
    // 31 March, which is already 1 April in Berlin, so that the UTC date and the local date
    // differ.
    const int64_t window_starts[] = {kWindowStart, utc(2025, 3, 22), utc(2025, 3, 31, 23)};
    // Counts meetings over all rules and windows, because two empty lists also compare equal; the
    // check at the end makes sure enough real ones were seen.
    size_t found = 0;
    for (const char* rule : rules) {
        for (int64_t from : window_starts) {
            SCOPED_TRACE(::testing::Message() << rule << " from " << from);
            const std::string ev = vevent("s", kZoned + "20190325T090000\r\nRRULE:" + rule + "\r\n");
            auto c = read_calendar_file(test::calendar(ev));
            ASSERT_TRUE(c.ok());
            const int64_t to = from + 691200;
            std::vector<int64_t> expected;
            const auto& e = c->events[0];
            auto parsed = read_rule(*e.rule);
            ASSERT_TRUE(parsed);
            std::optional<int64_t> end;
            if (parsed->until) end = local_to_utc({read_date_time(*parsed->until)->local, true, {}}, c->zones, berlin);
            // expand_rule takes its limit as a local day number. Two days past the window's last
            // UTC day leave room for a local date that runs ahead of UTC; what is too late falls
            // out in the comparison below.
            for (LocalDateTime l : expand_rule(e.start.local, *parsed, floor_div(to, 86400) + 2)) {
                auto t = local_to_utc({l, false, e.start.zone}, c->zones, berlin);
                // Conversion can give no result, so t is tested before it is read. Both edges and
                // the end of the series are inclusive, as in meetings_in_window.
                if (t && *t >= from && *t <= to && (!end || *t <= *end)) expected.push_back(*t);
            }
            // meetings_in_window sorts by start, so the expected list is brought into the same
            // order.
            std::sort(expected.begin(), expected.end());
            std::vector<int64_t> got;
            for (const auto& m : meetings_in_window(*c, from, to, berlin)) got.push_back(m.start);
            EXPECT_EQ(got, expected);
            found += got.size();
        }
    }
    EXPECT_GT(found, 50u);
}

// A series with COUNT skips to the window by counting the occurrences before
// it: its meetings must be those of the full expansion, for every shape the
// counting treats on its own (constant per period, whole years, cycles,
// walks), with COUNT running out just before, in and after the window.
TEST_F(Meetings, CountedSeriesMatchTheFullExpansion) {
    const char* rules[] = {
        "FREQ=DAILY", "FREQ=DAILY;INTERVAL=3;BYDAY=MO,TU,WE,TH", "FREQ=DAILY;BYMONTH=3,4,12;BYMONTHDAY=1,-1,24,25,26,27",
        "FREQ=DAILY;INTERVAL=2;BYMONTH=3;BYDAY=MO,WE", "FREQ=DAILY;BYSETPOS=1", "FREQ=WEEKLY;BYDAY=MO,FR",
        "FREQ=WEEKLY;BYMONTH=3;BYDAY=TU,WE", "FREQ=WEEKLY;INTERVAL=2;BYMONTH=3,9;BYDAY=MO,TU",
        "FREQ=WEEKLY;BYDAY=MO,TU,WE;BYSETPOS=-1;BYMONTH=2,3", "FREQ=MONTHLY;BYDAY=MO",
        "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1,1", "FREQ=MONTHLY;INTERVAL=6;BYDAY=5MO,-1TU",
        "FREQ=MONTHLY;BYMONTHDAY=29,30,31,-3;BYMONTH=1,3,5", "FREQ=MONTHLY;INTERVAL=8;BYMONTHDAY=25,31",
        "FREQ=YEARLY;BYDAY=MO", "FREQ=YEARLY;INTERVAL=3;BYMONTH=3;BYDAY=-1MO,SU", "FREQ=YEARLY;BYMONTHDAY=24,25",
        "FREQ=YEARLY;BYDAY=12MO,-41TU,13TH",
    };
    const int64_t from = kWindowStart, to = kWindowEnd;
    const int64_t limit = floor_div(to, 86400) + 2;
    size_t found = 0;
    for (const char* base : rules) {
        // How many occurrences the series has before the window and in it.
        auto plain = read_rule(base);
        ASSERT_TRUE(plain);
        const LocalDateTime start = local(2019, 3, 25, 9);
        // before counts the occurrences ahead of the window, upto those up to its end; the COUNT
        // values to try are derived from them.
        uint64_t before = 0, upto = 0;
        for (LocalDateTime l : expand_rule(start, *plain, limit)) {
            auto t = local_to_utc({l, false, std::string("W. Europe Standard Time")}, zones, berlin);
            if (t && *t < from) ++before;
            if (t && *t <= to) ++upto;
        }
        // With nothing in the window the counts tried below would fall together and would not show
        // where a series stops.
        ASSERT_GT(upto, before) << base << ": the window must hold some of the series";
        // The counts end the series just before the window, on its first meeting, on its last and
        // one later; the largest 32-bit value stands for a COUNT that does not run out. For
        // FREQ=DAILY before is 2191, the days from 25 March 2019 to 23 March 2025, and upto is
        // 2199: a COUNT of 2191 gives no meeting, 2192 gives 24 March alone and 2199 gives all
        // eight.
        for (uint64_t count : {before - 1, before, before + 1, upto, upto + 1, uint64_t{4294967295}}) {
            const std::string rule = std::string(base) + ";COUNT=" + std::to_string(count);
            SCOPED_TRACE(rule);
            auto parsed = read_rule(rule);
            std::vector<int64_t> expected;
            // The slow way: expand_rule uses up COUNT from the first occurrence on. An error of
            // one in the skipped count would lose or add a meeting at the end of the other list.
            for (LocalDateTime l : expand_rule(start, *parsed, limit)) {
                auto t = local_to_utc({l, false, std::string("W. Europe Standard Time")}, zones, berlin);
                if (t && *t >= from && *t <= to) expected.push_back(*t);
            }
            std::vector<int64_t> got;
            for (const auto& m : meetings(vevent("s", kZoned + "20190325T090000\r\nRRULE:" + rule + "\r\n")))
                got.push_back(m.start);
            EXPECT_EQ(got, expected);
            found += got.size();
        }
    }
    EXPECT_GT(found, 100u);
}

TEST(ExpandRule, MonthAndYearEdges) {
    struct Row {
        const char* name;
        LocalDateTime start;
        const char* rule;
        std::vector<LocalDateTime> expected;
    };
    // The limit is a day number and is itself included: the row that runs into it still gets 31
    // December.
    const int64_t limit = day_of_civil(2025, 12, 31);
    // A month without the wanted day gives nothing and uses up none of COUNT, so four meetings
    // from 31 January reach to July. COUNT=0 drops even the start, whereas an UNTIL before the
    // start, tested in SeriesRules, leaves it standing.
    const Row rows[] = {
        {"monthly from the 31st skips short months", local(2025, 1, 31, 9), "FREQ=MONTHLY;COUNT=4",
         {local(2025, 1, 31, 9), local(2025, 3, 31, 9), local(2025, 5, 31, 9), local(2025, 7, 31, 9)}},
        {"yearly from 29 February only in leap years", local(2016, 2, 29, 9), "FREQ=YEARLY",
         {local(2016, 2, 29, 9), local(2020, 2, 29, 9), local(2024, 2, 29, 9)}},
        {"second Tuesday", local(2025, 1, 14, 8), "FREQ=MONTHLY;BYDAY=2TU;COUNT=3",
         {local(2025, 1, 14, 8), local(2025, 2, 11, 8), local(2025, 3, 11, 8)}},
        {"a start the rule does not select is the first of COUNT", local(2025, 1, 1, 8), "FREQ=MONTHLY;BYDAY=2TU;COUNT=3",
         {local(2025, 1, 1, 8), local(2025, 1, 14, 8), local(2025, 2, 11, 8)}},
        {"yearly months in calendar order whatever the written order", local(2025, 6, 1, 8),
         "FREQ=YEARLY;BYMONTH=12,6,6;BYMONTHDAY=1", {local(2025, 6, 1, 8), local(2025, 12, 1, 8)}},
        {"COUNT=0 gives nothing", local(2025, 1, 1, 8), "FREQ=DAILY;COUNT=0", {}},
        {"the limit ends the expansion", local(2025, 12, 30, 8), "FREQ=DAILY",
         {local(2025, 12, 30, 8), local(2025, 12, 31, 8)}},
        // RFC 5545 section 3.3.10: BYMONTHDAY=-1 is the last day of the month, in a DAILY rule too.
        {"daily filters: a negative month day counts from the month's end", local(2025, 2, 1, 8),
         "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=1,-1,27;COUNT=3",
         {local(2025, 2, 1, 8), local(2025, 2, 27, 8), local(2025, 2, 28, 8)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto rule = read_rule(row.rule);
        ASSERT_TRUE(rule);
        // expand_rule works in local time and knows no zone, so these results do not depend on
        // clock changes.
        EXPECT_EQ(expand_rule(row.start, *rule, limit), row.expected);
    }
    // With the limit between March and December, a December date written
    // first must not end the series before March's.
    auto later_first = read_rule("FREQ=YEARLY;BYMONTH=12,3;BYMONTHDAY=1");
    EXPECT_EQ(expand_rule(local(2024, 3, 1, 8), *later_first, day_of_civil(2025, 3, 31)),
              (std::vector<LocalDateTime>{local(2024, 3, 1, 8), local(2024, 12, 1, 8), local(2025, 3, 1, 8)}));
}

// The examples of RFC 5545 section 3.8.5.3 that use only the rule parts read here.
TEST(ExpandRule, RfcExamples) {
    struct Row {
        const char* name;
        LocalDateTime start;
        const char* rule;
        std::vector<LocalDateTime> expected;
    };
    // The first two rows show what WKST does. From Tuesday 5 August 1997 a Monday week runs from
    // the 4th to the 10th and holds Sunday the 10th; the next one used begins on the 18th and
    // gives 19 and 24. With Sunday weeks the first runs from the 3rd to the 9th, its Sunday lies
    // before the start, and the next one used gives 17 and 19. Where BYDAY and BYMONTHDAY stand
    // together a date must satisfy both, as for Friday the 13th.
    const Row rows[] = {
        {"every other week with WKST=MO", local(1997, 8, 5, 9), "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO",
         {local(1997, 8, 5, 9), local(1997, 8, 10, 9), local(1997, 8, 19, 9), local(1997, 8, 24, 9)}},
        {"every other week with WKST=SU", local(1997, 8, 5, 9), "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU",
         {local(1997, 8, 5, 9), local(1997, 8, 17, 9), local(1997, 8, 19, 9), local(1997, 8, 31, 9)}},
        {"monthly on the first Friday", local(1997, 9, 5, 9), "FREQ=MONTHLY;COUNT=4;BYDAY=1FR",
         {local(1997, 9, 5, 9), local(1997, 10, 3, 9), local(1997, 11, 7, 9), local(1997, 12, 5, 9)}},
        {"monthly on the second-to-last Monday", local(1997, 9, 22, 9), "FREQ=MONTHLY;COUNT=3;BYDAY=-2MO",
         {local(1997, 9, 22, 9), local(1997, 10, 20, 9), local(1997, 11, 17, 9)}},
        {"Friday the 13th", local(1998, 2, 13, 9), "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13;COUNT=3",
         {local(1998, 2, 13, 9), local(1998, 3, 13, 9), local(1998, 11, 13, 9)}},
        {"yearly in June and July", local(1997, 6, 10, 9), "FREQ=YEARLY;COUNT=4;BYMONTH=6,7",
         {local(1997, 6, 10, 9), local(1997, 7, 10, 9), local(1998, 6, 10, 9), local(1998, 7, 10, 9)}},
        {"every 10 days, 3 times", local(1997, 9, 2, 9), "FREQ=DAILY;INTERVAL=10;COUNT=3",
         {local(1997, 9, 2, 9), local(1997, 9, 12, 9), local(1997, 9, 22, 9)}},
        {"the third instance of one of Tuesday, Wednesday or Thursday", local(1997, 9, 4, 9),
         "FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3",
         {local(1997, 9, 4, 9), local(1997, 10, 7, 9), local(1997, 11, 6, 9)}},
        {"the second-to-last weekday of the month", local(1997, 9, 29, 9),
         "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2;COUNT=7",
         {local(1997, 9, 29, 9), local(1997, 10, 30, 9), local(1997, 11, 27, 9), local(1997, 12, 30, 9),
          local(1998, 1, 29, 9), local(1998, 2, 26, 9), local(1998, 3, 30, 9)}},
        {"every 20th Monday of the year", local(1997, 5, 19, 9), "FREQ=YEARLY;BYDAY=20MO;COUNT=3",
         {local(1997, 5, 19, 9), local(1998, 5, 18, 9), local(1999, 5, 17, 9)}},
        {"U.S. presidential election day", local(1996, 11, 5, 9),
         "FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8;COUNT=3",
         {local(1996, 11, 5, 9), local(2000, 11, 7, 9), local(2004, 11, 2, 9)}},
        {"the first and last day of the month", local(1997, 9, 30, 9), "FREQ=MONTHLY;COUNT=5;BYMONTHDAY=1,-1",
         {local(1997, 9, 30, 9), local(1997, 10, 1, 9), local(1997, 10, 31, 9), local(1997, 11, 1, 9),
          local(1997, 11, 30, 9)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto rule = read_rule(row.rule);
        ASSERT_TRUE(rule);
        // Each rule here ends by its COUNT, so the limit just has to lie behind the last expected
        // date, in 2004.
        EXPECT_EQ(expand_rule(row.start, *rule, day_of_civil(2010, 1, 1)), row.expected);
    }
}

TEST(ReadRule, Parts) {
    // Blanks around names and values and the case of letters do not matter. A value that cannot be
    // read is dropped on its own and the rest of the rule still counts: COUNT=x leaves no count,
    // and "junk" has no effect.
    auto r = read_rule(" freq = monthly ; INTERVAL=+2;COUNT=x;BYDAY=2tu, -1FR ,FR,0MO,XXMO,M,+1SA;BYMONTHDAY=1,-1,a;"
                       "BYMONTH=0,3,13,12;WKST=su;UNTIL=20250101;BYSETPOS=1;junk;INTERVAL=3");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->freq, Frequency::monthly);
    EXPECT_EQ(r->interval, 3u) << "the later value counts";
    EXPECT_FALSE(r->count);
    EXPECT_EQ(r->until, "20250101");
    // Kept are 2TU, -1FR, FR, 0MO and +1SA; XXMO and M are dropped. Weekdays count from Monday as
    // 0, so Friday is 4 and Sunday 6.
    ASSERT_EQ(r->by_day.size(), 5u);
    EXPECT_EQ(r->by_day[0].ordinal, 2);
    EXPECT_EQ(r->by_day[1].ordinal, -1);
    EXPECT_EQ(r->by_day[1].weekday, 4);
    EXPECT_FALSE(r->by_day[2].ordinal);
    // An ordinal of 0 is kept and differs from a missing one: a plain FR means all Fridays, so 0MO
    // must not turn into a plain MO.
    EXPECT_EQ(r->by_day[3].ordinal, 0);
    EXPECT_EQ(r->by_day[4].weekday, 5);
    EXPECT_EQ(r->by_month_day, (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(r->by_month, (std::vector<int>{3, 12}));
    EXPECT_EQ(r->week_start, 6);

    // An interval of 0 would not move the series on, and 99999999999 does not fit in 32 bits; both
    // fall back to 1.
    EXPECT_EQ(read_rule("FREQ=DAILY;INTERVAL=0")->interval, 1u);
    EXPECT_EQ(read_rule("FREQ=DAILY;INTERVAL=99999999999")->interval, 1u);
    EXPECT_EQ(read_rule("FREQ=DAILY;COUNT=0")->count, 0u);
    // An unknown week start falls back to Monday, the default of RFC 5545.
    EXPECT_EQ(read_rule("FREQ=DAILY;WKST=XX")->week_start, 0);
    // Without a frequency that is read here there is no rule at all. An event with such a rule
    // then counts as a single meeting at its start, as SeriesRules shows.
    EXPECT_FALSE(read_rule("FREQ=SECONDLY"));
    EXPECT_FALSE(read_rule("INTERVAL=2"));
    EXPECT_FALSE(read_rule(""));
}

// Hostile rules cost what their meaning costs: repeated entries are read
// once, a series that began before the period cap does no work, COUNT at
// its maximum skips to the window, and counting that would walk too many
// periods stops at the budget and gives nothing.
TEST(ExpandRule, WorkIsBoundedByTheWindow) {
    // MO stands in the list 1301 times, but one entry is kept. The other lists lose their repeats
    // as well and keep the order of first appearance, so the work for each month does not grow
    // with the length of the text.
    std::string text = "FREQ=MONTHLY;COUNT=4294967295;BYDAY=MO";
    for (int i = 0; i < 1300; ++i) text += ",MO";
    text += ";BYMONTHDAY=1,1,1,-1,-1;BYMONTH=3,3,3;BYSETPOS=1,1,-1";
    auto r = read_rule(text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->by_day.size(), 1u);
    EXPECT_EQ(r->by_month_day, (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(r->by_month, (std::vector<int>{3}));
    EXPECT_EQ(r->by_set_pos, (std::vector<int32_t>{1, -1}));

    const int64_t from = day_of_civil(2025, 3, 24), limit = from + 10;
    struct Row {
        const char* name;
        LocalDateTime start;
        const char* rule;
        // The budget is what counting skipped periods may cost. With 0 a row shows that no
        // counting was needed; answered is the expected return value, false once the budget ran
        // out.
        uint64_t budget;
        bool answered;
        size_t in_window;
    };
    // From the year 1 to 2025 there are over 24000 months, past the cap of 20000 periods. From
    // 1900 about 1500 months are skipped with at most five Mondays each, which cannot use up a
    // COUNT of 4294967295, so it need not be counted. Daily from 1 January 1980, 24 March 2025 is
    // the 16520th day, so a COUNT of 16521 leaves two days in the window.
    const Row rows[] = {
        {"from the year 1: beyond the period cap, no work at all", local(1, 1, 1), "FREQ=MONTHLY;COUNT=4294967295;BYDAY=MO",
         0, true, 0},
        {"COUNT that the skipped periods cannot use up needs no counting", local(1900, 1, 1, 9),
         "FREQ=MONTHLY;COUNT=4294967295;BYDAY=MO", 0, true, 2},
        {"COUNT counted in closed form", local(1980, 1, 1, 9), "FREQ=DAILY;COUNT=16521", 64, true, 2},
        {"an unusual shape walks its periods within the budget", local(1980, 1, 14, 9),
         "FREQ=WEEKLY;INTERVAL=3;BYMONTH=3;BYDAY=MO;COUNT=140", uint64_t{1} << 20, true, 1},
        {"and gives nothing once the budget is spent", local(1980, 1, 14, 9),
         "FREQ=WEEKLY;INTERVAL=3;BYMONTH=3;BYDAY=MO;COUNT=140", 100, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto rule = read_rule(row.rule);
        ASSERT_TRUE(rule);
        // A fresh budget for each row, so that the counting of one cannot starve the next.
        ExpansionBudget budget{row.budget};
        std::vector<LocalDateTime> out;
        EXPECT_EQ(expand_rule_from(row.start, *rule, from, limit, out, budget), row.answered);
        // After a spent budget the list in out is no answer, so it is not looked at.
        if (!row.answered) continue;
        size_t in_window = 0;
        // The expansion may begin before the window, so out is filtered by date before it is
        // counted or compared; both edges belong to the window.
        for (LocalDateTime l : out) in_window += l.date() >= from && l.date() <= limit;
        EXPECT_EQ(in_window, row.in_window);
        // The same occurrences as the full expansion, where that one can reach the window.
        if (row.budget > 0) {
            std::vector<LocalDateTime> full;
            for (LocalDateTime l : expand_rule(row.start, *rule, limit))
                if (l.date() >= from) full.push_back(l);
            std::vector<LocalDateTime> windowed;
            for (LocalDateTime l : out)
                if (l.date() >= from) windowed.push_back(l);
            EXPECT_EQ(windowed, full);
        }
    }
}

TEST(DatesInMonth, Selection) {
    // Turns day numbers back into days of the month, which keeps the table short; month and year
    // are fixed by the call.
    auto days = [](std::vector<int64_t> dates) {
        std::vector<int> out;
        for (int64_t d : dates) out.push_back(civil_of_day(d).day);
        return out;
    };
    // Supplies the day for a rule with neither BYDAY nor BYMONTHDAY: the 31st exists in March and
    // not in February, so February gives an empty list.
    const int64_t start = day_of_civil(2025, 1, 31);
    struct Row {
        const char* rule;
        int month;
        // Says whether BYMONTH is applied. The last two rows differ in this alone: for March and
        // BYMONTH=4 the result is empty with the test and the 31st without it.
        bool test_month;
        std::vector<int> expected;
    };
    // April has 30 days, so -1 is the 30th, while 31 and -31 name no day and 0 selects none; the
    // repeated 1 appears once and the result is sorted. BYDAY and BYMONTHDAY together narrow each
    // other: 1 to 4 March 2025 run from Saturday to Tuesday, so MO,TU leaves 3 and 4. February
    // 2025 has four Fridays, so 5FR adds nothing to the 7th and the 28th.
    const Row rows[] = {
        {"FREQ=MONTHLY", 2, true, {}},
        {"FREQ=MONTHLY", 3, true, {31}},
        {"FREQ=MONTHLY;BYMONTHDAY=-1,1,1,31,0,-31", 4, true, {1, 30}},
        {"FREQ=MONTHLY;BYMONTHDAY=1,2,3,4;BYDAY=MO,TU", 3, true, {3, 4}},
        {"FREQ=MONTHLY;BYDAY=TU", 3, true, {4, 11, 18, 25}},
        {"FREQ=MONTHLY;BYDAY=-1FR,1FR,5FR", 2, true, {7, 28}},
        {"FREQ=MONTHLY;BYMONTH=4", 3, true, {}},
        {"FREQ=MONTHLY;BYMONTH=4", 3, false, {31}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(days(dates_in_month(2025, row.month, *read_rule(row.rule), start, row.test_month)), row.expected);
    }
}

}  // namespace
}  // namespace wendo
