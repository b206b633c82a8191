/*
 * Checks how wall-clock times from calendar files become UTC instants, and how zone names are
 * resolved on the way. Most tests parse VTIMEZONE text with read_calendar_file, then pass the
 * resulting zone table, a local time and a fallback zone to local_to_utc and compare the result
 * with a hand-written instant. The fallback stands in for the computer's own zone, so a test
 * controls it instead of depending on the machine. Smaller tables cover the weekday arithmetic
 * that ordinal rules such as 2SU or -1SU need, and the mapping between Windows ids and zone
 * database names.
 */
#include "calendar/zone_convert.h"

#include <gtest/gtest.h>

#include "calendar_fixtures.h"

namespace wendo {
namespace {

using test::local;
using test::utc;

TEST(NthWeekdayOfMonth, Table) {
    struct Row {
        int64_t year;
        // Weekdays count from 0 for Monday to 6 for Sunday: 30 March 2025, a Sunday, is listed as
        // 6. A positive n counts from the start of the month and a negative n from its end.
        int month, weekday, n;
        // Empty when the month has no such weekday, which the function must report as no value and
        // not as a day in a neighbouring month.
        std::optional<int64_t> day;  // of the month
    };
    // March 2025 has Mondays on 3, 10, 17, 24 and 31, so n = 5 gives 31, n = -5 gives 3 and n = -6
    // gives nothing. February 2025 has only four Mondays, so n = 5 is empty there, and n = 0 is no
    // valid ordinal. February 2024 checks that counting from the end starts at the 29th in a leap
    // year.
    const Row rows[] = {
        {2025, 3, 6, -1, 30}, {2025, 3, 6, 2, 9},   {2025, 2, 0, 5, {}},  {2025, 3, 6, 0, {}},
        {2025, 3, 0, 5, 31},  {2025, 3, 5, 1, 1},   {2025, 2, 4, -1, 28}, {2024, 2, 3, -1, 29},
        {2025, 3, 0, -5, 3},  {2025, 3, 0, -6, {}}, {2025, 10, 6, -1, 26}, {2025, 11, 6, 1, 2},
    };
    for (const auto& row : rows) {
        // All rows share the same assertion lines, so the trace is what tells which row failed.
        SCOPED_TRACE(::testing::Message() << row.year << "-" << row.month << " weekday " << row.weekday << " n " << row.n);
        auto d = nth_weekday_of_month(row.year, row.month, row.weekday, row.n);
        // Must be fatal: once both sides are known to agree, testing d alone is enough to
        // dereference row.day below.
        ASSERT_EQ(d.has_value(), row.day.has_value());
        if (d) {
            // The function returns a day number on the same count as day_of_civil, not a day of
            // the month, so the expected day is converted first.
            EXPECT_EQ(*d, day_of_civil(row.year, row.month, static_cast<int>(*row.day)));
        }
    }
}

// Holds the parsed zones and the fallback zone for the conversion table. The zones differ in how
// they state their transitions: a bare onset, ordinal weekday rules, a fixed day of the month, an
// RDATE, and no observance at all.
class LocalToUtc : public ::testing::Test {
protected:
    // A failed ASSERT here ends the setup, and GoogleTest then skips the test body, so the body
    // can rely on a filled table and a non-null berlin.
    void SetUp() override {
        auto c = read_calendar_file(test::calendar(
            // A zone with only an onset and no rule.
            "BEGIN:VTIMEZONE\r\nTZID:Fixed\r\nBEGIN:STANDARD\r\nDTSTART:20300101T000000\r\nTZOFFSETFROM:+0300\r\n"
            "TZOFFSETTO:+0400\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
            // US Eastern as Outlook writes it, with ordinal weekday rules.
            "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard Time\r\n"
            "BEGIN:STANDARD\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
            "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\nEND:STANDARD\r\n"
            "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
            "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
            // Transitions from a fixed day of the month and from extra onsets.
            "BEGIN:VTIMEZONE\r\nTZID:Days\r\n"
            "BEGIN:STANDARD\r\nDTSTART:20000101T000000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0000\r\n"
            "RRULE:FREQ=YEARLY;BYMONTH=9;BYMONTHDAY=15\r\nEND:STANDARD\r\n"
            "BEGIN:DAYLIGHT\r\nDTSTART:20000101T000000\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0100\r\n"
            "RDATE:20250401T000000\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
            // Defined but with nothing usable inside.
            "BEGIN:VTIMEZONE\r\nTZID:Empty\r\nEND:VTIMEZONE\r\n"));
        ASSERT_TRUE(c.ok());
        // Kept in the fixture because the parse result is local to this method and gone by the
        // time the test body runs.
        zones = c->zones;
        berlin = find_zone("Europe/Berlin");
        ASSERT_NE(berlin, nullptr);
    }
    ZoneTable zones;
    // Passed as the computer's zone, which decides floating times and names that resolve to
    // nothing.
    const Zone* berlin = nullptr;
};

TEST_F(LocalToUtc, Table) {
    struct Row {
        const char* name;
        LocalDateTime local;
        // True for a time written with a trailing Z; the zone is then ignored, so 09:00 stays
        // 09:00 UTC even beside a TZID.
        bool utc;
        const char* zone;  // null: none
        // Empty when the local time does not exist, as in the hour skipped in spring.
        std::optional<int64_t> instant;
    };
    const char* cet = "W. Europe Standard Time";
    // A zone defined in the file switches offset at its onset's wall-clock time: on 30 March 2025,
    // 01:59 still uses +1 and gives 00:59 UTC, while 02:30 already uses +2 and gives 00:30. The
    // same 02:30 as a floating time goes through the database zone, where it falls in the gap and
    // has no instant. Before the first onset TZOFFSETFROM applies: "Fixed" starts in 2030, so noon
    // in 2025 is read at +3 and gives 09:00 UTC. In "Days" the RDATE of 1 April 2025 puts midnight
    // on 1 May at +1, hence 23:00 the day before.
    const Row rows[] = {
        {"summer in the file's zone", local(2025, 7, 7, 9), false, cet, utc(2025, 7, 7, 7)},
        {"winter in the file's zone", local(2025, 1, 6, 9), false, cet, utc(2025, 1, 6, 8)},
        {"after the spring change at 02:00, no gap", local(2025, 3, 30, 2, 30), false, cet, utc(2025, 3, 30, 0, 30)},
        {"just before the spring change", local(2025, 3, 30, 1, 59), false, cet, utc(2025, 3, 30, 0, 59)},
        {"the repeated hour reads as winter time", local(2025, 10, 26, 3, 30), false, cet, utc(2025, 10, 26, 2, 30)},
        {"before every transition: offset from", local(2025, 1, 1, 12), false, "Fixed", utc(2025, 1, 1, 9)},
        {"after the only onset: offset to", local(2031, 1, 1, 12), false, "Fixed", utc(2031, 1, 1, 8)},
        {"US summer", local(2025, 7, 4, 9), false, "Eastern Standard Time", utc(2025, 7, 4, 13)},
        {"US day after the second Sunday of March", local(2025, 3, 10, 9), false, "Eastern Standard Time",
         utc(2025, 3, 10, 13)},
        {"US before the second Sunday of March", local(2025, 3, 8, 9), false, "Eastern Standard Time",
         utc(2025, 3, 8, 14)},
        {"fixed-day rule, after it", local(2025, 9, 20), false, "Days", utc(2025, 9, 20)},
        {"extra onset, after it", local(2025, 5, 1), false, "Days", utc(2025, 4, 30, 23)},
        {"trailing Z wins over the TZID", local(2025, 7, 7, 9), true, cet, utc(2025, 7, 7, 9)},
        {"undefined TZID: the computer's zone", local(2025, 7, 7, 9), false, "Europe/Nowhere", utc(2025, 7, 7, 7)},
        {"zone without observances: the computer's zone", local(2025, 1, 6, 9), false, "Empty", utc(2025, 1, 6, 8)},
        {"floating time", local(2025, 1, 6, 9), false, nullptr, utc(2025, 1, 6, 8)},
        {"floating time in the skipped hour", local(2025, 3, 30, 2, 30), false, nullptr, std::nullopt},
        {"floating time in the repeated hour: the earlier", local(2025, 10, 26, 2, 30), false, nullptr,
         utc(2025, 10, 26, 0, 30)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A null name has to become an empty optional, since building a std::string from a null
        // pointer is undefined.
        ZonedTime time{row.local, row.utc, row.zone ? std::optional<std::string>(row.zone) : std::nullopt};
        EXPECT_EQ(local_to_utc(time, zones, berlin), row.instant);
        // The same row goes through the converter, which splits the work into finding the zone by
        // name and converting with what was found. Both routes must give the same answer,
        // including the empty one.
        ZoneConverter converter(zones, berlin);
        EXPECT_EQ(converter.to_utc(time.local, time.utc, converter.find(time.zone)), row.instant);
    }
}

}  // namespace
}  // namespace wendo

namespace wendo {
namespace {

using test::local;
using test::utc;

// Zones as exporters write them with their history: past rules end with
// UNTIL beside today's, so only the rule in force at a time may decide it.
const std::string kHistoricZones =
    // Europe/London with a past end of summer time on the first Sunday of
    // October, ended in 1996 (written without the "Z", as some exporters do).
    "BEGIN:VTIMEZONE\r\nTZID:Europe/London\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19801005T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU;UNTIL=19960331T010000\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19810329T010000\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0100\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19961027T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
    + test::kAppleNewYork +
    // Rules written with more than one entry, and one bounded by COUNT.
    "BEGIN:VTIMEZONE\r\nTZID:Entries\r\n"
    "BEGIN:STANDARD\r\nDTSTART:20000101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=SU;BYMONTHDAY=1,2,3,4,5,6,7\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:20000101T020000\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0100\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=6,3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nDTSTART:20000101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=5;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Counted\r\n"
    "BEGIN:STANDARD\r\nDTSTART:20200101T000000\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0000\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:20200601T000000\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0300\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=6;BYMONTHDAY=1;COUNT=3\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nDTSTART:20201201T000000\r\nTZOFFSETFROM:+0300\r\nTZOFFSETTO:+0000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=1\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// Puts ended rules beside current ones, so the right offset comes from the latest onset that
// really took place, not from whichever rule would match the date.
TEST(LocalToUtcHistory, OnlyTheRuleInForceDecides) {
    auto c = read_calendar_file("BEGIN:VCALENDAR\r\n" + kHistoricZones + "END:VCALENDAR\r\n");
    ASSERT_TRUE(c.ok());
    const Zone* tokyo = find_zone("Asia/Tokyo");  // far from every zone here, so a fallback shows
    ASSERT_NE(tokyo, nullptr);
    struct Row {
        const char* name;
        const char* zone;
        LocalDateTime local;
        // Not optional, because every row here has an instant; an empty result from local_to_utc
        // compares unequal and fails the row.
        int64_t instant;
    };
    // 4 October 2026 is a first Sunday, so the ended London rule would give offset 0 and 11:00
    // UTC; the expected 10:00 shows that summer time still holds. In "Entries", BYDAY=SU with
    // month days 1 to 7 must mean both at once, which is 5 October in 2025: noon on the 4th is at
    // +1, noon on the 6th at 0. In "Counted", COUNT=3 starting in 2020 covers June of 2020, 2021
    // and 2022, so in July 2023 the last onset is that of December 2022, with offset 0.
    const Row rows[] = {
        {"London, 4 October: the first-Sunday rule ended in 1996", "Europe/London", local(2026, 10, 4, 11),
         utc(2026, 10, 4, 10)},
        {"London, while that rule was in force", "Europe/London", local(1990, 10, 8, 11), utc(1990, 10, 8, 11)},
        {"London, last rule in force before 1996", "Europe/London", local(1995, 10, 2, 11), utc(1995, 10, 2, 11)},
        {"London, winter", "Europe/London", local(2026, 1, 5, 9), utc(2026, 1, 5, 9)},
        {"New York, after the last Sunday of October (the rule ended in 2006)", "America/New_York",
         local(2025, 10, 27, 9), utc(2025, 10, 27, 13)},
        {"New York, the Saturday before the first Sunday of November", "America/New_York", local(2025, 11, 1, 9),
         utc(2025, 11, 1, 13)},
        {"New York, after the first Sunday of November", "America/New_York", local(2025, 11, 3, 9),
         utc(2025, 11, 3, 14)},
        {"New York, 2005 under the old rules", "America/New_York", local(2005, 10, 31, 9), utc(2005, 10, 31, 14)},
        {"New York, April 2005 under the old rules", "America/New_York", local(2005, 3, 28, 9), utc(2005, 3, 28, 14)},
        {"the first Sunday of October written as BYDAY with BYMONTHDAY", "Entries", local(2025, 10, 6, 12),
         utc(2025, 10, 6, 12)},
        {"before it", "Entries", local(2025, 10, 4, 12), utc(2025, 10, 4, 11)},
        {"every BYMONTH entry: the last Sunday of June", "Entries", local(2025, 6, 30, 12), utc(2025, 6, 30, 11)},
        {"between May and the end of June", "Entries", local(2025, 6, 20, 12), utc(2025, 6, 20, 12)},
        {"COUNT=3: the third of June 2022 still changes", "Counted", local(2022, 7, 1), utc(2022, 6, 30, 21)},
        {"COUNT=3: June 2023 no longer does", "Counted", local(2023, 7, 1), utc(2023, 7, 1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(local_to_utc({row.local, false, std::string(row.zone)}, c->zones, tokyo), row.instant);
    }
}

// A TZID the file does not define is looked up by name: in the zone
// database, as a Windows zone id through CLDR's mapping, and without an
// exporter's "/vendor/version/" prefix; only then in the computer's zone.
TEST(LocalToUtcNames, ZonesTheFileDoesNotDefine) {
    // The offsets defined here are deliberately unlike the real ones, so the result shows which
    // source was used: 09:00 in July in Europe/Paris is 06:00 UTC by the file's +3 but would be
    // 07:00 by the database.
    auto c = read_calendar_file(
        "BEGIN:VCALENDAR\r\n"
        // A definition in the file wins over the zone database's.
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
        // Defined under another spelling of the same name.
        "BEGIN:VTIMEZONE\r\nTZID:romance standard time\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
        // A definition without any observance gives way to the name.
        "BEGIN:VTIMEZONE\r\nTZID:Asia/Kolkata\r\nEND:VTIMEZONE\r\n"
        "END:VCALENDAR\r\n");
    ASSERT_TRUE(c.ok());
    // Tokyo is nine hours ahead of UTC all year, so a 09:00 that comes out as 00:00 UTC has
    // reached the last fallback.
    const Zone* tokyo = find_zone("Asia/Tokyo");
    ASSERT_NE(tokyo, nullptr);
    struct Row {
        const char* zone;
        LocalDateTime local;
        // Empty for a time in the skipped hour of a database zone: 02:30 on 9 March 2025 does not
        // exist in New York.
        std::optional<int64_t> instant;
    };
    // "Romance Standard Time" finds the file's lower-case definition and its +5, giving 04:00 UTC,
    // before any Windows mapping is tried. Asia/Kolkata has no observance in the file, so the
    // database's +5:30 applies and gives 03:30. Dropping a prefix must leave the rest whole,
    // slashes included, and the rest may itself be a Windows id; with nothing left after the
    // prefix, the fallback decides.
    const Row rows[] = {
        {"America/New_York", local(2025, 7, 4, 9), utc(2025, 7, 4, 13)},
        {"America/New_York", local(2025, 1, 6, 9), utc(2025, 1, 6, 14)},
        {"Pacific Standard Time", local(2025, 7, 4, 9), utc(2025, 7, 4, 16)},
        {"Pacific Standard Time", local(2025, 12, 1, 9), utc(2025, 12, 1, 17)},
        {"W. Europe Standard Time", local(2025, 7, 7, 9), utc(2025, 7, 7, 7)},
        {"w. europe standard time", local(2025, 1, 6, 9), utc(2025, 1, 6, 8)},  // Windows ids ignore case
        {"/mozilla.org/20050126_1/Europe/Berlin", local(2025, 7, 7, 9), utc(2025, 7, 7, 7)},
        {"/softwarestudio.org/Olson_20011030_5/America/New_York", local(2025, 7, 4, 9), utc(2025, 7, 4, 13)},
        {"/citadel.org/20190914_1/W. Europe Standard Time", local(2025, 1, 6, 9), utc(2025, 1, 6, 8)},
        {"Europe/Paris", local(2025, 7, 7, 9), utc(2025, 7, 7, 6)},
        {"Romance Standard Time", local(2025, 7, 7, 9), utc(2025, 7, 7, 4)},
        {"Asia/Kolkata", local(2025, 7, 7, 9), utc(2025, 7, 7, 3, 30)},
        {"America/New_York", local(2025, 3, 9, 2, 30), std::nullopt},  // skipped when clocks go forward
        {"Nowhere/Atlantis", local(2025, 7, 7, 9), utc(2025, 7, 7, 0)},
        {"/mozilla.org/20050126_1/", local(2025, 7, 7, 9), utc(2025, 7, 7, 0)},
        {"", local(2025, 7, 7, 9), utc(2025, 7, 7, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zone);
        EXPECT_EQ(local_to_utc({row.local, false, std::string(row.zone)}, c->zones, tokyo), row.instant);
    }
}

// A Windows id stands for many database names but yields a single one, so the two lookups are not
// inverses: Europe/Amsterdam leads to "W. Europe Standard Time", which leads back to
// Europe/Berlin.
TEST(WindowsZoneNames, FromCldr) {
    EXPECT_EQ(zone_name_for_windows_id("Pacific Standard Time"), "America/Los_Angeles");
    EXPECT_EQ(zone_name_for_windows_id("W. Europe Standard Time"), "Europe/Berlin");
    EXPECT_EQ(zone_name_for_windows_id("GMT Standard Time"), "Europe/London");
    EXPECT_EQ(zone_name_for_windows_id("Eastern Standard Time"), "America/New_York");
    // Unknown names give an empty result in both directions instead of a guess.
    EXPECT_EQ(zone_name_for_windows_id("Nowhere Standard Time"), std::nullopt);
    EXPECT_EQ(windows_id_for_zone_name("Europe/Amsterdam"), "W. Europe Standard Time");
    EXPECT_EQ(windows_id_for_zone_name("America/Vancouver"), "Pacific Standard Time");
    EXPECT_EQ(windows_id_for_zone_name("Europe/Nowhere"), std::nullopt);
    // A lower bound lets the table grow without touching the test, yet still fails if a large part
    // of it is lost.
    EXPECT_GT(kWindowsZoneRowCount, 400u);
}

}  // namespace
}  // namespace wendo
