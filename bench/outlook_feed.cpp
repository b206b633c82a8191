/*
 * Generates the text of an Outlook-style calendar feed of a requested size, with counts of what it
 * holds. The zone definitions come first, then the recurring series, each followed by its
 * overrides, and single meetings pad the text towards the target size. One generator seeded from
 * the shape is passed by reference through every helper, so an added, removed or reordered draw
 * changes everything written after it. Text of variable length goes through line(), which folds
 * it, while short fixed lines are appended directly and must bring their own CRLF.
 */
#include "outlook_feed.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "calendar/civil.h"

namespace wendo::bench {
namespace {

// A linear congruential generator: the state is the whole of it, so equal seeds give equal
// sequences. Unsigned arithmetic makes the overflow in next() a well-defined wrap at 64 bits.
struct Rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the top 31 bits, because the low bits of such a generator repeat with short
        // periods.
        return static_cast<uint32_t>(s >> 33);
    }
    // Both ends are included: in(28, 72) takes the remainder by 45 and gives 28 to 72. `hi` must
    // not be below `lo`.
    int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
    // chance(35) holds for draws 1 to 35 out of 100. It uses up a draw whatever the outcome.
    bool chance(int percent) { return in(1, 100) <= percent; }
};

// Offsets are minutes east of UTC. The two rules are either both set or both null, and null marks
// a zone without daylight time.
struct WindowsZone {
    const char* name;
    const char* database;  // the zone these offsets stand for
    int standard_minutes;  // offset in winter
    int daylight_minutes;  // equal to standard when the zone keeps one offset
    const char* standard_rule;
    const char* daylight_rule;
};

const WindowsZone kZones[] = {
    {"W. Europe Standard Time", "Europe/Berlin", 60, 120, "BYDAY=-1SU;BYMONTH=10", "BYDAY=-1SU;BYMONTH=3"},
    {"Romance Standard Time", "Europe/Paris", 60, 120, "BYDAY=-1SU;BYMONTH=10", "BYDAY=-1SU;BYMONTH=3"},
    {"GMT Standard Time", "Europe/London", 0, 60, "BYDAY=-1SU;BYMONTH=10", "BYDAY=-1SU;BYMONTH=3"},
    {"Eastern Standard Time", "America/New_York", -300, -240, "BYDAY=1SU;BYMONTH=11", "BYDAY=2SU;BYMONTH=3"},
    {"Pacific Standard Time", "America/Los_Angeles", -480, -420, "BYDAY=1SU;BYMONTH=11", "BYDAY=2SU;BYMONTH=3"},
    {"India Standard Time", "Asia/Kolkata", 330, 330, nullptr, nullptr},
    {"Tokyo Standard Time", "Asia/Tokyo", 540, 540, nullptr, nullptr},
};

// Formats minutes as an iCalendar offset: -300 becomes -0500 and 330 becomes +0530. The sign is
// split off first because division and remainder of a negative number would each carry a minus
// into the digits.
std::string offset(int minutes) {
    char b[16];
    const int a = minutes < 0 ? -minutes : minutes;
    std::snprintf(b, sizeof b, "%c%02d%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
    return b;
}

std::string vtimezone(const WindowsZone& z) {
    std::string s = std::string("BEGIN:VTIMEZONE\r\nTZID:") + z.name + "\r\n";
    // A zone with one offset still gets a STANDARD part, with equal offsets on both sides, since a
    // VTIMEZONE needs at least one part.
    if (!z.standard_rule) {
        s += "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:" + offset(z.standard_minutes) +
             "\r\nTZOFFSETTO:" + offset(z.standard_minutes) + "\r\nEND:STANDARD\r\n";
    } else {
        // Each part describes the change into it, so STANDARD goes from the daylight offset to the
        // standard one: +0200 to +0100 for Berlin. DAYLIGHT below is the reverse.
        s += "BEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:" + offset(z.daylight_minutes) +
             "\r\nTZOFFSETTO:" + offset(z.standard_minutes) + "\r\nRRULE:FREQ=YEARLY;INTERVAL=1;" + z.standard_rule +
             "\r\nEND:STANDARD\r\n";
        s += "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:" + offset(z.standard_minutes) +
             "\r\nTZOFFSETTO:" + offset(z.daylight_minutes) + "\r\nRRULE:FREQ=YEARLY;INTERVAL=1;" + z.daylight_rule +
             "\r\nEND:DAYLIGHT\r\n";
    }
    return s + "END:VTIMEZONE\r\n";
}

std::string two(int v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// Writes the wall time as it stands; `z` only appends the letter and converts nothing, so the
// caller must pass a time already meant as UTC. A time of day of 34200 gives T093000. Seconds are
// written as 00, which suits the whole-minute times used here.
std::string stamp(LocalDateTime t, bool z = false) {
    const CivilDate c = civil_of_day(t.date());
    const int64_t s = t.time_of_day();
    return std::to_string(c.year) + two(c.month) + two(c.day) + "T" + two(static_cast<int>(s / 3600)) +
           two(static_cast<int>(s / 60 % 60)) + "00" + (z ? "Z" : "");
}

// Content lines folded at 75 octets, as publishers write them.
void line(std::string& out, std::string_view text) {
    // Continuation lines carry 74 octets of text because their leading space counts towards the
    // 75. A text of 200 octets is split into 75, 74 and 51, and one of exactly 75 stays whole. The
    // cut goes by bytes, which is harmless for the ASCII written here.
    size_t first = 75;
    while (text.size() > first) {
        out.append(text.substr(0, first));
        out += "\r\n ";
        text.remove_prefix(first);
        first = 74;
    }
    out.append(text);
    out += "\r\n";
}

// words() draws an index from 0 to 15, so its range has to change along with the length of this
// list.
const char* kWords[] = {"budget", "review", "planning", "sync", "design", "customer", "roadmap", "quarterly",
                        "hiring", "retro",  "launch", "status", "weekly", "infra",  "security", "offsite"};
// Indexed by weekday_of, with Monday as 0; values above 4 are the weekend and have no entry.
const char* kDays[] = {"MO", "TU", "WE", "TH", "FR"};

std::string words(Rng& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += kWords[rng.in(0, 15)];
    }
    return s;
}

std::string uid(Rng& rng) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s = "040000008200E00074C5B7101A82E00800000000";
    // With the 40 fixed characters this makes 112, so a UID line has 116 octets and is always
    // folded, which gives a reader's unfolding steady work.
    for (int i = 0; i < 72; ++i) s += hex[rng.in(0, 15)];
    return s;
}

// Appends the properties shared by series, overrides and single meetings. Several depend on
// chance, so events differ in length. The doubled backslashes put the iCalendar escapes \n and \,
// into the text and not a real line break or a bare comma.
void common(std::string& out, Rng& rng, const std::string& dtstamp) {
    if (rng.chance(35))
        line(out, "DESCRIPTION:" + words(rng, rng.in(3, 12)) + "\\n\\nJoin the meeting: https://meet.example.com/j/" +
                      std::to_string(rng.next()) + "\\n" + words(rng, rng.in(1, 4)));
    line(out, "LOCATION:Room " + std::to_string(rng.in(100, 999)) + "\\, Building " + std::to_string(rng.in(1, 9)));
    if (rng.chance(50))
        line(out, "ORGANIZER;CN=Organizer " + std::to_string(rng.in(1, 500)) + ":mailto:organizer" +
                  std::to_string(rng.in(1, 500)) + "@example.com");
    const int attendees = rng.chance(30) ? 1 : 0;
    for (int i = 0; i < attendees; ++i)
        line(out, "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=Person " +
                      std::to_string(rng.in(1, 9999)) + ":mailto:person" + std::to_string(rng.in(1, 9999)) +
                      "@example.com");
    out += "CLASS:PUBLIC\r\nPRIORITY:5\r\nDTSTAMP:" + dtstamp + "\r\nTRANSP:OPAQUE\r\nSTATUS:CONFIRMED\r\nSEQUENCE:" +
           std::to_string(rng.in(0, 4)) + "\r\nX-MICROSOFT-CDO-BUSYSTATUS:BUSY\r\nX-MICROSOFT-CDO-IMPORTANCE:1\r\n"
           "X-MICROSOFT-DISALLOW-COUNTER:FALSE\r\n";
    if (rng.chance(30))
        out += "BEGIN:VALARM\r\nDESCRIPTION:REMINDER\r\nTRIGGER;RELATED=START:-PT15M\r\nACTION:DISPLAY\r\nEND:VALARM\r\n";
}

}  // namespace

Feed make_outlook_feed(const FeedShape& shape) {
    Rng rng{shape.seed};
    Feed feed;
    std::string& out = feed.text;
    out.reserve(shape.target_bytes + 4096);
    out += "BEGIN:VCALENDAR\r\nMETHOD:PUBLISH\r\nPRODID:Microsoft Exchange Server 2010\r\nVERSION:2.0\r\n"
           "X-WR-CALNAME:Calendar\r\n";
    for (const auto& z : kZones) out += vtimezone(z);

    const int64_t today = floor_div(shape.now, 86400);
    // Ten o'clock UTC today, worked out once and used as the DTSTAMP of every event.
    const std::string dtstamp = stamp(at(today, 36000), true);
    const int zone_count = static_cast<int>(sizeof kZones / sizeof kZones[0]);

    for (int i = 0; i < shape.series; ++i) {
        const WindowsZone& z = kZones[rng.in(0, zone_count - 1)];
        // Even indexes give a daily or every-weekday rule and odd ones a weekly rule, so the two
        // kinds stay balanced for any number of series.
        const bool daily = i % 2 == 0;
        // Series began one to eight years ago, on a weekday, at a quarter hour.
        int64_t start_day = today - rng.in(365, 8 * 365);
        while (weekday_of(start_day) > 4) ++start_day;
        // Quarter hours 28 to 72 of the day: 28 * 900 = 25200 is 07:00 and 72 * 900 = 64800 is
        // 18:00.
        const LocalDateTime start = at(start_day, rng.in(28, 72) * 900);
        const std::string id = uid(rng);
        std::string rule;
        if (daily) {
            rule = "FREQ=DAILY;INTERVAL=1";
            if (rng.chance(60)) rule = "FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR;WKST=MO";  // Outlook's "every weekday"
        } else {
            rule = "FREQ=WEEKLY;INTERVAL=" + std::to_string(rng.chance(75) ? 1 : 2) + ";BYDAY=";
            const int n = rng.in(1, 2);
            // The first day is the weekday of the start, so DTSTART fits its own rule. A second
            // lies two places on, wrapping within the working week: a Thursday start (3) adds (3 +
            // 2) % 5 = 0, Monday.
            for (int k = 0; k < n; ++k) rule += std::string(k ? "," : "") + kDays[(weekday_of(start_day) + 2 * k) % 5];
            rule += ";WKST=MO";
        }
        // The end falls up to 400 days before or after today, so some series are already over and
        // others still run.
        if (rng.chance(20)) rule += ";UNTIL=" + stamp(at(today + rng.in(-400, 400), 0), true);

        out += "BEGIN:VEVENT\r\n";
        line(out, "RRULE:" + rule);
        // Outlook lists cancelled dates of a series on one EXDATE line.
        const int exdates = rng.in(0, 12);
        // With no dates the line is left out, since an EXDATE needs a value.
        if (exdates) {
            std::string ex = std::string("EXDATE;TZID=") + z.name + ":";
            for (int k = 0; k < exdates; ++k) {
                // Ranges from 700 days ago to 10 days ahead. The dates are not checked against the
                // rule, so some exclude nothing, and feed.exdates counts dates written and not
                // occurrences removed.
                const int64_t d = today - rng.in(-10, 700);
                ex += (k ? "," : "") + stamp(at(d, start.time_of_day()));
            }
            line(out, ex);
            feed.exdates += exdates;
        }
        line(out, "UID:" + id);
        line(out, "SUMMARY;LANGUAGE=en-US:" + words(rng, rng.in(2, 5)));
        line(out, std::string("DTSTART;TZID=") + z.name + ":" + stamp(start));
        // Ends 30 to 120 minutes after the start, in steps of half an hour.
        line(out, std::string("DTEND;TZID=") + z.name + ":" + stamp({start.wall + 1800 * rng.in(1, 4)}));
        common(out, rng, dtstamp);
        out += "END:VEVENT\r\n";
        ++feed.events;
        ++feed.series;

        // Moved or renamed occurrences, some of them in the coming days.
        const int overrides = rng.chance(40) ? rng.in(1, 3) : 0;
        for (int k = 0; k < overrides; ++k) {
            // From 300 days ago to eight days ahead, then moved off a weekend. The day is not
            // compared with the series rule, so an override may name a date on which the series
            // has no occurrence.
            int64_t d = today - rng.in(-8, 300);
            while (weekday_of(d) > 4) ++d;
            out += "BEGIN:VEVENT\r\n";
            line(out, "UID:" + id);
            // Names the slot being replaced by the series' usual time. The new start below is an
            // hour later and the meeting lasts 30 minutes: a 09:00 slot becomes 10:00 to 10:30.
            line(out, std::string("RECURRENCE-ID;TZID=") + z.name + ":" + stamp(at(d, start.time_of_day())));
            line(out, "SUMMARY;LANGUAGE=en-US:" + words(rng, rng.in(2, 5)) + " (moved)");
            line(out, std::string("DTSTART;TZID=") + z.name + ":" + stamp(at(d, start.time_of_day() + 3600)));
            line(out, std::string("DTEND;TZID=") + z.name + ":" + stamp(at(d, start.time_of_day() + 5400)));
            common(out, rng, dtstamp);
            out += "END:VEVENT\r\n";
            // An override is an event of its own in the text, so it counts in both totals.
            ++feed.events;
            ++feed.overrides;
        }
    }

    // Single meetings fill the rest: mostly past, some ahead.
    const std::string footer = "END:VCALENDAR\r\n";
    // Stops 2048 bytes short because the last event is written whole after the check; an event is
    // shorter than that, so the padding does not push the feed past its target. If the series
    // already fill the space, no single meetings are added.
    while (out.size() + footer.size() < shape.target_bytes - 2048) {
        const WindowsZone& z = kZones[rng.in(0, zone_count - 1)];
        // 85 in 100 lie one day to three years back, the rest between today and 90 days ahead, so
        // most of the text is past meetings that a reader has to parse and then discard.
        const int64_t d = today + (rng.chance(85) ? -rng.in(1, 3 * 365) : rng.in(0, 90));
        const LocalDateTime start = at(d, rng.in(28, 72) * 900);
        out += "BEGIN:VEVENT\r\n";
        line(out, "UID:" + uid(rng));
        line(out, "SUMMARY;LANGUAGE=en-US:" + words(rng, rng.in(2, 6)));
        line(out, std::string("DTSTART;TZID=") + z.name + ":" + stamp(start));
        line(out, std::string("DTEND;TZID=") + z.name + ":" + stamp({start.wall + 1800}));
        common(out, rng, dtstamp);
        out += "END:VEVENT\r\n";
        ++feed.events;
    }
    out += footer;
    return feed;
}

}  // namespace wendo::bench
