/*
 * Follows a connected calendar through its life in Data. new_calendar builds a record from a link,
 * append_calendar stores it, a sync merges the meetings read from the feed into the reminders, and
 * update_calendar_record and remove_calendar_record take back what the syncs made. What ties these
 * together is the reminder id, made from calendar, uid and start: a later sync finds the same
 * reminder by it and keeps the user's answer. The Merge tests share one calendar and one reminder
 * of the user's own, and pass the clock in as now, so the time can also step back between syncs.
 */
#include "calendar/meeting_reminders.h"

#include <gtest/gtest.h>

#include "calendar_fixtures.h"

namespace wendo {
namespace {

using test::utc;

// The id is "ics:", the calendar's id and the hash as 16 hex digits. Two syncs must agree on it,
// or a reminder that was answered would come back as a new one.
TEST(MeetingReminderId, Fnv1aOfUidAndStart) {
    EXPECT_EQ(meeting_reminder_id("c1", {"abc", "", 0}), "ics:c1:42e4f4cafdaceeab");
    // The start takes part as 8 little-endian bytes, so a moved meeting gets a new id.
    EXPECT_NE(meeting_reminder_id("c1", {"abc", "", 3600}), meeting_reminder_id("c1", {"abc", "", 0}));
    // A start before 1970 is valid input: -1 goes into the hash as eight 0xff bytes and gives an
    // id different from that of 0.
    EXPECT_NE(meeting_reminder_id("c1", {"abc", "", -1}), meeting_reminder_id("c1", {"abc", "", 0}));
    // The title stays out of the hash, so renaming a meeting keeps its reminder.
    EXPECT_EQ(meeting_reminder_id("c1", {"abc", "other title", 0}), "ics:c1:42e4f4cafdaceeab");
    // An empty uid still gives the full 16 digits, since the bytes of the start are hashed all the
    // same.
    EXPECT_EQ(meeting_reminder_id("c1", {"", "", 0}).size(), std::string("ics:c1:").size() + 16);
}

TEST(NewCalendar, NamesLinksAndLeadTimes) {
    struct Row {
        const char* name;
        const char* link;
        // No name and a blank name both mean the default, which depends on the link's host; other
        // names are trimmed and cut to 40 characters.
        std::optional<std::string> given;
        uint32_t lead;
        std::string expected_name;
        std::string expected_url;
        uint32_t expected_lead;
    };
    // The lead time is held between 1 and 120 minutes: 0 becomes 1 and 500 becomes 120. The host
    // is compared without regard to case, yet the stored link keeps its capitals.
    const Row rows[] = {
        {"Google", "https://calendar.google.com/calendar/ical/x/basic.ics", std::nullopt, 10, "Google Calendar",
         "https://calendar.google.com/calendar/ical/x/basic.ics", 10},
        {"Outlook in capitals", "webcal://OUTLOOK.office365.com/owa/calendar/x/calendar.ics", std::nullopt, 0,
         "Outlook calendar", "https://OUTLOOK.office365.com/owa/calendar/x/calendar.ics", 1},
        {"consumer mail", "https://calendar.live.com/calendar/x.ics", std::string("   "), 500, "Outlook calendar",
         "https://calendar.live.com/calendar/x.ics", 120},
        {"any other host", "http://cal.example/a.ics", std::string("  Team  "), 120, "Team", "http://cal.example/a.ics",
         120},
        {"long names are cut to 40 characters", "https://cal.example/a.ics", std::string(50, 'n'), 1,
         std::string(40, 'n'), "https://cal.example/a.ics", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The last argument is the time in milliseconds, and the record's id is "c" followed by
        // it.
        auto c = new_calendar(row.link, row.given, row.lead, 1765000000123);
        ASSERT_TRUE(c.ok());
        EXPECT_EQ(c->id, "c1765000000123");
        EXPECT_EQ(c->name, row.expected_name);
        EXPECT_EQ(c->url, row.expected_url);
        EXPECT_EQ(c->lead_minutes, row.expected_lead);
        EXPECT_TRUE(c->enabled);
        EXPECT_FALSE(c->last_sync);
        EXPECT_FALSE(c->last_error);
        EXPECT_EQ(c->meetings, 0u);
    }
    auto refused = new_calendar("calendar.example/a.ics", std::nullopt, 10, 1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Paste the full calendar link, starting with https://");
}

TEST(AppendCalendar, IdsStayDistinctWithinOneMillisecond) {
    Data data;
    // All three records arrive with the id c1765000000123. append_calendar counts up to the next
    // free number, because reminders name their calendar by this id and two calendars sharing one
    // would mix theirs.
    for (const char* link : {"https://a.example/", "https://b.example/", "https://c.example/"})
        ASSERT_TRUE(append_calendar(data, *new_calendar(link, std::nullopt, 10, 1765000000123)).ok());
    EXPECT_EQ(data.calendars[0].id, "c1765000000123");
    EXPECT_EQ(data.calendars[1].id, "c1765000000124");
    EXPECT_EQ(data.calendars[2].id, "c1765000000125");
}

TEST(AppendCalendar, LimitBeforeDuplicate) {
    Data data;
    for (int i = 0; i < 5; ++i) {
        auto c = new_calendar("https://cal.example/" + std::to_string(i), std::nullopt, 10, i);
        ASSERT_TRUE(append_calendar(data, *c).ok());
    }
    // Normalized, this is the link of the first calendar. With five stored, both refusals apply,
    // and the sentence about the limit wins.
    auto duplicate_of_first = new_calendar("webcal://cal.example/0", std::nullopt, 10, 9);
    auto r = append_calendar(data, *duplicate_of_first);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "You can connect up to 5 calendars.");

    // Drops the last calendar and keeps the first, so there is room again and the duplicate check
    // gives the answer.
    data.calendars.pop_back();
    r = append_calendar(data, *duplicate_of_first);  // a webcal link and its https form are the same link
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "That calendar is already connected.");
    EXPECT_EQ(data.calendars.size(), 4u);
}

// Starts each test with calendar c1 at a lead time of 10 minutes and one reminder of the user's
// own, which no sync, update or removal may touch.
class Merge : public ::testing::Test {
protected:
    void SetUp() override {
        berlin = find_zone("Europe/Berlin");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use berlin
        // without checking it.
        ASSERT_NE(berlin, nullptr);
        Calendar c = *new_calendar("https://cal.example/a.ics", std::nullopt, 10, 1);
        c.id = "c1";
        data.calendars.push_back(c);
        Reminder own;
        own.id = "mine";
        own.title = "Water";
        own.schedule = Daily{"09:00", {}};
        data.reminders.push_back(own);
    }
    // The pointer leads into data.reminders and may not outlive the next change to that list, so
    // the tests look a reminder up again after each sync.
    const Reminder* find(const std::string& id) const {
        for (const auto& r : data.reminders)
            if (r.id == id) return &r;
        return nullptr;
    }
    size_t meeting_count() const {
        size_t n = 0;
        // An unset source compares unequal to "c1", so the user's own reminder adds 0.
        for (const auto& r : data.reminders) n += r.source == std::optional<std::string>("c1");
        return n;
    }
    Data data;
    const Zone* berlin = nullptr;
};

TEST_F(Merge, MakesRemindersForMeetingsAhead) {
    const int64_t now = utc(2025, 1, 6, 7, 0);           // 08:00 in Berlin
    const Meeting ten{"m10", "Planning", utc(2025, 1, 6, 9, 0)};  // 10:00 in Berlin
    // Three minutes ahead with a lead time of ten: the due time would be now - 420 and is raised
    // to now.
    const Meeting soon{"soon", "Soon", now + 180};
    const Meeting begun{"begun", "Begun", now - 240};
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{begun, soon, ten}, now, berlin));

    EXPECT_EQ(data.calendars[0].meetings, 3u) << "meetings that began count too";
    EXPECT_EQ(data.calendars[0].last_sync, now);
    EXPECT_EQ(meeting_count(), 2u) << "a meeting that has begun gets no reminder";
    const Reminder* r = find(meeting_reminder_id("c1", ten));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->title, "Planning");
    EXPECT_EQ(r->kind, "meeting");
    EXPECT_EQ(r->next_due, ten.start - 600);
    // The schedule holds local time: 09:00 UTC is 10:00 in Berlin in January, less 10 minutes is
    // 09:50. It has to name the same moment as next_due.
    EXPECT_EQ(std::get<Once>(r->schedule), (Once{"2025-01-06", "09:50"}));
    EXPECT_TRUE(r->enabled);
    EXPECT_EQ(r->character, "");
    EXPECT_EQ(r->source, "c1");
    EXPECT_EQ(r->event_start, ten.start);
    const Reminder* s = find(meeting_reminder_id("c1", soon));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->next_due, now) << "a meeting 3 minutes ahead is due at once";
    EXPECT_EQ(std::get<Once>(s->schedule), (Once{"2025-01-06", "08:00"}));
    EXPECT_NE(find("mine"), nullptr);
}

TEST_F(Merge, FollowsAMeetingThroughLaterSyncs) {
    const int64_t now = utc(2025, 1, 6, 7, 0);
    const Meeting m{"m", "Design review", utc(2025, 1, 6, 12, 0)};
    const std::string id = meeting_reminder_id("c1", m);
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m}, now, berlin));

    // Title changed in the calendar: only the title follows.
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{{"m", "Design review (v2)", m.start}}, now + 60, berlin));
    // The id is the one computed from the old title, so finding it shows the reminder was updated
    // in place.
    ASSERT_NE(find(id), nullptr);
    EXPECT_EQ(find(id)->title, "Design review (v2)");
    EXPECT_EQ(find(id)->next_due, m.start - 600);

    // Answered with done: it stays switched off through later syncs.
    for (auto& r : data.reminders)
        if (r.id == id) r.enabled = false;
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m}, now + 120, berlin));
    ASSERT_NE(find(id), nullptr);
    EXPECT_FALSE(find(id)->enabled);
    // One reminder, switched off: the sync neither dropped it nor made a second one beside it.
    EXPECT_EQ(meeting_count(), 1u);

    // The meeting has begun: removed at the first sync after, whatever its state.
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m}, m.start + 1, berlin));
    EXPECT_EQ(find(id), nullptr);
    EXPECT_EQ(data.calendars[0].meetings, 1u);

    // A moved meeting replaces its reminder; one that leaves the feed loses it.
    const Meeting later{"m2", "Retro", utc(2025, 1, 7, 12, 0)};
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{later}, now, berlin));
    // An hour later means another hash, so the old reminder goes as one no longer in the feed and
    // a new one is made from the new start.
    const Meeting moved{"m2", "Retro", later.start + 3600};
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{moved}, now, berlin));
    EXPECT_EQ(find(meeting_reminder_id("c1", later)), nullptr);
    ASSERT_NE(find(meeting_reminder_id("c1", moved)), nullptr);
    EXPECT_EQ(find(meeting_reminder_id("c1", moved))->next_due, moved.start - 600);
    // An empty feed that was read well removes the reminders; a failed read, tested further down,
    // keeps them.
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{}, now, berlin));
    EXPECT_EQ(meeting_count(), 0u);
    EXPECT_NE(find("mine"), nullptr);
}

TEST_F(Merge, JoinLinkFollowsTheFeed) {
    const int64_t now = utc(2025, 1, 6, 7, 0);
    Meeting m{"m", "Design review", utc(2025, 1, 6, 12, 0), "https://zoom.us/j/1"};
    const std::string id = meeting_reminder_id("c1", m);
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m}, now, berlin));
    ASSERT_NE(find(id), nullptr);
    EXPECT_EQ(find(id)->join_url, "https://zoom.us/j/1");

    for (auto& r : data.reminders)
        if (r.id == id) r.enabled = false;  // answered
    // The link is not part of the id, so this sync reaches the answered reminder and changes its
    // link without switching it on again.
    m.join_url = "https://meet.google.com/new";
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m}, now + 60, berlin));
    EXPECT_EQ(find(id)->join_url, "https://meet.google.com/new");
    EXPECT_FALSE(find(id)->enabled);

    m.join_url.reset();
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m}, now + 120, berlin));
    EXPECT_EQ(find(id)->join_url, std::nullopt) << "a link taken out of the feed goes";
}

TEST_F(Merge, FailuresAndSwitchedOffCalendars) {
    const int64_t now = utc(2025, 1, 6, 7, 0);
    const Meeting m{"m", "Design review", utc(2025, 1, 6, 12, 0)};
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m}, now, berlin));

    // A failure records its sentence and keeps everything else.
    ASSERT_TRUE(apply_sync_outcome(data, "c1", Result<std::vector<Meeting>>(Error{"Broken."}), now + 1800, berlin));
    EXPECT_EQ(data.calendars[0].last_error, "Broken.");
    // last_sync stays at the last sync that worked, not at now + 1800. The next good sync clears
    // the error.
    EXPECT_EQ(data.calendars[0].last_sync, now);
    EXPECT_EQ(meeting_count(), 1u);
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m}, now + 3600, berlin));
    EXPECT_FALSE(data.calendars[0].last_error);

    // Lead time 10 -> 15: pending reminders go, answered ones stay, the next sync makes them 15 min ahead.
    const Meeting answered{"a", "Answered", utc(2025, 1, 6, 13, 0)};
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m, answered}, now, berlin));
    for (auto& r : data.reminders)
        if (r.id == meeting_reminder_id("c1", answered)) r.enabled = false;
    // Pending reminders were timed with the old lead and must be made again. Answered ones have to
    // stay, because the next sync would otherwise make them new and switched on.
    ASSERT_TRUE(update_calendar_record(data, "c1", "", 15, true).ok());
    EXPECT_EQ(data.calendars[0].name, "Calendar") << "an empty name keeps the old one";
    EXPECT_EQ(find(meeting_reminder_id("c1", m)), nullptr);
    ASSERT_NE(find(meeting_reminder_id("c1", answered)), nullptr);
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m, answered}, now, berlin));
    // 15 minutes are 900 seconds. The reminder was missing after the update, so this sync built it
    // with the new lead time.
    EXPECT_EQ(find(meeting_reminder_id("c1", m))->next_due, m.start - 900);
    EXPECT_FALSE(find(meeting_reminder_id("c1", answered))->enabled);

    // Switched off: every meeting reminder goes at once, and a sync under way records nothing.
    ASSERT_TRUE(update_calendar_record(data, "c1", "Work", 15, false).ok());
    EXPECT_EQ(data.calendars[0].name, "Work");
    // Switching off takes the answered reminders too, unlike a change of lead time.
    EXPECT_EQ(meeting_count(), 0u);
    // A copy of everything, so that the two refused syncs are shown to leave no trace, not even a
    // sync time or an error.
    const Data before = data;
    EXPECT_FALSE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m}, now, berlin));
    EXPECT_FALSE(apply_sync_outcome(data, "gone", std::vector<Meeting>{m}, now, berlin));
    EXPECT_EQ(data, before);

    auto missing = update_calendar_record(data, "gone", "x", 10, true);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "That calendar isn't connected any more.");

    ASSERT_TRUE(update_calendar_record(data, "c1", "Work", 15, true).ok());
    ASSERT_TRUE(apply_sync_outcome(data, "c1", std::vector<Meeting>{m}, now, berlin));
    remove_calendar_record(data, "c1");
    EXPECT_TRUE(data.calendars.empty());
    EXPECT_EQ(meeting_count(), 0u);
    EXPECT_NE(find("mine"), nullptr);
}

TEST_F(Merge, AFloodKeepsTheEarliestMeetings) {
    const int64_t now = utc(2025, 1, 6, 7, 0);
    std::vector<Meeting> flood;  // sorted by start, as the reader lists them
    flood.push_back({"begun", "Begun", now - 60});
    // One second apart from now + 60 on, far more than the cap. Index 0 has begun and gets no
    // reminder, so the kept ones are flood[1] up to flood[kMaxMeetingReminders].
    for (int i = 0; i < 3000; ++i) flood.push_back({"m" + std::to_string(i), "Flood", now + 60 + i});
    ASSERT_TRUE(apply_sync_outcome(data, "c1", flood, now, berlin));
    EXPECT_EQ(meeting_count(), kMaxMeetingReminders);
    EXPECT_EQ(data.calendars[0].meetings, 3001u) << "the count is of every meeting read";
    EXPECT_NE(find(meeting_reminder_id("c1", flood[1])), nullptr);
    EXPECT_NE(find(meeting_reminder_id("c1", flood[kMaxMeetingReminders])), nullptr);
    EXPECT_EQ(find(meeting_reminder_id("c1", flood[kMaxMeetingReminders + 1])), nullptr);

    // An answered one among them stays answered; the later syncs keep the same set.
    const std::string answered = meeting_reminder_id("c1", flood[5]);
    for (auto& r : data.reminders)
        if (r.id == answered) r.enabled = false;
    // Ten seconds later none of the meetings ahead has begun, so the cap falls on the same ones
    // again.
    ASSERT_TRUE(apply_sync_outcome(data, "c1", flood, now + 10, berlin));
    EXPECT_EQ(meeting_count(), kMaxMeetingReminders);
    EXPECT_FALSE(find(answered)->enabled);
}

TEST_F(Merge, PreparedWithAnOldLeadTimeChangesNothing) {
    const int64_t now = utc(2025, 1, 6, 7, 0);
    const Meeting m{"m", "Review", utc(2025, 1, 6, 9, 0)};
    // prepare_sync gets no Data, just the calendar id and the lead time it should use, so the user
    // can change the lead time before the result is applied. The apply step compares the two, here
    // 10 against 15, and writes nothing when they differ; the caller has to prepare again.
    PreparedSync prepared = prepare_sync("c1", 10, std::vector<Meeting>{m}, now, berlin);
    ASSERT_TRUE(update_calendar_record(data, "c1", "", 15, true).ok());
    const Data before = data;
    EXPECT_EQ(apply_prepared_sync(data, "c1", prepared, now), SyncApplied::lead_changed);
    EXPECT_EQ(data, before);
    EXPECT_EQ(apply_prepared_sync(data, "c1", prepare_sync("c1", 15, std::vector<Meeting>{m}, now, berlin), now),
              SyncApplied::done);
    EXPECT_EQ(find(meeting_reminder_id("c1", m))->next_due, m.start - 900);
}

}  // namespace
}  // namespace wendo
