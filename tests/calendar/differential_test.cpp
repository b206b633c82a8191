// Differential test: meetings_in_window against libical over a corpus of
// generated calendars whose rules stay inside the subset we read (FREQ DAILY,
// WEEKLY, MONTHLY, YEARLY with INTERVAL, COUNT, UNTIL, BYDAY, BYMONTHDAY,
// BYMONTH, WKST; zones from VTIMEZONE; EXDATE; overrides; cancellations).
// Every difference must fall into a class of behaviour that we define on
// purpose differently from RFC 5545 as libical reads it; the classes are
// named below and counted, and any other difference fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "../../bench/ical_peer.h"
#include "calendar/recurrence.h"
#include "calendar_fixtures.h"

namespace wendo {
namespace {

using test::utc;

struct Rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(s >> 33);
    }
    int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
    bool chance(int percent) { return in(1, 100) <= percent; }
};

const char* kCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

const std::string kEastern =
    "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard Time\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
    "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=11\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
    "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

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
        const int v = rng.chance(25) ? -rng.in(1, 3) : rng.in(1, 28);
        out += (out.empty() ? "" : ",") + std::to_string(v);
    }
    return out;
}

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

    Generated make(int index) {
        const int64_t windows[] = {utc(2025, 3, 24, 7),  utc(2025, 10, 20, 6), utc(2025, 11, 1, 12),
                                   utc(2025, 3, 5, 12), utc(2026, 1, 12, 9),   utc(2024, 2, 26, 8)};
        Generated g;
        g.window_start = windows[index % 6];
        g.window_end = g.window_start + 691200;
        const int window_month = civil_of_day(floor_div(g.window_start, 86400) + 3).month;
        std::string body;
        const int series = rng_.in(1, 4);
        for (int i = 0; i < series; ++i) body += series_event(g, window_month, "s" + std::to_string(i));
        const int singles = rng_.in(0, 2);
        for (int i = 0; i < singles; ++i) {
            const LocalDateTime at_ = at(floor_div(g.window_start, 86400) + rng_.in(0, 8), rng_.in(28, 80) * 900);
            body += test::vevent("one" + std::to_string(i), "DTSTART;TZID=W. Europe Standard Time:" + stamp(at_, false) +
                                                                 "\r\nSUMMARY:Single" + std::to_string(i) + "\r\n" +
                                                                 (rng_.chance(25) ? "STATUS:CANCELLED\r\n" : ""));
        }
        g.text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Wendo//Corpus//EN\r\n" + test::kCentralEurope + kEastern +
                 body + "END:VCALENDAR\r\n";
        return g;
    }

private:
    std::string rule_text(int window_month) {
        const char* freqs[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
        const int f = rng_.in(0, 3);
        std::string r = std::string("FREQ=") + freqs[f];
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
                switch (rng_.in(0, 4)) {
                    case 0: break;
                    case 1: r += ";BYMONTHDAY=" + month_days(rng_); break;
                    case 2: r += ";BYDAY=" + weekdays(rng_, true); break;
                    case 3: r += ";BYDAY=" + weekdays(rng_, false); break;
                    case 4: r += ";BYDAY=" + weekdays(rng_, false) + ";BYMONTHDAY=" + month_days(rng_); break;
                }
                if (rng_.chance(15)) r += ";BYMONTH=" + months(rng_, window_month);
                break;
            case 3:
                switch (rng_.in(0, 4)) {
                    case 0: break;
                    case 1: r += ";BYMONTH=" + months(rng_, window_month) + ";BYMONTHDAY=" + month_days(rng_); break;
                    case 2: r += ";BYMONTH=" + months(rng_, window_month) + ";BYDAY=" + weekdays(rng_, true); break;
                    case 3: r += ";BYMONTH=" + months(rng_, window_month) + ";BYDAY=" + weekdays(rng_, false); break;
                    case 4: r += ";BYDAY=" + weekdays(rng_, false); break;  // no BYMONTH: a class of its own
                }
                break;
        }
        return r;
    }

    std::string series_event(const Generated& g, int window_month, const std::string& uid) {
        const Zone3 zones[] = {{"W. Europe Standard Time"}, {"Eastern Standard Time"}, {nullptr}};
        const Zone3 zone = zones[rng_.in(0, 2)];
        const int64_t window_day = floor_div(g.window_start, 86400);
        const int64_t start_day = window_day - (rng_.chance(80) ? rng_.in(0, 6 * 365) : -rng_.in(0, 7));
        const LocalDateTime start = at(start_day, rng_.in(28, 79) * 900);
        std::string rule = rule_text(window_month);
        if (rng_.chance(25)) {
            rule += ";COUNT=" + std::to_string(rng_.in(1, 400));
        } else if (rng_.chance(25)) {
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
            auto c = read_calendar_file("BEGIN:VCALENDAR\r\n" + test::kCentralEurope + kEastern +
                                        test::vevent(uid, lines) + "END:VCALENDAR\r\n");
            for (const auto& m : meetings_in_window(*c, g.window_start, g.window_end, find_zone("UTC"))) hits.push_back(m.start);
        }
        auto as_written = [&](int64_t instant) {
            if (!zone.tzid || rng_.chance(30)) return std::string(":") + stamp({instant}, true);
            return std::string(";TZID=") + zone.tzid + ":" + stamp(local_of(instant, zone), false);
        };
        std::string extra;
        if (!hits.empty() && rng_.chance(35)) extra += "EXDATE" + as_written(hits[rng_.in(0, static_cast<int>(hits.size()) - 1)]) + "\r\n";
        std::string overrides;
        if (!hits.empty() && rng_.chance(40)) {
            const int64_t target = hits[rng_.in(0, static_cast<int>(hits.size()) - 1)];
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
        const Zone* z = find_zone(std::string(zone.tzid) == "Eastern Standard Time" ? "America/New_York" : "Europe/Berlin");
        return {zone_wall_time(z, instant)};
    }

    Rng rng_;
};

// Classes of behaviour defined on purpose differently from libical's reading
// of RFC 5545. Each takes the series' event and says whether it is of that class.
struct Difference {
    std::vector<int64_t> only_ours, only_libical;
};
struct DifferenceClass {
    const char* name;
    std::function<bool(const EventRecord&, const RuleRecord&, const Difference&)> applies;
};

const std::vector<DifferenceClass>& difference_classes() {
    static const std::vector<DifferenceClass> classes = {
        {"DTSTART is an occurrence only when the rule selects its date (RFC 5545 3.8.5.3 always counts it)",
         [](const EventRecord& e, const RuleRecord& r, const Difference& d) {
             const auto first = expand_rule(e.start.local, r, e.start.local.date() + 40000);
             if (!first.empty() && first.front() == e.start.local) return false;
             // Without COUNT the only possible difference is the start itself.
             if (r.count) return true;
             return d.only_ours.empty() && d.only_libical.size() == 1;
         }},
        {"YEARLY with BYDAY and no BYMONTH stays in the start's month (RFC: every such weekday of the year)",
         [](const EventRecord&, const RuleRecord& r, const Difference&) {
             return r.freq == Frequency::yearly && !r.by_day.empty() && r.by_month.empty();
         }},
        {"UNTIL written as a date ends at 23:59:00 of that date in the event's zone",
         [](const EventRecord&, const RuleRecord& r, const Difference&) { return r.until && r.until->size() == 8; }},
        {"UNTIL without Z is read in the event's zone (RFC requires UTC for a zoned start)",
         [](const EventRecord& e, const RuleRecord& r, const Difference&) {
             return r.until && r.until->size() > 8 && r.until->back() != 'Z' && e.start.zone;
         }},
        // libical 3.0.16 passes the RFC's WKST example (ExpandRule.RfcExamples
        // checks ours), but with an INTERVAL above 1 and weekdays besides the
        // start's it may count its periods from the wrong week: from a Friday,
        // FREQ=WEEKLY;INTERVAL=2;BYDAY=SU first gives the Sunday nine days on,
        // not the one two days on in the start's own week; TU,TH every two
        // weeks with WKST=FR from a Thursday gives the off weeks.
        {"libical fault: WEEKLY with INTERVAL > 1 and weekdays besides the start's counts its periods from the wrong "
         "week",
         [](const EventRecord& e, const RuleRecord& r, const Difference&) {
             std::set<int> days{weekday_of(e.start.local.date())};
             for (const auto& d : r.by_day) days.insert(d.weekday);
             return r.freq == Frequency::weekly && r.interval > 1 && days.size() >= 2;
         }},
    };
    return classes;
}

TEST(Differential, AgainstLibical) {
    Corpus corpus(20251215);
    const Zone* utc_zone = find_zone("UTC");
    std::map<std::string, int> counted;
    int calendars = 0, meetings_compared = 0, unexplained = 0;
    for (int i = 0; i < 400; ++i) {
        const Generated g = corpus.make(i);
        auto contents = read_calendar_file(g.text);
        ASSERT_TRUE(contents.ok());
        const auto ours = meetings_in_window(*contents, g.window_start, g.window_end, utc_zone);
        peer::PeerCalendar* cal = peer::ical_parse(g.text);
        ASSERT_NE(cal, nullptr);
        const auto theirs = peer::ical_meetings(cal, g.window_start, g.window_end, false);
        peer::ical_free(cal);
        ++calendars;
        meetings_compared += static_cast<int>(ours.size());

        std::set<std::tuple<std::string, int64_t, std::string>> a, b;
        for (const auto& m : ours) a.insert({m.uid, m.start, m.title});
        for (const auto& m : theirs) b.insert({m.uid, m.start, m.title});
        std::set<std::string> differing;
        for (const auto& x : a)
            if (!b.count(x)) differing.insert(std::get<0>(x));
        for (const auto& x : b)
            if (!a.count(x)) differing.insert(std::get<0>(x));

        for (const std::string& uid : differing) {
            Difference diff;
            for (const auto& x : a)
                if (std::get<0>(x) == uid && !b.count(x)) diff.only_ours.push_back(std::get<1>(x));
            for (const auto& x : b)
                if (std::get<0>(x) == uid && !a.count(x)) diff.only_libical.push_back(std::get<1>(x));
            // The series of that uid decides the class.
            const EventRecord* series = nullptr;
            for (const auto& e : contents->events)
                if (e.uid == uid && e.rule && !e.recurrence_id) series = &e;
            const char* cls = nullptr;
            if (series) {
                if (auto r = read_rule(*series->rule)) {
                    for (const auto& c : difference_classes())
                        if (c.applies(*series, *r, diff)) {
                            cls = c.name;
                            break;
                        }
                }
            }
            if (cls) {
                ++counted[cls];
                continue;
            }
            ++unexplained;
            std::string detail;
            for (const auto& x : a)
                if (std::get<0>(x) == uid && !b.count(x)) detail += "  only ours:   " + std::to_string(std::get<1>(x)) + " " + std::get<2>(x) + "\n";
            for (const auto& x : b)
                if (std::get<0>(x) == uid && !a.count(x)) detail += "  only libical: " + std::to_string(std::get<1>(x)) + " " + std::get<2>(x) + "\n";
            ADD_FAILURE() << "calendar " << i << " uid " << uid << " differs without a named class\n"
                          << detail << g.text;
            if (unexplained > 5) return;
        }
    }
    std::printf("differential: %d calendars, %d meetings compared\n", calendars, meetings_compared);
    for (const auto& [name, n] : counted) std::printf("  %d series differ, named: %s\n", n, name.c_str());
    EXPECT_GT(meetings_compared, 1000);
}

}  // namespace
}  // namespace wendo
