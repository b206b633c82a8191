// The desktop's own calendars: their occurrences become the meetings a link's
// sync would list, and the same merge makes the reminders.

#include "calendar/desktop_calendar.h"

#include <gtest/gtest.h>

#include <set>

#include "calendar/meeting_reminders.h"
#include "calendar_fixtures.h"

namespace wendo {
namespace {

using test::utc;

// Builds a thirty-minute occurrence from the fields the tests vary. The rest keep the defaults of
// DesktopEventInstance, so a test that needs an all-day, cancelled or recurring one sets that
// field itself afterwards.
DesktopEventInstance event(std::string uid, int64_t start, std::string summary = "Standup") {
    DesktopEventInstance e;
    e.uid = std::move(uid);
    e.start = start;
    e.end = start + 1800;
    e.summary = std::move(summary);
    return e;
}

// The window is as wide as the one a sync reads: it is that of a sync made kReadBeforeSync after
// kFrom. Occurrences in these tests must start inside it unless a row is about falling outside.
const int64_t kFrom = utc(2026, 3, 2, 8);
const int64_t kTo = kFrom + kReadBeforeSync + kReadAfterSync;

// Each row goes through desktop_meetings on its own, so a size of 1 or 0 says whether that
// occurrence was kept. Both ends of the window are inclusive: kFrom and kTo pass, while kFrom - 1
// and kTo + 1, one second outside, are dropped.
TEST(DesktopMeetings, WhichOccurrencesAreMeetings) {
    struct Row {
        const char* name;
        DesktopEventInstance instance;
        bool meeting;
    };
    // This one and the cancelled one start on a day inside the window, so it is the flag that
    // drops them, not the time.
    DesktopEventInstance all_day = event("a", utc(2026, 3, 3));
    all_day.all_day = true;
    DesktopEventInstance cancelled = event("c", utc(2026, 3, 3, 9));
    cancelled.cancelled = true;
    const Row rows[] = {
        {"timed, in the window", event("t", utc(2026, 3, 3, 9)), true},
        {"at the window's start", event("s", kFrom), true},
        {"at the window's end", event("e", kTo), true},
        {"before the window", event("b", kFrom - 1), false},
        {"after the window", event("l", kTo + 1), false},
        {"all day", all_day, false},
        {"cancelled", cancelled, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(desktop_meetings({row.instance}, kFrom, kTo).size(), row.meeting ? 1u : 0u);
    }
}

TEST(DesktopMeetings, TitlesFollowTheLinkRules) {
    struct Row {
        const char* name;
        std::string summary;
        std::string title;
    };
    // Trimming covers the ideographic space U+3000 too, and a summary with nothing left after it
    // is treated like an empty one. In the last row \xc3 opens a two-byte UTF-8 sequence that
    // never finishes; the title carries U+FFFD, the bytes EF BF BD, in its place.
    const Row rows[] = {
        {"plain", "Planning", "Planning"},
        {"trimmed", "  Planning \u3000", "Planning"},
        {"line breaks are spaces", "Planning\nround two", "Planning round two"},
        {"empty", "", "(no title)"},
        {"spaces only", "   ", "(no title)"},
        {"cut to 120 characters", std::string(130, 'x'), std::string(120, 'x')},
        {"broken UTF-8 repaired", "Caf\xc3", "Caf\xef\xbf\xbd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto meetings = desktop_meetings({event("u", utc(2026, 3, 3, 9), row.summary)}, kFrom, kTo);
        ASSERT_EQ(meetings.size(), 1u);
        EXPECT_EQ(meetings[0].title, row.title);
    }
}

TEST(DesktopMeetings, JoinLinksFollowTheLinkRules) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> properties;
        std::string url, location, description;
        std::optional<std::string> join;
    };
    // A conference property wins over a link in the description, as the Teams row shows with both
    // present. The CONFERENCE property is taken whatever its host, but a link in the url or
    // description has to point at a meeting host. Text around a link is dropped: the full stop
    // after pwd=x goes, and so does the space before the Google link.
    const Row rows[] = {
        {"Zoom in the description", {}, "", "", "Dial in:\nhttps://us02web.zoom.us/j/123?pwd=x.\nThanks",
         "https://us02web.zoom.us/j/123?pwd=x"},
        {"Meet in the location", {}, "", "https://meet.google.com/abc-defg-hij", "", "https://meet.google.com/abc-defg-hij"},
        {"Teams property first",
         {{"X-MICROSOFT-SKYPETEAMSMEETINGURL", "https://teams.microsoft.com/l/meetup-join/1"}},
         "",
         "",
         "https://zoom.us/j/9",
         "https://teams.microsoft.com/l/meetup-join/1"},
        {"Google conference property", {{"X-GOOGLE-CONFERENCE", " https://meet.google.com/x "}}, "", "", "",
         "https://meet.google.com/x"},
        {"conference property of any host", {{"CONFERENCE", "https://video.example.org/room"}}, "", "", "",
         "https://video.example.org/room"},
        {"URL of a meeting host", {}, "https://zoom.us/j/5", "", "", "https://zoom.us/j/5"},
        {"URL of another host", {}, "https://intranet.example/agenda", "", "", std::nullopt},
        {"other host in the description", {}, "", "", "https://intranet.example/agenda", std::nullopt},
        {"plain http refused", {}, "", "", "http://zoom.us/j/5", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DesktopEventInstance e = event("u", utc(2026, 3, 3, 9));
        e.properties = row.properties;
        e.url = row.url;
        e.location = row.location;
        e.description = row.description;
        auto meetings = desktop_meetings({e}, kFrom, kTo);
        // A row without a usable link still gives one meeting; what is missing is its join_url.
        ASSERT_EQ(meetings.size(), 1u);
        EXPECT_EQ(meetings[0].join_url, row.join);
    }
}

// All occurrences here share a uid, so the start and the recurrence_id have to tell them apart.
// Tuesday and single even start at the same second and differ in the recurrence_id alone, yet both
// stay, while Monday given twice merges: four in, three out.
TEST(DesktopMeetings, EachOccurrenceKeepsItsOwnId) {
    DesktopEventInstance monday = event("series", utc(2026, 3, 2, 9));
    monday.recurrence_id = "20260302T080000Z";
    DesktopEventInstance tuesday = event("series", utc(2026, 3, 3, 9));
    tuesday.recurrence_id = "20260303T080000Z";
    DesktopEventInstance single = event("series", utc(2026, 3, 3, 9));

    // Tuesday is passed first, so the sorted result can't come from the order of the input.
    auto meetings = desktop_meetings({tuesday, monday, monday, single}, kFrom, kTo);
    ASSERT_EQ(meetings.size(), 3u) << "the same occurrence twice is one meeting";
    EXPECT_EQ(meetings[0].start, monday.start) << "sorted by start";
    std::set<std::string> ids;
    for (const auto& m : meetings) ids.insert(meeting_reminder_id("c1", m));
    EXPECT_EQ(ids.size(), 3u);

    // The next sync finds the same occurrence under the same id; a moved one gets another.
    auto again = desktop_meetings({monday}, kFrom, kTo);
    EXPECT_EQ(meeting_reminder_id("c1", again.at(0)), meeting_reminder_id("c1", meetings[0]));
    // Keeps the uid and recurrence_id and moves the start by an hour, so the start has to be part
    // of the reminder id.
    DesktopEventInstance moved = monday;
    moved.start += 3600;
    EXPECT_NE(meeting_reminder_id("c1", desktop_meetings({moved}, kFrom, kTo).at(0)),
              meeting_reminder_id("c1", meetings[0]));
}

TEST(DesktopCalendars, ConnectingOne) {
    Data data;
    Calendar link = *new_calendar("https://cal.example/a.ics", std::nullopt, 10, 1000);
    ASSERT_TRUE(append_calendar(data, link).ok());
    // A lead of 0 minutes is raised to 1. The time 1000 is the link's as well, which is what makes
    // the two ids clash on appending.
    Calendar work = new_desktop_calendar("work-id", "  Work  ", 0, 1000);
    EXPECT_EQ(work.name, "Work");
    EXPECT_EQ(work.lead_minutes, 1u);
    EXPECT_EQ(work.url, "");
    EXPECT_EQ(work.source, CalendarSource::desktop);
    EXPECT_TRUE(work.enabled);
    EXPECT_FALSE(work.last_sync);
    ASSERT_TRUE(append_calendar(data, work).ok());
    EXPECT_NE(data.calendars[1].id, data.calendars[0].id) << "the same millisecond moves on";
    ASSERT_TRUE(append_calendar(data, new_desktop_calendar("personal", "", 10, 2000)).ok())
        << "desktop calendars have no link to clash on";
    EXPECT_EQ(data.calendars[2].name, "Calendar");
    // The creation time is new, so the refusal comes from what this one shares with the calendar
    // already there.
    auto again = append_calendar(data, new_desktop_calendar("work-id", "Work", 10, 3000));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), kAlreadyConnected);
    EXPECT_EQ(new_desktop_calendar("x", std::string(50, 'n'), 10, 1).name, std::string(40, 'n'));

    // Switching a calendar off takes it out of enabled_desktop_ids, but find_desktop_calendar
    // still finds it.
    data.calendars[2].enabled = false;
    EXPECT_EQ(enabled_desktop_ids(data), std::vector<std::string>{"work-id"});
    ASSERT_NE(find_desktop_calendar(data, "personal"), nullptr);
    EXPECT_EQ(find_desktop_calendar(data, "personal")->id, data.calendars[2].id);
    EXPECT_EQ(find_desktop_calendar(data, "nothing"), nullptr);
}

TEST(DesktopCalendars, MergeLikeAFeed) {
    const Zone* berlin = find_zone("Europe/Berlin");
    ASSERT_NE(berlin, nullptr);
    Data data = default_data();
    Calendar work = new_desktop_calendar("work-id", "Work", 10, 1000);
    ASSERT_TRUE(append_calendar(data, work).ok());
    // 08:00 UTC is 09:00 in Berlin, still on winter time. With a lead of 10 minutes the call at
    // 08:20 is due at 08:10 UTC, which its schedule writes as 09:10 local time. The one at 08:03
    // would have been due at 07:53, already past, so it is due now. The one begun at 07:59 gets no
    // reminder.
    const int64_t now = utc(2026, 3, 2, 8);
    DesktopEventInstance call = event("call", now + 20 * 60, "Call");
    call.description = "https://zoom.us/j/1";
    DesktopEventInstance soon = event("soon", now + 3 * 60, "Soon");
    DesktopEventInstance begun = event("begun", now - 60, "Begun");
    DesktopEventInstance holiday = event("holiday", utc(2026, 3, 3), "Holiday");
    holiday.all_day = true;
    auto meetings = desktop_meetings({call, soon, begun, holiday}, now - kReadBeforeSync, now + kReadAfterSync);
    ASSERT_TRUE(apply_sync_outcome(data, work.id, meetings, now, berlin));

    EXPECT_EQ(data.calendars[0].meetings, 3u) << "the begun one counts, the all-day one does not";
    EXPECT_EQ(data.calendars[0].last_sync, now);
    // These point into data.reminders, so they hold only until the next apply_sync_outcome changes
    // that list.
    std::vector<const Reminder*> made;
    for (const auto& r : data.reminders)
        if (r.source == work.id) made.push_back(&r);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->title, "Soon");
    EXPECT_EQ(made[0]->next_due, now) << "due at once";
    EXPECT_EQ(made[1]->title, "Call");
    EXPECT_EQ(made[1]->next_due, now + 10 * 60);
    EXPECT_EQ(made[1]->event_start, call.start);
    EXPECT_EQ(made[1]->join_url, "https://zoom.us/j/1");
    EXPECT_EQ(made[1]->kind, "meeting");
    EXPECT_EQ(made[1]->schedule, Schedule(Once{"2026-03-02", "09:10"}));

    // Removed from the calendar: its reminder goes at the next sync.
    ASSERT_TRUE(apply_sync_outcome(data, work.id, desktop_meetings({soon}, now, now + kReadAfterSync), now, berlin));
    // The second sync lists only the occurrence at 08:03, so one reminder left means the call's
    // went and the other was not made twice.
    size_t left = 0;
    for (const auto& r : data.reminders) left += r.source == work.id;
    EXPECT_EQ(left, 1u);
}

}  // namespace
}  // namespace wendo
