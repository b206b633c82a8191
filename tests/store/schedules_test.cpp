/*
 * Checks the parsing of clock times and dates, the weekday filter, and next_due, which finds the
 * next instant of a schedule in a given time zone. Instants are seconds since 1970 in UTC; the
 * helpers build them from calendar fields and turn results back into local text for comparing. The
 * cases centre on edges: exactly now, the ends of a window, and hours that a clock change skips or
 * repeats. The last test sets the TZ variable of the whole process.
 */
#include "store/schedules.h"

#include <gtest/gtest.h>

namespace wendo {
namespace {

// Builds expected values by plain arithmetic without any zone, so a mistake in the zone code
// cannot cancel itself out in the daylight saving test.
int64_t utc(int y, unsigned mo, unsigned d, int h, int mi) {
    return days_from_civil({y, mo, d}) * 86400 + h * 3600 + mi * 60;
}

// The result is dereferenced unchecked: pass only a zone that was found and a date and time that
// exist.
int64_t at(const Zone* z, int y, unsigned mo, unsigned d, int h, int mi) {
    return *local_instant(z, {y, mo, d}, h * 3600 + mi * 60);
}

// Comparing text makes a failure readable as wall time, and a schedule with no next time stays
// nullopt, apart from any text.
std::optional<std::string> show(const Zone* z, std::optional<int64_t> t) {
    if (!t) return std::nullopt;
    auto m = local_moment(z, *t);
    return format_date(m.date) + " " + format_clock_time(m.seconds);
}

TEST(ClockTime, Parsing) {
    struct Row { const char* text; std::optional<int> seconds; };
    // An empty {} means refused. Single digits and outer spaces are accepted, and "9:5" is five
    // past nine, 32700 seconds, not 9:50. Midnight is only "00:00".
    const Row rows[] = {
        {"09:30", 9 * 3600 + 30 * 60}, {"9:5", 9 * 3600 + 5 * 60}, {"  23:59 ", 23 * 3600 + 59 * 60},
        {"00:00", 0}, {"24:00", {}}, {"12:60", {}}, {"12:30:00", {}}, {"12", {}}, {"", {}},
        {"a1:00", {}}, {"123:00", {}}, {"12:345", {}}, {"-1:00", {}}, {"12:30pm", {}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_clock_time(row.text), row.seconds);
    }
}

TEST(DateParsing, OnlyRealDates) {
    struct Row { const char* text; std::optional<LocalDate> date; };
    // Days that do not exist are refused, not rolled over: 2026-02-30 does not become 2 March. 29
    // February passes in 2028, a leap year, and fails in 2026.
    const Row rows[] = {
        {"2026-12-16", LocalDate{2026, 12, 16}}, {" 2026-3-9 ", LocalDate{2026, 3, 9}},
        {"2028-02-29", LocalDate{2028, 2, 29}}, {"2026-02-29", {}}, {"2026-02-30", {}},
        {"2026-13-01", {}}, {"2026-00-10", {}}, {"2026-12-16T10:00", {}}, {"16-12-2026", {}}, {"", {}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_date(row.text), row.date);
    }
}

TEST(DayAllowed, EmptyMeansEveryDayAndBigValuesNeverMatch) {
    LocalDate wednesday{2026, 12, 16};
    // Weekdays count from Monday as 0, so Wednesday is 2.
    EXPECT_EQ(weekday_number(wednesday), 2u);
    EXPECT_TRUE(day_allowed({}, wednesday));
    EXPECT_TRUE(day_allowed({0, 2}, wednesday));
    EXPECT_FALSE(day_allowed({0, 1, 3}, wednesday));
    // Values above 6 are not wrapped round: 9 modulo 7 would be 2 and match this Wednesday. The
    // list is not empty either, so it allows no day at all instead of every day.
    EXPECT_FALSE(day_allowed({9, 255}, wednesday));
}

// Now is Wednesday 2026-12-16 10:17 in a zone without changes near it.
TEST(NextDue, WednesdayMorningCases) {
    const Zone* z = find_zone("Asia/Tokyo");
    ASSERT_NE(z, nullptr);
    int64_t now = at(z, 2026, 12, 16, 10, 17);
    auto every = [](uint32_t minutes, std::optional<std::string> from, std::optional<std::string> to,
                    std::vector<uint8_t> days) { return Schedule(Every{minutes, from, to, days}); };
    struct Row {
        const char* name;
        Schedule schedule;
        int64_t now;
        std::optional<std::string> expected;
    };
    // The result is strictly later than now, so a daily 10:17 moves to tomorrow. An interval is
    // first added to now, 10:17 plus 45 minutes giving 11:02, and then fitted to the window and
    // days. The start belongs to the window and the end does not: 08:15 plus 45 gives 09:00 and
    // stays, while 17:15 plus 45 gives 18:00 and moves to 09:00 the next day. If the day is not
    // allowed, the next allowed one counts from its window start, or from 00:00 without a window.
    const Row rows[] = {
        {"once exactly now", Once{"2026-12-16", "10:17"}, now, {}},
        {"once a minute later", Once{"2026-12-16", "10:18"}, now, "2026-12-16 10:18"},
        {"once on a date that does not exist", Once{"2027-02-30", "10:00"}, now, {}},
        {"once with a bad time", Once{"2026-12-17", "25:00"}, now, {}},
        {"daily at now is tomorrow", Daily{"10:17", {}}, now, "2026-12-17 10:17"},
        {"daily later today", Daily{"10:20", {}}, now, "2026-12-16 10:20"},
        {"daily on Mondays", Daily{"08:00", {0}}, now, "2026-12-21 08:00"},
        {"daily on no real weekday", Daily{"08:00", {7, 9}}, now, {}},
        {"daily unparsable", Daily{"8 o'clock", {}}, now, {}},
        {"every 45 no window", every(45, {}, {}, {}), now, "2026-12-16 11:02"},
        {"every 45 weekends", every(45, {}, {}, {5, 6}), now, "2026-12-19 00:00"},
        {"every 45 in window", every(45, "09:00", "18:00", {}), now, "2026-12-16 11:02"},
        {"every 45 past the window end", every(45, "09:00", "18:00", {}), at(z, 2026, 12, 16, 17, 30), "2026-12-17 09:00"},
        {"every 45 landing on the end", every(45, "09:00", "18:00", {}), at(z, 2026, 12, 16, 17, 15), "2026-12-17 09:00"},
        {"every 45 before the window", every(45, "09:00", "18:00", {}), at(z, 2026, 12, 16, 7, 0), "2026-12-16 09:00"},
        {"every 45 landing on the start", every(45, "09:00", "18:00", {}), at(z, 2026, 12, 16, 8, 15), "2026-12-16 09:00"},
        {"every window over midnight ignored", every(45, "22:00", "06:00", {}), now, "2026-12-16 11:02"},
        {"every window with equal ends ignored", every(45, "09:00", "09:00", {}), now, "2026-12-16 11:02"},
        {"every window with one end only", every(45, "09:00", {}, {}), now, "2026-12-16 11:02"},
        {"every 0 minutes is 1", every(0, {}, {}, {}), now, "2026-12-16 10:18"},
        {"every 60 Mondays from Friday evening", every(60, "09:00", "18:00", {0}), at(z, 2026, 12, 18, 17, 30), "2026-12-21 09:00"},
        {"every on no real weekday", every(60, {}, {}, {8}), now, {}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(show(z, next_due(row.schedule, row.now, z)), row.expected);
    }
}

// Skipped hours give the same wall time an hour later; repeated hours the
// earlier instant.
TEST(NextDue, DaylightSavingChanges) {
    struct Row {
        const char* name;
        const char* zone;
        LocalDate day_before;
        const char* time;
        int64_t expected_utc;
    };
    // Berlin shows both rules. On 29 March 02:30 is skipped and becomes 03:30 summer time, 01:30
    // UTC. On 25 October 02:30 comes twice, and the first, still in summer time, is 00:30 UTC. The
    // Sydney results fall on the UTC date before the local one.
    const Row rows[] = {
        {"Berlin forward", "Europe/Berlin", {2026, 3, 28}, "02:30", utc(2026, 3, 29, 1, 30)},
        {"Berlin back", "Europe/Berlin", {2026, 10, 24}, "02:30", utc(2026, 10, 25, 0, 30)},
        {"New York forward", "America/New_York", {2026, 3, 7}, "02:15", utc(2026, 3, 8, 7, 15)},
        {"New York back", "America/New_York", {2026, 10, 31}, "01:30", utc(2026, 11, 1, 5, 30)},
        {"Sydney back", "Australia/Sydney", {2026, 4, 4}, "02:30", utc(2026, 4, 4, 15, 30)},
        {"Sydney forward", "Australia/Sydney", {2026, 10, 3}, "02:30", utc(2026, 10, 3, 16, 30)},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Zone* z = find_zone(row.zone);
        ASSERT_NE(z, nullptr);
        // Noon is later than every time in the table, so the next daily occurrence falls on the
        // day of the change itself.
        int64_t now = *local_instant(z, row.day_before, 12 * 3600);
        auto due = next_due(Daily{row.time, {}}, now, z);
        ASSERT_TRUE(due.has_value());
        EXPECT_EQ(*due, row.expected_utc);
    }
}

TEST(NextDue, EveryCrossesTheSkippedHourByTheClock) {
    const Zone* z = find_zone("Europe/Berlin");
    // 01:50 CET plus 30 minutes is 03:20 CEST: the step is real time.
    int64_t now = at(z, 2026, 3, 29, 1, 50);
    // In UTC the step runs from 00:50 to 01:20, across the change at 01:00. Adding the minutes to
    // the wall time instead would give 02:20, which does not exist that day.
    EXPECT_EQ(show(z, next_due(Every{30, {}, {}, {}}, now, z)), "2026-03-29 03:20");
    // A window starting in the skipped hour opens an hour later that day.
    EXPECT_EQ(show(z, next_due(Every{30, std::string("02:30"), std::string("05:00"), {}}, at(z, 2026, 3, 29, 0, 0), z)),
              "2026-03-29 03:30");
}

// TZ changes between the calls, so local_zone has to look at it each time; a remembered first
// answer would fail the second check. A leading colon is dropped, and a name that is not a zone
// gives UTC.
TEST(ZonePort, LocalZoneFollowsTz) {
    setenv("TZ", "America/New_York", 1);
    EXPECT_EQ(zone_name(local_zone()), "America/New_York");
    setenv("TZ", ":Europe/Berlin", 1);
    EXPECT_EQ(zone_name(local_zone()), "Europe/Berlin");
    setenv("TZ", "Not/AZone", 1);
    EXPECT_EQ(zone_name(local_zone()), "UTC");
    unsetenv("TZ");
    // Without TZ the zone depends on the computer running the test, so only its existence can be
    // checked.
    EXPECT_NE(local_zone(), nullptr);
}

}  // namespace
}  // namespace wendo
