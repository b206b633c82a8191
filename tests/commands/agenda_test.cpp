/*
 * Checks which moments a list of reminders yields over the coming days, seen from a chosen now in
 * one time zone. Apart from the last case, the tests build reminders by hand and pass them with a
 * now and a day count to list, which wraps them in a Data and calls agenda; they then compare the
 * items' times, ends and order. The zone must be found first, because the time helpers and agenda
 * all use it. The last case checks the JSON text of ready-made items.
 */
#include "store/agenda.h"

#include <gtest/gtest.h>

#include "store/schedules.h"

namespace wendo {
namespace {

// Berlin; "today" is Wednesday 2026-12-16 unless a case says otherwise.
class AgendaTest : public ::testing::Test {
protected:
    void SetUp() override {
        zone_ = find_zone("Europe/Berlin");
        // A fatal failure here keeps the test body from running, so no case works with a null
        // zone.
        ASSERT_NE(zone_, nullptr);
    }
    int64_t at(int y, unsigned mo, unsigned d, int h, int mi) const {
        // The time of day goes in as seconds since midnight: 10:45 is 38700.
        return *local_instant(zone_, {y, mo, d}, h * 3600 + mi * 60);
    }
    int64_t today(int h, int mi) const { return at(2026, 12, 16, h, mi); }
    std::string local(int64_t t) const {
        auto m = local_moment(zone_, t);
        return format_date(m.date) + " " + format_clock_time(m.seconds);
    }
    std::vector<std::string> times(const std::vector<AgendaItem>& items) const {
        std::vector<std::string> out;
        for (auto& i : items) out.push_back(local(i.ts));
        return out;
    }
    static Reminder reminder(std::string id, Schedule s, std::optional<int64_t> next_due = {}) {
        Reminder r;
        r.id = std::move(id);
        r.title = "T";
        r.schedule = std::move(s);
        r.next_due = next_due;
        return r;
    }
    std::vector<AgendaItem> list(std::vector<Reminder> reminders, int64_t now, std::optional<uint32_t> days) {
        Data d;
        d.reminders = std::move(reminders);
        // The day count passes through agenda_days first, so its default and limits are tested
        // together with the listing.
        return agenda(d, now, zone_, agenda_days(days));
    }

    const Zone* zone_ = nullptr;
};

TEST_F(AgendaTest, DaysAskedFor) {
    struct Row {
        std::optional<uint32_t> days;
        size_t entries;  // of a daily reminder at 23:00, asked at 10:00
    };
    // An absent count means 14 days, 0 is raised to 1 and 100 is cut to 60. At 10:00 today's 23:00
    // is still ahead, so each day gives one entry.
    const Row rows[] = {{std::nullopt, 14}, {0u, 1}, {1u, 1}, {7u, 7}, {60u, 60}, {100u, 60}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.days ? std::to_string(*row.days) : "absent");
        EXPECT_EQ(list({reminder("d", Daily{"23:00", {}})}, today(10, 0), row.days).size(), row.entries);
    }
}

TEST_F(AgendaTest, DailyFromNowOnAllowedDays) {
    auto after = list({reminder("d", Daily{"09:00", {}})}, today(10, 0), 14);
    // Fourteen days from the 16th end on the 29th; today's 09:00 has passed at 10:00, which leaves
    // 13.
    ASSERT_EQ(after.size(), 13u);
    EXPECT_EQ(local(after.front().ts), "2026-12-17 09:00");
    EXPECT_EQ(local(after.back().ts), "2026-12-29 09:00");
    EXPECT_EQ(after.front().end_ts, std::nullopt);
    EXPECT_EQ(after.front().every_minutes, std::nullopt);
    EXPECT_FALSE(after.front().meeting);

    auto before = list({reminder("d", Daily{"09:00", {}})}, today(8, 0), 14);
    ASSERT_EQ(before.size(), 14u);
    EXPECT_EQ(local(before.front().ts), "2026-12-16 09:00");

    // Seven days in a row hold each weekday once, so five allowed weekdays give five entries.
    EXPECT_EQ(list({reminder("d", Daily{"09:00", {0, 1, 2, 3, 4}})}, today(8, 0), 7).size(), 5u);
    EXPECT_EQ(list({reminder("d", Daily{"09:00", {}})}, today(9, 0), 1).size(), 1u) << "at its moment: listed";
    EXPECT_TRUE(list({reminder("d", Daily{"9 o'clock", {}})}, today(8, 0), 7).empty());
}

TEST_F(AgendaTest, DailyInTheSkippedHourMovesAnHourOn) {
    // Berlin clocks go forward on 2026-03-29 at 02:00.
    auto items = list({reminder("d", Daily{"02:30", {}})}, at(2026, 3, 28, 12, 0), 3);
    // The three days are the 28th to the 30th. On the 28th 02:30 has passed by noon, and on the
    // 29th it does not exist, so it is listed at 03:30.
    EXPECT_EQ(times(items), (std::vector<std::string>{"2026-03-29 03:30", "2026-03-30 02:30"}));
}

TEST_F(AgendaTest, EveryWithAWindow) {
    Reminder r = reminder("w", Every{45, "09:00", "18:00", {}}, today(10, 45));
    auto items = list({r}, today(10, 0), 3);
    // One item stands for a whole day of repeats: today's starts at next_due, later ones when the
    // window opens.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].ts, today(10, 45)) << "today: at its next-due time";
    EXPECT_EQ(items[0].end_ts, today(18, 0));
    EXPECT_EQ(local(items[1].ts), "2026-12-17 09:00");
    EXPECT_EQ(local(*items[1].end_ts), "2026-12-17 18:00");
    EXPECT_EQ(items[1].every_minutes, 45u);
    EXPECT_EQ(local(items[2].ts), "2026-12-18 09:00");

    // At 19:00 today's window is over; at 18:00 exactly, too.
    r.next_due = at(2026, 12, 17, 9, 0);
    EXPECT_EQ(local(list({r}, today(19, 0), 3).front().ts), "2026-12-17 09:00");
    r.next_due = today(18, 0);
    EXPECT_EQ(list({r}, today(18, 0), 1).size(), 0u);
}

TEST_F(AgendaTest, EveryTodayNeedsANextDueOnToday) {
    struct Row {
        const char* name;
        std::optional<int64_t> next_due;
        size_t entries;  // of 2 days
    };
    // What counts is whether next_due falls on today's date, not whether it has passed. Tomorrow's
    // item comes from the window alone, so a count of 1 means that today is missing.
    const Row rows[] = {
        {"next due today", today(11, 0), 2},
        {"next due already past but today", today(9, 30), 2},
        {"next due tomorrow", at(2026, 12, 17, 9, 0), 1},
        {"no next due", std::nullopt, 1},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(list({reminder("w", Every{45, "09:00", "18:00", {}}, row.next_due)}, today(10, 0), 2).size(),
                  row.entries);
    }
}

TEST_F(AgendaTest, EveryWithoutAWindowRunsFromMidnight) {
    // A missing end, ends in the wrong order and an unreadable start all count as no window. The
    // first pair spells out its type so the braced ones can convert to it.
    for (auto [from, to] : {std::pair<std::optional<std::string>, std::optional<std::string>>{std::nullopt, std::nullopt},
                            {"18:00", "09:00"}, {"09:00", std::nullopt}, {"x", "18:00"}}) {
        SCOPED_TRACE(from.value_or("null") + "-" + to.value_or("null"));
        auto items = list({reminder("w", Every{30, from, to, {}}, today(10, 30))}, today(10, 0), 3);
        EXPECT_EQ(times(items),
                  (std::vector<std::string>{"2026-12-16 10:30", "2026-12-17 00:00", "2026-12-18 00:00"}));
        for (auto& i : items) {
            EXPECT_EQ(i.end_ts, std::nullopt);
            EXPECT_EQ(i.every_minutes, 30u);
        }
    }
}

TEST_F(AgendaTest, OnceStaysListedFiveMinutesAfterItsMoment) {
    struct Row {
        const char* name;
        int64_t moment;
        bool listed;
    };
    int64_t now = today(10, 0);
    // The moment goes in as next_due and decides alone; the schedule's own date stays the 16th in
    // every row. An age of 300 seconds is still listed, and seven days from the 16th end with the
    // 22nd.
    const Row rows[] = {
        {"4 minutes ago", now - 240, true},
        {"exactly 5 minutes ago", now - 300, true},
        {"6 minutes ago", now - 360, false},
        {"on the last day", at(2026, 12, 22, 23, 59), true},
        {"the day after the last", at(2026, 12, 23, 0, 0), false},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(list({reminder("o", Once{"2026-12-16", "10:00"}, row.moment)}, now, 7).size(), row.listed ? 1u : 0u);
    }
    EXPECT_TRUE(list({reminder("o", Once{"2026-12-16", "10:00"})}, now, 7).empty()) << "no moment at all";
}

TEST_F(AgendaTest, MeetingsAreListedAtTheirStart) {
    Reminder m = reminder("ics:1", Once{"2026-12-16", "09:50"}, today(9, 50));
    m.kind = "meeting";
    // The reminder is due ten minutes before the meeting, but the item must carry the start,
    // 10:00.
    m.event_start = today(10, 0);
    auto items = list({m}, today(8, 0), 1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].ts, today(10, 0));
    EXPECT_TRUE(items[0].meeting);
    EXPECT_EQ(items[0].kind, "meeting");
}

TEST_F(AgendaTest, DisabledNeverAndTiesKeepStoredOrder) {
    Reminder off = reminder("off", Daily{"12:00", {}}, today(12, 0));
    off.enabled = false;
    // The schedule of "a" says 11:00, but its next_due of 12:00 decides, so it ties with "z".
    // Stored order puts "z" first, where sorting by id would put "a" first.
    auto items = list({reminder("z", Daily{"12:00", {}}), off, reminder("a", Once{"2026-12-16", "11:00"}, today(12, 0)),
                       reminder("m", Daily{"11:00", {}})},
                      today(10, 0), 1);
    std::vector<std::string> ids;
    for (auto& i : items) ids.push_back(i.reminder_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"m", "z", "a"}));
}

TEST_F(AgendaTest, JsonForm) {
    AgendaItem item{"r1", "Tea \"time\"", "custom", 100, 200, 45, true};
    // Absent values are written as null rather than left out, and the key order is part of the
    // expected text.
    EXPECT_EQ(dump_compact(to_json(std::vector<AgendaItem>{item, {"r2", "x", "water", 5, {}, {}, false}})),
              "[{\"reminderId\":\"r1\",\"title\":\"Tea \\\"time\\\"\",\"kind\":\"custom\",\"ts\":100,\"endTs\":200,"
              "\"everyMinutes\":45,\"meeting\":true},{\"reminderId\":\"r2\",\"title\":\"x\",\"kind\":\"water\","
              "\"ts\":5,\"endTs\":null,\"everyMinutes\":null,\"meeting\":false}]");
}

}  // namespace
}  // namespace wendo
