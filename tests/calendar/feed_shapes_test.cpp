// Feed shapes as services publish them, each read by us, by libical (the
// peer of the differential test) and by python3-recurring-ical-events
// (icalendar and dateutil, run as a subprocess on the same file). Where a
// reference reads a shape differently, the row says which, and why RFC 5545
// sides with us; the test then checks that it still does differ, so that a
// note never outlives its reason.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "../../bench/ical_peer.h"
#include "calendar/recurrence.h"
#include "calendar_fixtures.h"

namespace wendo {
namespace {

using test::utc;
using Listing = std::set<std::tuple<std::string, int64_t, std::string>>;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The second reference's meetings; false when it could not read the file.
bool python_reference(const std::string& path, int64_t from, int64_t to, Listing& out, std::string& said) {
    const std::string command = std::string("'") + WENDO_PYTHON3 + "' '" + WENDO_FEED_REFERENCE + "' '" + path + "' " +
                                std::to_string(from) + " " + std::to_string(to) + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    char buffer[4096];
    std::string text;
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
    const int status = pclose(p);
    said = text;
    if (status != 0) return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) return false;
        out.insert({line.substr(0, a), std::stoll(line.substr(a + 1, b - a - 1)), line.substr(b + 1)});
    }
    return true;
}

struct Row {
    const char* file;
    int64_t from;
    int64_t to;
    size_t meetings;                  // ours, counted by hand from the file
    const char* libical = nullptr;    // why libical differs, when it does
    const char* python = nullptr;     // why the second reference differs, when it does
    bool python_fails = false;        // it cannot read the file at all
};

TEST(FeedShapes, AgainstBothReferences) {
    const int64_t week = 8 * 86400;
    const Row rows[] = {
        // RFC 5545 section 3.6.5, the America/New_York VTIMEZONE with its
        // history (as Apple's Calendar and Evolution export it): only the
        // rules in force decide, so late October is still daylight time.
        {"rfc5545-new-york-history.ics", utc(2025, 10, 27), utc(2025, 10, 27) + week, 6},
        // Microsoft's [MS-OXCICAL] section 2.1.3.2.2: Outlook writes "the last
        // weekday" and "the first of Tuesday to Thursday" with BYSETPOS, its
        // zones by Windows id, quoted or not.
        {"outlook-last-weekday.ics", utc(2025, 3, 25), utc(2025, 4, 2), 2},
        // Exchange feeds that name Windows zones without a VTIMEZONE.
        {"outlook-windows-zone-undefined.ics", utc(2025, 3, 24), utc(2025, 3, 24) + week, 4,
         "libical finds no zone called Pacific Standard Time and reads the time as UTC; RFC 5545 section 3.2.19 "
         "has every TZID name a zone, and CLDR's mapping (which the second reference uses too) names this one"},
        // RFC 5545 section 3.8.5.3's examples, which name their zone without
        // a VTIMEZONE, as many services' invitations do.
        {"rfc5545-examples-named-zone.ics", utc(1997, 9, 25), utc(1997, 9, 25) + week, 6},
        // Mozilla's old exports prefix zone names with "/mozilla.org/<version>/";
        // RFC 5545 section 3.2.19 reserves the leading solidus for such
        // globally unique ids, whose last part is the zone database name.
        {"mozilla-prefixed-zone.ics", utc(2025, 3, 24), utc(2025, 3, 24) + week, 3,
         "libical does not know the mozilla.org prefix and reads the time as UTC",
         "icalendar does not know the mozilla.org prefix and reads the time as floating"},
        // RFC 5545 section 3.8.5.2's RDATE forms: one a line, in a list,
        // with TZID; an EXDATE removes one of them; dates alone are all-day.
        {"rfc5545-rdate.ics", utc(1997, 7, 10), utc(1997, 7, 18), 3, nullptr,
         "dateutil turns the all-day RDATE dates into meetings at midnight; RFC 5545 section 3.8.5.2 keeps "
         "VALUE=DATE a date, and all-day events are not meetings"},
        // RDATE periods (RFC 5545 section 3.8.5.2): each starts a meeting.
        {"rfc5545-rdate-period.ics", utc(1997, 7, 1), utc(1997, 7, 1) + 2 * week, 3, nullptr,
         "dateutil cannot sort a PERIOD beside date-times", true},
        // RFC 5545 section 3.8.4.4: RANGE=THISANDFUTURE moves this and every
        // later occurrence; neither reference applies the range.
        {"rfc5545-this-and-future.ics", utc(1996, 1, 18), utc(1996, 1, 18) + week, 8,
         "the peer, like libical's own expansion, treats RANGE=THISANDFUTURE as a single override",
         "recurring-ical-events 2.0 treats RANGE=THISANDFUTURE as a single override"},
        // Google Calendar's published feed: a weekly series with an EXDATE,
        // a moved and a cancelled occurrence, and an all-day event.
        {"google-weekly-exceptions.ics", utc(2025, 3, 24), utc(2025, 3, 24) + week, 1},
        // RFC 5545 section 3.8.5.3: "The "DTSTART" property value always
        // counts as the first occurrence", also when the rule would not
        // select it; so COUNT=2 from a Tuesday with BYDAY=TH is the Tuesday
        // and one Thursday. Both references count only the dates the rule
        // selects and add the start on top. BYDAY=13MO in a YEARLY rule is
        // the 13th Monday of the year (section 3.3.10).
        {"unsynchronised-start.ics", utc(2025, 3, 24), utc(2025, 4, 5), 4,
         "libical's iterator counts only the dates its rule selects; the start comes on top, as "
         "icalcomponent_foreach_recurrence adds it: one Thursday more than COUNT",
         "dateutil counts only the dates its rule selects; the start comes on top: one Thursday more than COUNT"},
    };
    const Zone* utc_zone = find_zone("UTC");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = std::string(WENDO_FEEDS_DIR) + "/" + row.file;
        const std::string text = read_file(path);
        ASSERT_FALSE(text.empty());
        auto contents = read_calendar_file(text, ReadWindow{row.from, row.to});
        auto everything = read_calendar_file(text);
        ASSERT_TRUE(contents.ok() && everything.ok());
        Listing ours, libical, python;
        const auto found = meetings_in_window(*contents, row.from, row.to, utc_zone);
        EXPECT_EQ(found, meetings_in_window(*everything, row.from, row.to, utc_zone)) << "the windowed read left out a meeting";
        for (const auto& m : found) ours.insert({m.uid, m.start, m.title});
        EXPECT_EQ(ours.size(), row.meetings);

        peer::PeerCalendar* cal = peer::ical_parse(text);
        ASSERT_NE(cal, nullptr);
        for (const auto& m : peer::ical_meetings(cal, row.from, row.to, false)) libical.insert({m.uid, m.start, m.title});
        peer::ical_free(cal);
        if (row.libical) EXPECT_NE(ours, libical) << "libical now agrees; the note is stale: " << row.libical;
        else EXPECT_EQ(ours, libical);

        std::string said;
        const bool read = python_reference(path, row.from, row.to, python, said);
        if (row.python_fails) {
            EXPECT_FALSE(read) << "the second reference now reads it: " << row.python;
            continue;
        }
        ASSERT_TRUE(read) << "python3-recurring-ical-events failed (tools/apt/calendar.txt):\n" << said;
        if (row.python) EXPECT_NE(ours, python) << "the second reference now agrees; the note is stale: " << row.python;
        else EXPECT_EQ(ours, python);
    }
}

}  // namespace
}  // namespace wendo
