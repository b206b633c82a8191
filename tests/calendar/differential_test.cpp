// Differential test: meetings_in_window against libical over a corpus of
// generated calendars whose rules stay inside what we read (FREQ DAILY,
// WEEKLY, MONTHLY, YEARLY with INTERVAL, COUNT, UNTIL, BYDAY, BYMONTHDAY,
// BYMONTH, BYSETPOS, WKST; zones from VTIMEZONE, some with past rules ended
// by UNTIL; RDATE lists; EXDATE; overrides; cancellations). What we leave out
// on purpose, all-day and cancelled events, the peer leaves out as well; any
// other difference fails the test, unless it is a named fault of libical's,
// counted below.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "../../bench/ical_peer.h"
#include "calendar/recurrence.h"
#include "calendar/zone_convert.h"
#include "calendar_fixtures.h"

namespace wendo {
namespace {

using test::utc;

// A linear congruential generator modulo 2^64, so a seed gives the same sequence of draws whatever
// the standard library. Each draw moves the state on, so a draw added or removed in the corpus
// shifts the choices made after it.
struct Rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 31 bits are used because the low bits of such a generator repeat with short
        // periods.
        return static_cast<uint32_t>(s >> 33);
    }
    // Both ends are included: in(0, 6) has seven possible results. lo must not exceed hi, or the
    // modulus becomes zero or wraps round.
    int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
    bool chance(int percent) { return in(1, 100) <= percent; }
};

// The KEY=VALUE pieces of a rule as written.
template <class F>
void for_each_piece_of(const std::string& rule, F&& f) {
    size_t from = 0;
    // The test is <= so that an empty rule or one ending in ';' takes one last pass with an empty
    // piece, which has no '=' and is skipped. "FREQ=DAILY;COUNT=3" calls f with FREQ and DAILY,
    // then with COUNT and 3.
    while (from <= rule.size()) {
        size_t cut = rule.find(';', from);
        const std::string piece = rule.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
        const size_t eq = piece.find('=');
        if (eq != std::string::npos) f(piece.substr(0, eq), piece.substr(eq + 1));
        if (cut == std::string::npos) break;
        from = cut + 1;
    }
}

// Indexed by the numbers 0 to 6 drawn for weekdays and WKST, Monday first.
const char* kCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// Daylight time runs from the second Sunday in March to the first Sunday in November, between
// -0500 and -0400. The rules start in 1601 and have no end, so they cover the whole corpus.
const std::string kEastern =
    "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard Time\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
    "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=11\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
    "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// Every generated calendar carries all these zones, whichever its events use. kEastern must stay
// defined above this line, as the two are initialised in order.
const std::string kCorpusZones = test::kCentralEurope + kEastern + test::kAppleNewYork;

std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// The flag z only appends the letter; nothing is converted, so a caller passing true must already
// hold a UTC time. A time of day of 34200 seconds gives 09, 30 and 00, written "T093000".
std::string stamp(LocalDateTime t, bool z) {
    const CivilDate c = civil_of_day(t.date());
    const int64_t s = t.time_of_day();
    return std::to_string(c.year) + two(c.month) + two(c.day) + "T" + two(static_cast<int>(s / 3600)) +
           two(static_cast<int>(s / 60 % 60)) + two(static_cast<int>(s % 60)) + (z ? "Z" : "");
}

std::string weekdays(Rng& rng, bool ordinals) {
    std::string out;
    const int n = rng.in(1, 3);
    std::set<int> used;
    for (int i = 0; i < n; ++i) {
        const int wd = rng.in(0, 6);
        // A weekday drawn twice is skipped, so fewer than n may come out, but the first always
        // goes in and the list is never empty. With ordinals it reads like "2TU,-1FR", in the
        // order drawn.
        if (!used.insert(wd).second) continue;
        if (!out.empty()) out += ",";
        if (ordinals) {
            const int ords[] = {1, 2, 3, 4, -1, -2};
            out += std::to_string(ords[rng.in(0, 5)]);
        }
        out += kCodes[wd];
    }
    return out;
}

std::string months(Rng& rng, int must) {
    // The month in must is always listed, so a BYMONTH made here can't rule out the window's own
    // month. The set removes a second draw of the same month.
    std::set<int> ms{must};
    if (rng.chance(50)) ms.insert(rng.in(1, 12));
    std::vector<int> order(ms.begin(), ms.end());
    if (rng.chance(50)) std::reverse(order.begin(), order.end());  // written order must not matter
    std::string out;
    for (int m : order) out += (out.empty() ? "" : ",") + std::to_string(m);
    return out;
}

std::string month_days(Rng& rng) {
    std::string out;
    const int n = rng.in(1, 3);
    for (int i = 0; i < n; ++i) {
        // Positive days stop at 28 and negative ones at -3, so each names a day that exists in
        // every month. Repeats such as "5,5" can occur.
        const int v = rng.chance(25) ? -rng.in(1, 3) : rng.in(1, 28);
        out += (out.empty() ? "" : ",") + std::to_string(v);
    }
    return out;
}

std::string set_positions(Rng& rng) {
    const int choices[] = {1, 2, 3, -1, -2};
    std::string out = std::to_string(choices[rng.in(0, 4)]);
    if (rng.chance(30)) out += "," + std::to_string(choices[rng.in(0, 4)]);
    return out;
}

// The tzid has to be one that kCorpusZones defines and that local_of knows how to map.
struct Zone3 {
    const char* tzid;  // null: written in UTC
};

struct Generated {
    std::string text;
    int64_t window_start;
    int64_t window_end;
};

class Corpus {
public:
    explicit Corpus(uint64_t seed) : rng_{seed} {}

    // Makes one calendar of one to four series and up to two single events. The window goes into g
    // first, because series_event reads it to place its starts, ends and exceptions. The index
    // picks only the window; the rest comes from the generator's state, so a calendar depends on
    // those made before it.
    Generated make(int index) {
        // Four of these windows contain a change of clocks: Europe's on 30 March and 26 October
        // 2025, New York's on 2 November and 9 March 2025. The January one has none, and the last
        // contains 29 February 2024.
        const int64_t windows[] = {utc(2025, 3, 24, 7),  utc(2025, 10, 20, 6), utc(2025, 11, 1, 12),
                                   utc(2025, 3, 5, 12), utc(2026, 1, 12, 9),   utc(2024, 2, 26, 8)};
        Generated g;
        g.window_start = windows[index % 6];
        // 691200 seconds are eight days.
        g.window_end = g.window_start + 691200;
        // The month three days into the window stands for the whole of it, even where the window
        // runs on into the next: from 26 February 2024 this is 29 February, so month 2.
        const int window_month = civil_of_day(floor_div(g.window_start, 86400) + 3).month;
        std::string body;
        const int series = rng_.in(1, 4);
        for (int i = 0; i < series; ++i) body += series_event(g, window_month, "s" + std::to_string(i));
        const int singles = rng_.in(0, 2);
        for (int i = 0; i < singles; ++i) {
            // Quarter hours from 07:00 to 20:00 local time. Day 8 is the one the window ends in,
            // so some of these fall just outside.
            const LocalDateTime at_ = at(floor_div(g.window_start, 86400) + rng_.in(0, 8), rng_.in(28, 80) * 900);
            body += test::vevent("one" + std::to_string(i), "DTSTART;TZID=W. Europe Standard Time:" + stamp(at_, false) +
                                                                 "\r\nSUMMARY:Single" + std::to_string(i) + "\r\n" +
                                                                 (rng_.chance(25) ? "STATUS:CANCELLED\r\n" : ""));
        }
        g.text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Wendo//Corpus//EN\r\n" + kCorpusZones + body + "END:VCALENDAR\r\n";
        return g;
    }

private:
    std::string rule_text(int window_month) {
        const char* freqs[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
        const int f = rng_.in(0, 3);
        std::string r = std::string("FREQ=") + freqs[f];
        // YEARLY stops at an interval of 2 where the others go to 3.
        if (rng_.chance(40)) r += ";INTERVAL=" + std::to_string(rng_.in(1, f == 3 ? 2 : 3));
        switch (f) {
            case 0:
                if (rng_.chance(50)) r += ";BYDAY=" + weekdays(rng_, false);
                if (rng_.chance(15)) r += ";BYMONTH=" + months(rng_, window_month);
                break;
            case 1:
                if (rng_.chance(70)) r += ";BYDAY=" + weekdays(rng_, false);
                if (rng_.chance(40)) r += std::string(";WKST=") + kCodes[rng_.in(0, 6)];
                if (rng_.chance(10)) r += ";BYMONTH=" + months(rng_, window_month);
                break;
            case 2:
                switch (rng_.in(0, 5)) {
                    // A bare MONTHLY rule takes its day of the month from DTSTART, so a start on
                    // the 31st has no occurrence in shorter months.
                    case 0: break;
                    case 1: r += ";BYMONTHDAY=" + month_days(rng_); break;
                    case 2: r += ";BYDAY=" + weekdays(rng_, true); break;
                    case 3: r += ";BYDAY=" + weekdays(rng_, false); break;
                    // With both parts present a date has to satisfy the two at once, as in Friday
                    // the 13th.
                    case 4: r += ";BYDAY=" + weekdays(rng_, false) + ";BYMONTHDAY=" + month_days(rng_); break;
                    // BYSETPOS picks from the month's whole set of matching days: BYDAY=MO,TU with
                    // BYSETPOS=-1 is the last Monday or Tuesday, whichever is later.
                    case 5: r += ";BYDAY=" + weekdays(rng_, false) + ";BYSETPOS=" + set_positions(rng_); break;
                }
                if (rng_.chance(15)) r += ";BYMONTH=" + months(rng_, window_month);
                break;
            case 3:
                switch (rng_.in(0, 5)) {
                    case 0: break;
                    case 1: r += ";BYMONTH=" + months(rng_, window_month) + ";BYMONTHDAY=" + month_days(rng_); break;
                    // Under BYMONTH the ordinal counts within the month, so 2TU is the second
                    // Tuesday of each month listed, not of the year.
                    case 2: r += ";BYMONTH=" + months(rng_, window_month) + ";BYDAY=" + weekdays(rng_, true); break;
                    case 3: r += ";BYMONTH=" + months(rng_, window_month) + ";BYDAY=" + weekdays(rng_, false); break;
                    case 4: r += ";BYDAY=" + weekdays(rng_, false); break;  // every such weekday of the year
                    case 5:
                        // Here the positions count through the matching days of all the listed
                        // months of a year together, not month by month.
                        r += ";BYMONTH=" + months(rng_, window_month) + ";BYDAY=" + weekdays(rng_, false) +
                             ";BYSETPOS=" + set_positions(rng_);
                        break;
                }
                break;
        }
        return r;
    }

    std::string series_event(const Generated& g, int window_month, const std::string& uid) {
        const Zone3 zones[] = {{"W. Europe Standard Time"}, {"Eastern Standard Time"}, {"America/New_York"}, {nullptr}};
        const Zone3 zone = zones[rng_.in(0, 3)];
        const int64_t window_day = floor_div(g.window_start, 86400);
        // Four in five series start up to six years before the window, which makes the readers
        // count through a long past. The others start on the window's first day or up to seven
        // days later: a draw of 5 gives window_day - (-5).
        const int64_t start_day = window_day - (rng_.chance(80) ? rng_.in(0, 6 * 365) : -rng_.in(0, 7));
        // Starts lie between 07:00 and 19:45 local time, away from the night hours that a change
        // of clocks skips or repeats.
        const LocalDateTime start = at(start_day, rng_.in(28, 79) * 900);
        std::string rule = rule_text(window_month);
        // COUNT and UNTIL are never written together, which RFC 5545 forbids. COUNT goes up to
        // 400, so it may run out before, within or after the window.
        if (rng_.chance(25)) {
            rule += ";COUNT=" + std::to_string(rng_.in(1, 400));
        } else if (rng_.chance(25)) {
            // The end falls from three days before the window's first day to nine days after it,
            // so it often cuts the series off inside the window. It is written in UTC, as a bare
            // date or as a local time without zone, since all three forms have to be read alike by
            // both sides.
            const LocalDateTime until = at(window_day + rng_.in(-3, 9), rng_.in(0, 95) * 900);
            switch (rng_.in(0, 2)) {
                case 0: rule += ";UNTIL=" + stamp(until, true); break;
                case 1: rule += ";UNTIL=" + stamp(until, false).substr(0, 8); break;
                case 2: rule += ";UNTIL=" + stamp(until, false); break;
            }
        }
        const std::string dtstart = zone.tzid ? std::string("DTSTART;TZID=") + zone.tzid + ":" + stamp(start, false)
                                              : "DTSTART:" + stamp(start, true);
        std::string lines = dtstart + "\r\nRRULE:" + rule + "\r\nSUMMARY:Series " + uid + "\r\n";

        // Occurrences in the window, as this reader sees them, to aim EXDATEs and overrides at.
        std::vector<int64_t> hits;
        {
            auto c = read_calendar_file("BEGIN:VCALENDAR\r\n" + kCorpusZones +
                                        test::vevent(uid, lines) + "END:VCALENDAR\r\n");
            // The targets come from the reader being tested, so a change in what it finds can
            // change the exceptions written here and the draws that follow. RDATEs are not in this
            // text yet, so the targets come from the rule and the start alone.
            for (const auto& m : meetings_in_window(*c, g.window_start, g.window_end, find_zone("UTC"))) hits.push_back(m.start);
        }
        auto as_written = [&](int64_t instant) {
            // The zone is tested first, as local_of must not be given a null tzid. The result
            // begins with ':' or ';' because it is joined straight to the property name. An
            // instant may thus be written in UTC although the series is in local time, and must
            // still match its occurrence.
            if (!zone.tzid || rng_.chance(30)) return std::string(":") + stamp({instant}, true);
            return std::string(";TZID=") + zone.tzid + ":" + stamp(local_of(instant, zone), false);
        };
        std::string extra;
        if (rng_.chance(20)) {
            // Dates added to the series, one or more a line, some as periods.
            const int n = rng_.in(1, 3);
            std::vector<int64_t> added;
            // These are UTC instants; the branches below write the same ones as periods, as local
            // times or with Z.
            for (int k = 0; k < n; ++k) added.push_back((window_day + rng_.in(0, 8)) * 86400 + rng_.in(28, 79) * 900);
            if (rng_.chance(25)) {
                extra += "RDATE;VALUE=PERIOD:";
                for (size_t k = 0; k < added.size(); ++k) extra += (k ? "," : "") + stamp({added[k]}, true) + "/PT1H";
            } else if (zone.tzid && rng_.chance(70)) {
                extra += std::string("RDATE;TZID=") + zone.tzid + ":";
                for (size_t k = 0; k < added.size(); ++k) extra += (k ? "," : "") + stamp(local_of(added[k], zone), false);
            } else {
                extra += "RDATE:";
                for (size_t k = 0; k < added.size(); ++k) extra += (k ? "," : "") + stamp({added[k]}, true);
            }
            extra += "\r\n";
        }
        // An occurrence excluded here may also be the one overridden below, since each target is
        // drawn on its own.
        if (!hits.empty() && rng_.chance(35)) extra += "EXDATE" + as_written(hits[rng_.in(0, static_cast<int>(hits.size()) - 1)]) + "\r\n";
        std::string overrides;
        if (!hits.empty() && rng_.chance(40)) {
            const int64_t target = hits[rng_.in(0, static_cast<int>(hits.size()) - 1)];
            // Even a shift of 0 shows in the comparison, because the override is titled "Moved"
            // where the series says "Series". The day's shift can carry a meeting out of the
            // window.
            const int shifts[] = {0, 3600, -7200, 86400, 1800};
            const int64_t moved = target + shifts[rng_.in(0, 4)];
            std::string o = "RECURRENCE-ID" + as_written(target) + "\r\nDTSTART" + as_written(moved) +
                            "\r\nSUMMARY:Moved " + uid + "\r\n";
            if (rng_.chance(30)) o += "STATUS:CANCELLED\r\n";
            overrides = test::vevent(uid, o);
        }
        return test::vevent(uid, lines + extra) + overrides;
    }

    // The local time in a generated zone, from the same definitions the file carries.
    LocalDateTime local_of(int64_t instant, Zone3 zone) {
        const Zone* z = find_zone(std::string(zone.tzid) == "W. Europe Standard Time" ? "Europe/Berlin" : "America/New_York");
        return {zone_wall_time(z, instant)};
    }

    Rng rng_;
};

// Faults of libical's. Each is a rewrite of the series into a form libical
// reads right; a series that differs is excused only when libical, given the
// series rewritten by some of these, answers exactly our meetings.
struct Series {
    // These three are borrowed, so the calendar contents and the rule must outlive the Series. It
    // is filled by position, and the order of its fields matters.
    const EventRecord& event;
    const RuleRecord& rule;
    const ZoneTable& zones;
    std::vector<std::pair<std::string, std::string>> parts;  // RRULE as written
    LocalDateTime start;                                     // DTSTART
    std::vector<LocalDateTime> exdates;                      // added by rewrites, local like DTSTART
    // Written as one plain weekly series per weekday, each from its first date.
    std::vector<std::pair<LocalDateTime, std::vector<std::pair<std::string, std::string>>>> split;

    // Null when the rule has no such key. The pointer is into parts and goes stale once a key is
    // added.
    std::string* part(const std::string& key) {
        for (auto& [k, v] : parts)
            if (k == key) return &v;
        return nullptr;
    }
    void set(const std::string& key, const std::string& value) {
        if (std::string* v = part(key)) *v = value;
        else parts.emplace_back(key, value);
    }
    // Instant of a local time of the event's zone, written with Z.
    std::string utc_stamp(LocalDateTime local) const {
        // A start in UTC already holds UTC in its local fields. Otherwise the calendar's own zones
        // convert it, and a time they can't convert gives an empty string.
        if (event.start.utc) return stamp(local, true);
        auto instant = local_to_utc({local, false, event.start.zone}, zones);
        return instant ? stamp({*instant}, true) : "";
    }
    void add_to_count(int n) {
        if (std::string* c = part("COUNT")) *c = std::to_string(std::stoi(*c) + n);
    }
};

// Plain function pointers, so the lambdas in the list can't capture. applies is asked before parts
// is filled and must decide from the event, the rule and the start.
struct DifferenceClass {
    const char* name;
    bool (*applies)(const Series&);
    void (*rewrite)(Series&);
};

const std::vector<DifferenceClass>& difference_classes() {
    static const std::vector<DifferenceClass> classes = {
        // libical 3.0.16 passes the RFC's WKST example (ExpandRule.RfcExamples
        // checks ours), but with an INTERVAL above 1 and weekdays besides the
        // start's it may count its periods from the wrong week: from a Friday,
        // FREQ=WEEKLY;INTERVAL=2;BYDAY=SU first gives the Sunday nine days on,
        // not the one two days on in the start's own week; TU,TH every two
        // weeks with WKST=FR from a Thursday gives the off weeks. It reads
        // right one series a weekday, each every INTERVAL weeks from its first
        // date in the start's week or after, its COUNT turned into the UNTIL of
        // the last date RFC 5545 counts.
        {"libical fault: WEEKLY with INTERVAL > 1 and weekdays besides the start's counts its periods from the wrong "
         "week",
         [](const Series& s) {
             // The start's weekday goes in first, so a size of 2 means the rule names some other
             // day: FR from a Friday gives one, SU from a Friday gives two.
             std::set<int> days{weekday_of(s.start.date())};
             for (const auto& d : s.rule.by_day) days.insert(d.weekday);
             return s.rule.freq == Frequency::weekly && s.rule.interval > 1 && days.size() >= 2;
         },
         [](Series& s) {
             const RuleRecord& r = s.rule;
             const int64_t S = s.start.date(), T = s.start.time_of_day();
             // The first day of the start's week under the rule's WKST. From a Friday with weeks
             // from Monday it lies four days back; from a Thursday with WKST=FR, six.
             const int64_t week0 = S - floor_mod(weekday_of(S) - r.week_start, 7);
             std::set<int> days;
             for (const auto& d : r.by_day) days.insert(d.weekday);
             if (days.empty()) days.insert(weekday_of(S));
             auto month_ok = [&](int64_t d) {
                 return r.by_month.empty() ||
                        std::find(r.by_month.begin(), r.by_month.end(), civil_of_day(d).month) != r.by_month.end();
             };
             // Weeks are counted from week0, not from the start. With an interval of 2 and a
             // Friday start in a Monday week, the Sunday two days on is day 6, week 0, and counts;
             // the Sunday nine days on is day 13, week 1, and does not.
             auto on = [&](int64_t d) { return floor_div(d - week0, 7) % r.interval == 0; };
             std::vector<std::pair<std::string, std::string>> plain = {{"FREQ", "WEEKLY"},
                                                                       {"INTERVAL", std::to_string(r.interval)}};
             if (const std::string* m = s.part("BYMONTH")) plain.emplace_back("BYMONTH", *m);
             // The start is the first occurrence even where the rule skips it.
             const bool start_selected = on(S) && days.count(weekday_of(S)) && month_ok(S);
             if (!start_selected) s.split.push_back({s.start, {{"FREQ", "DAILY"}, {"COUNT", "1"}}});
             if (r.count) {
                 // A start the rule skips still uses up one of COUNT. With COUNT=3, INTERVAL=2 and
                 // BYDAY=SU from a Friday, the start is 1, the Sunday two days on is 2 and the one
                 // sixteen days on is 3, which becomes the UNTIL.
                 uint32_t n = start_selected ? 0 : 1;
                 // Without this return the loop would begin counting at 2 and never meet a COUNT
                 // of 1.
                 if (n == *r.count) return;  // the start was all of it
                 for (int64_t d = S;; ++d)
                     if (on(d) && days.count(weekday_of(d)) && month_ok(d) && ++n == *r.count) {
                         plain.emplace_back("UNTIL", s.utc_stamp(at(d, T)));
                         break;
                     }
             } else if (const std::string* u = s.part("UNTIL")) {
                 plain.emplace_back("UNTIL", *u);
             }
             // One full period of INTERVAL weeks holds each weekday once in a week that counts, so
             // each gets its own series. A weekday earlier in the week than the start finds its
             // first date in the next counting week.
             for (int64_t d = S; d < S + 7 * static_cast<int64_t>(r.interval); ++d)
                 if (on(d) && days.count(weekday_of(d))) {
                     s.split.push_back({at(d, T), plain});
                     if (!month_ok(d)) s.exdates.push_back(at(d, T));  // libical counts every DTSTART
                 }
         }},
    };
    return classes;
}

// The event's start must be in UTC or have a zone, as the zone is read unchecked; the test makes
// sure of that before it rewrites anything.
std::string dtstart_line(const Series& s, LocalDateTime start) {
    return s.event.start.utc ? "DTSTART:" + stamp(start, true)
                             : "DTSTART;TZID=" + *s.event.start.zone + ":" + stamp(start, false);
}

// The series' own event with its start, rule and EXDATEs given.
std::string master(const std::string& block, const std::string& uid, const Series& s, LocalDateTime start,
                   const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string lines;
    size_t from = 0;
    // Lines other than UID, DTSTART and RRULE pass through unchanged, so a split series carries
    // its RDATEs and written EXDATEs in every part. The block stops before END:VEVENT, which is
    // added back at the end.
    for (size_t nl; (nl = block.find("\r\n", from)) != std::string::npos; from = nl + 2) {
        std::string line = block.substr(from, nl - from);
        if (line.rfind("UID:", 0) == 0) line = "UID:" + uid;
        if (line.rfind("DTSTART", 0) == 0) line = dtstart_line(s, start);
        if (line.rfind("RRULE:", 0) == 0) {
            line = "RRULE:";
            // "RRULE:" is six characters long, so the first piece gets no ';' before it.
            for (const auto& [k, v] : parts) line += (line.size() > 6 ? ";" : "") + k + "=" + v;
        }
        lines += line + "\r\n";
    }
    for (LocalDateTime x : s.exdates)
        lines += s.event.start.utc ? "EXDATE:" + stamp(x, true) + "\r\n"
                                   : "EXDATE;TZID=" + *s.event.start.zone + ":" + stamp(x, false) + "\r\n";
    return lines + "END:VEVENT\r\n";
}

// One series and its overrides, rewritten, as a calendar of its own. Split in
// one series a weekday, each override goes with every part (an override whose
// occurrence a part lacks changes nothing there).
std::string rewritten(const std::string& text, const std::string& uid, const Series& s) {
    std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Wendo//Corpus//EN\r\n" + kCorpusZones;
    // The line break belongs to the search text, so looking for "s1" can't also find a longer uid
    // that begins with it.
    const std::string head = "BEGIN:VEVENT\r\nUID:" + uid + "\r\n";
    std::string series;
    std::vector<std::string> overrides;  // the lines after UID
    for (size_t at_ = text.find(head); at_ != std::string::npos; at_ = text.find(head, at_ + 1)) {
        const size_t end = text.find("END:VEVENT\r\n", at_);
        const std::string block = text.substr(at_, end - at_);
        if (block.find("\r\nRRULE:") != std::string::npos) series = block;
        else overrides.push_back(block.substr(head.size()) + "END:VEVENT\r\n");
    }
    if (s.split.empty()) {
        out += master(series, uid, s, s.start, s.parts);
        for (const auto& o : overrides) out += head + o;
    } else {
        for (size_t i = 0; i < s.split.size(); ++i) {
            const std::string part_uid = uid + "-" + std::to_string(i);
            out += master(series, part_uid, s, s.split[i].first, s.split[i].second);
            for (const auto& o : overrides) out += "BEGIN:VEVENT\r\nUID:" + part_uid + "\r\n" + o;
        }
    }
    return out + "END:VCALENDAR\r\n";
}

TEST(Differential, AgainstLibical) {
    Corpus corpus(20251215);
    const Zone* utc_zone = find_zone("UTC");
    std::map<std::string, int> counted;
    int calendars = 0, meetings_compared = 0, unexplained = 0;
    for (int i = 0; i < 400; ++i) {
        const Generated g = corpus.make(i);
        // The text is read twice, once with the window given and once whole. Whatever the reader
        // leaves out for the window's sake must not change the meetings in it.
        auto contents = read_calendar_file(g.text, ReadWindow{g.window_start, g.window_end});
        auto everything = read_calendar_file(g.text);
        ASSERT_TRUE(contents.ok() && everything.ok());
        const auto ours = meetings_in_window(*contents, g.window_start, g.window_end, utc_zone);
        EXPECT_EQ(ours, meetings_in_window(*everything, g.window_start, g.window_end, utc_zone)) << i;
        peer::PeerCalendar* cal = peer::ical_parse(g.text);
        ASSERT_NE(cal, nullptr);
        const auto theirs = peer::ical_meetings(cal, g.window_start, g.window_end, false);
        peer::ical_free(cal);
        ++calendars;
        meetings_compared += static_cast<int>(ours.size());

        // Sets make order and repeats irrelevant: a meeting is compared by uid, start and title,
        // and its other fields are not.
        std::set<std::tuple<std::string, int64_t, std::string>> a, b;
        for (const auto& m : ours) a.insert({m.uid, m.start, m.title});
        for (const auto& m : theirs) b.insert({m.uid, m.start, m.title});
        std::set<std::string> differing;
        for (const auto& x : a)
            if (!b.count(x)) differing.insert(std::get<0>(x));
        for (const auto& x : b)
            if (!a.count(x)) differing.insert(std::get<0>(x));

        for (const std::string& uid : differing) {
            // The series of that uid, rewritten by the fewest of the classes
            // that apply to it, must read in libical as ours.
            const EventRecord* series = nullptr;
            for (const auto& e : contents->events)
                if (e.uid == uid && e.rule && !e.recurrence_id) series = &e;
            // The uid is left out because a split gives each part a uid of its own. It also lets
            // the same meeting from several parts count once.
            std::set<std::pair<int64_t, std::string>> wanted;
            for (const auto& x : a)
                if (std::get<0>(x) == uid) wanted.insert({std::get<1>(x), std::get<2>(x)});
            std::vector<const char*> excused;
            const auto rule = series ? read_rule(*series->rule) : std::nullopt;
            if (rule && (series->start.utc || series->start.zone)) {
                std::vector<const DifferenceClass*> applicable;
                for (const auto& c : difference_classes())
                    if (c.applies(Series{*series, *rule, contents->zones, {}, series->start.local, {}}))
                        applicable.push_back(&c);
                // Each bit of a mask stands for one applicable class, and 0 is left out because
                // the series as written already differs. Sorted by the number of bits, three
                // classes would be tried as 1, 2, 4, 3, 5, 6, 7, so the first match uses the
                // fewest.
                std::vector<uint32_t> subsets;
                for (uint32_t m = 1; m < (1u << applicable.size()); ++m) subsets.push_back(m);
                std::stable_sort(subsets.begin(), subsets.end(),
                                 [](uint32_t x, uint32_t y) { return std::popcount(x) < std::popcount(y); });
                for (uint32_t m : subsets) {
                    // Every subset starts from a fresh Series, since a rewrite changes it in
                    // place.
                    Series s{*series, *rule, contents->zones, {}, series->start.local, {}};
                    for_each_piece_of(*series->rule, [&](const std::string& k, const std::string& v) {
                        s.parts.emplace_back(k, v);
                    });
                    for (size_t c = 0; c < applicable.size(); ++c)
                        if (m & (1u << c)) applicable[c]->rewrite(s);
                    peer::PeerCalendar* one = peer::ical_parse(rewritten(g.text, uid, s));
                    ASSERT_NE(one, nullptr);
                    std::set<std::pair<int64_t, std::string>> got;
                    for (const auto& x : peer::ical_meetings(one, g.window_start, g.window_end, false))
                        got.insert({x.start, x.title});
                    peer::ical_free(one);
                    // The whole set for the uid has to match; a rewrite that only brings libical
                    // closer excuses nothing.
                    if (got == wanted) {
                        for (size_t c = 0; c < applicable.size(); ++c)
                            if (m & (1u << c)) excused.push_back(applicable[c]->name);
                        break;
                    }
                }
            }
            if (!excused.empty()) {
                for (const char* name : excused) ++counted[name];
                continue;
            }
            ++unexplained;
            std::string detail;
            for (const auto& x : a)
                if (std::get<0>(x) == uid && !b.count(x)) detail += "  only ours:   " + std::to_string(std::get<1>(x)) + " " + std::get<2>(x) + "\n";
            for (const auto& x : b)
                if (std::get<0>(x) == uid && !a.count(x)) detail += "  only libical: " + std::to_string(std::get<1>(x)) + " " + std::get<2>(x) + "\n";
            // Not fatal, so further differences are still reported, each with the calendar's full
            // text to reproduce it. The sixth ends the test.
            ADD_FAILURE() << "calendar " << i << " uid " << uid << " differs without a named class\n"
                          << detail << g.text;
            if (unexplained > 5) return;
        }
    }
    std::printf("differential: %d calendars, %d meetings compared\n", calendars, meetings_compared);
    for (const auto& [name, n] : counted) std::printf("  %d series differ, named: %s\n", n, name.c_str());
    // Guards against passing on nearly nothing: if the corpus or the reader came to give few
    // meetings, the two sides could agree without having been tested.
    EXPECT_GT(meetings_compared, 1000);
}

}  // namespace
}  // namespace wendo
