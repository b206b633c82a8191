// Online-meeting links read from real-looking events: which property wins,
// which hosts count, and what is never taken.
#include "calendar/meeting_link.h"

#include <gtest/gtest.h>

#include "calendar/ics_reader.h"
#include "calendar/recurrence.h"

namespace wendo {
namespace {

// Wraps property lines in a calendar with one event. The lines go in directly before END:VEVENT,
// so props must be empty or end with its own CRLF.
std::string event(const std::string& props) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:u1\r\nSUMMARY:Sync\r\n"
           "DTSTART:20250106T090000Z\r\n" + props + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Gives the join link of the single event. EXPECT_TRUE records a failed read but does not leave
// the function, so ok() is tested again before the contents are touched.
std::optional<std::string> link_of(const std::string& props) {
    auto contents = read_calendar_file(event(props));
    EXPECT_TRUE(contents.ok());
    if (!contents.ok() || contents->events.size() != 1) return std::nullopt;
    return contents->events[0].join_url;
}

TEST(MeetingLink, ReadFromEvents) {
    const std::string teams =
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_NjQ%40thread.v2/0?context=%7b%22Tid%22%3a%221%22%7d";
    // The part before the run of a's is 24 bytes, so the link has 2072 and lies over the 2048-byte
    // limit that AcceptableLinks checks.
    const std::string long_zoom = "https://zoom.us/j/1?pwd=" + std::string(2048, 'a');
    struct Row {
        const char* name;
        std::string props;
        std::optional<std::string> link;
    };
    // The sources differ in how they are read. In a location or description the link is searched
    // for in running text, so it ends at a space or ">" and loses a closing full stop; a
    // conference property must be a link as a whole, so "a b" is refused and not cut to "a".
    // CONFERENCE takes an https link of an unlisted host, while URL needs a known meeting host. A
    // host matches by itself or after a dot: us02web.zoom.us counts, evilzoom.us does not.
    const Row rows[] = {
        {"Teams property", "X-MICROSOFT-SKYPETEAMSMEETINGURL:" + teams + "\r\n", teams},
        {"Teams link in angle brackets in the description",
         "DESCRIPTION:Join on your computer\\nClick here to join the meeting<" + teams + ">\\n\r\n", teams},
        {"Zoom with a password query in the location",
         "LOCATION:https://us02web.zoom.us/j/85512345678?pwd=aBcD1234eFgH.1\r\n",
         "https://us02web.zoom.us/j/85512345678?pwd=aBcD1234eFgH.1"},
        {"Google Meet property", "X-GOOGLE-CONFERENCE:https://meet.google.com/abc-defg-hij\r\n",
         "https://meet.google.com/abc-defg-hij"},
        {"CONFERENCE: the first https one, not the phone number",
         "CONFERENCE;VALUE=URI;FEATURE=PHONE:tel:+1-555-0100\r\n"
         "CONFERENCE;VALUE=URI;FEATURE=VIDEO;LABEL=Video:https://video.example.org/room/42\r\n",
         "https://video.example.org/room/42"},
        {"link in a folded description",
         "DESCRIPTION:Agenda first\\, then join: https://meet.goog\r\n le.com/xyz-abcd-efg (video)\r\n",
         "https://meet.google.com/xyz-abcd-efg"},
        {"order: Teams property before a Zoom description",
         "DESCRIPTION:https://zoom.us/j/1\r\nX-MICROSOFT-SKYPETEAMSMEETINGURL:" + teams + "\r\n", teams},
        {"order: location before description",
         "DESCRIPTION:https://zoom.us/j/2\r\nLOCATION:Room 1\\, https://meet.jit.si/standup\r\n",
         "https://meet.jit.si/standup"},
        {"URL property of a known host", "URL:https://acme.webex.com/meet/pat\r\n", "https://acme.webex.com/meet/pat"},
        {"URL property of another host", "URL:https://intranet.example.com/events/12\r\n", std::nullopt},
        {"sentence punctuation after a link", "LOCATION:Join at https://whereby.com/team.\r\n",
         "https://whereby.com/team"},
        {"upper-case scheme and host", "LOCATION:HTTPS://ZOOM.US/j/3\r\n", "HTTPS://ZOOM.US/j/3"},
        {"http link", "LOCATION:http://zoom.us/j/4\r\nX-GOOGLE-CONFERENCE:http://meet.google.com/a\r\n", std::nullopt},
        {"look-alike host", "LOCATION:https://zoom.us.example.com/j/5\r\n", std::nullopt},
        {"look-alike without a dot", "LOCATION:https://evilzoom.us/j/5\r\n", std::nullopt},
        {"javascript URL", "X-GOOGLE-CONFERENCE:javascript:alert(1)\r\nURL:javascript:alert(1)\r\n", std::nullopt},
        {"credentials", "X-GOOGLE-CONFERENCE:https://user:pw@meet.google.com/a\r\n"
                        "LOCATION:https://zoom.us@evil.example/j/6\r\n", std::nullopt},
        {"very long", "X-MICROSOFT-SKYPETEAMSMEETINGURL:" + long_zoom + "\r\nLOCATION:" + long_zoom + "\r\n", std::nullopt},
        {"spaces inside a property link", "X-GOOGLE-CONFERENCE:https://meet.google.com/a b\r\n", std::nullopt},
        {"a later good source still counts", "X-GOOGLE-CONFERENCE:http://meet.google.com/a\r\n"
                                             "DESCRIPTION:https://meet.google.com/b\r\n", "https://meet.google.com/b"},
        {"alarm text is not the event's", "BEGIN:VALARM\r\nDESCRIPTION:https://zoom.us/j/7\r\nEND:VALARM\r\n", std::nullopt},
        {"none", "LOCATION:Room 4\r\n", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both sides are optionals, so a row that expects no link fails if some link is found,
        // whatever it is.
        EXPECT_EQ(link_of(row.props), row.link);
    }
}

TEST(MeetingLink, AcceptableLinks) {
    EXPECT_TRUE(acceptable_join_url("https://zoom.us:443/j/1"));
    EXPECT_FALSE(acceptable_join_url("https://zoom.us:44x/j/1"));
    EXPECT_FALSE(acceptable_join_url("https://[::1]/j/1"));
    EXPECT_FALSE(acceptable_join_url("https:///j/1"));
    EXPECT_FALSE(acceptable_join_url("https://zoom.us/j/\x01"));
    // The two escaped bytes are an o with diaeresis in UTF-8. The second escape stops before the m
    // because m is not a hex digit; a letter from a to f there would be read as part of it.
    EXPECT_FALSE(acceptable_join_url("https://zo\xc3\xb6m.us/j/1"));
    EXPECT_TRUE(acceptable_join_url("https://zoom.us/" + std::string(2048 - 16, 'a')));
    EXPECT_FALSE(acceptable_join_url("https://zoom.us/" + std::string(2048 - 15, 'a')));
}

// A moved or renamed occurrence brings its own link.
TEST(MeetingLink, OverridesCarryTheirOwn) {
    // Three daily meetings from 6 January at 09:00 UTC. The second record shares the uid and names
    // the occurrence of the 7th, which it moves to 10:00 with a title and link of its own.
    const std::string text =
        "BEGIN:VCALENDAR\r\n"
        "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:Standup\r\nDTSTART:20250106T090000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
        "X-GOOGLE-CONFERENCE:https://meet.google.com/series\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:Standup (moved)\r\nRECURRENCE-ID:20250107T090000Z\r\n"
        "DTSTART:20250107T100000Z\r\nLOCATION:https://zoom.us/j/9\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    auto contents = read_calendar_file(text);
    ASSERT_TRUE(contents.ok());
    // 1736121600 is midnight UTC at the start of 6 January 2025, so jan6 is the first meeting's
    // start. A window from one day before it to five days after holds all three.
    const int64_t day = 86400, jan6 = 1736121600 + 9 * 3600;
    auto meetings = meetings_in_window(*contents, jan6 - day, jan6 + 5 * day, find_zone("UTC"));
    // The checks below index by start order, so the count must be right before they run.
    ASSERT_EQ(meetings.size(), 3u);
    EXPECT_EQ(meetings[0].join_url, "https://meet.google.com/series");
    EXPECT_EQ(meetings[1].title, "Standup (moved)");
    EXPECT_EQ(meetings[1].join_url, "https://zoom.us/j/9");
    EXPECT_EQ(meetings[2].join_url, "https://meet.google.com/series");
}

}  // namespace
}  // namespace wendo
