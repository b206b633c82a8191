// Calendar feed benchmark: reading a 20 MiB Outlook-style feed and listing
// the meetings of an eight-day window, side by side with libical (parse, then
// icalrecur expansion of the same series over the same window). Each side
// runs in its own child process so that its peak memory is its own.
// Then hostile feeds (long-running series with a huge COUNT and a BYDAY list
// repeated a thousand times, a zone with thousands of RDATE onsets) up to the
// fetch limit, each read and expanded against a plain line scan of the same
// text.
//
//   build-dev/bench/calendar_bench [runs] [largest hostile feed in KiB, default 20480]

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "calendar/ics_reader.h"
#include "calendar/recurrence.h"
#include "ical_peer.h"
#include "outlook_feed.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
    return -1;
}

struct Figures {
    double best_cpu_ms = 0;  // processor time: steadier than the clock on a shared machine
    double best_ms = 0;
    double median_ms = 0;
    double parse_ms = 0;  // of the best run
    long baseline_kib = 0;
    long peak_kib = 0;
    long meetings = 0;
    long events = 0;
};

// Runs `body` `runs` times in a child process; the child reports its times and
// its peak resident memory over the baseline it started with.
Figures in_child(int runs, const std::function<void(double& parse_ms, long& meetings, long& events)>& body) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak count from what is resident now
        Figures f;
        f.baseline_kib = status_kib("VmRSS:");
        std::vector<double> totals;
        for (int i = 0; i < runs; ++i) {
            double parse_ms = 0;
            const auto t0 = Clock::now();
            const double c0 = cpu_ms();
            body(parse_ms, f.meetings, f.events);
            const double cpu = cpu_ms() - c0;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (i == 0 || cpu < f.best_cpu_ms) f.best_cpu_ms = cpu;
            if (totals.empty() || ms < *std::min_element(totals.begin(), totals.end())) f.parse_ms = parse_ms;
            totals.push_back(ms);
        }
        std::sort(totals.begin(), totals.end());
        f.best_ms = totals.front();
        f.median_ms = totals[totals.size() / 2];
        f.peak_kib = status_kib("VmHWM:");
        if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Figures f;
    if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) std::fprintf(stderr, "wendo: bench child failed\n");
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return f;
}

double mib(double kib) { return kib / 1024.0; }

// A 4 KiB event that began in the year 1 and never runs out: COUNT at its
// maximum and Monday written 1,300 times.
std::string count_byday_event(int n) {
    std::string e = "BEGIN:VEVENT\r\nUID:count-" + std::to_string(n) +
                    "\r\nSUMMARY:Hostile\r\nDTSTART:00010101T000000\r\nRRULE:FREQ=MONTHLY;COUNT=4294967295;BYDAY=MO";
    for (int i = 1; i < 1300; ++i) e += ",MO";
    return e + "\r\nEND:VEVENT\r\n";
}

std::string count_byday_feed(size_t bytes) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int n = 0; text.size() + 4200 < bytes || n == 0; ++n) text += count_byday_event(n);
    return text + "END:VCALENDAR\r\n";
}

// A zone whose daylight observance lists its onsets as RDATEs, one a line as
// some exporters write history, filling half the file; single meetings in
// that zone fill the other half, each one conversion.
std::string rdate_zone_feed(size_t bytes, int64_t now) {
    using namespace wendo;
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTIMEZONE\r\nTZID:Many Onsets\r\n"
                       "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                       "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
                       "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n";
    char b[64];
    for (int64_t d = day_of_civil(1000, 1, 1); text.size() < bytes / 2; d += 3) {
        const CivilDate c = civil_of_day(d);
        std::snprintf(b, sizeof b, "RDATE:%04d%02d%02dT020000\r\n", static_cast<int>(c.year), c.month, c.day);
        text += b;
    }
    text += "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    const int64_t today = floor_div(now, 86400);
    for (int n = 0; text.size() + 200 < bytes; ++n) {
        const CivilDate c = civil_of_day(today + n % 8);
        std::snprintf(b, sizeof b, "%04d%02d%02dT%02d%02d00", static_cast<int>(c.year), c.month, c.day, 8 + n % 10,
                      n % 4 * 15);
        text += "BEGIN:VEVENT\r\nUID:zone-" + std::to_string(n) + "\r\nSUMMARY:Meeting\r\nDTSTART;TZID=Many Onsets:" +
                b + "\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

volatile long line_ends = 0;

// Processor time of reading and expanding `text`, best of `runs`, beside the
// best time of a plain scan for line ends over the same text.
void hostile_row(const char* name, const std::string& text, int runs, int64_t window_start, int64_t window_end,
                 const wendo::Zone* machine) {
    using namespace wendo;
    double best_parse = 0, best_expand = 0, best_total = -1, best_scan = -1;
    size_t events = 0, meetings = 0;
    for (int i = 0; i < runs; ++i) {
        const double c0 = cpu_ms();
        auto contents = read_calendar_file(text, ReadWindow{window_start, window_end});
        const double c1 = cpu_ms();
        if (!contents) std::exit(2);
        meetings = meetings_in_window(*contents, window_start, window_end, machine).size();
        const double c2 = cpu_ms();
        events = contents->events.size();  // the records kept for the window
        if (best_total < 0 || c2 - c0 < best_total) best_total = c2 - c0, best_parse = c1 - c0, best_expand = c2 - c1;
        const double s0 = cpu_ms();
        long n = 0;
        for (char c : text) n += c == '\n';
        line_ends = n;  // kept, so that the scan is not optimised away
        const double s1 = cpu_ms();
        if (best_scan < 0 || s1 - s0 < best_scan) best_scan = s1 - s0;
    }
    std::printf("%-26s %8.2f MiB %7zu kept: read %9.1f ms + expand %9.1f ms = %9.1f ms processor; "
                "line scan %6.2f ms; %7.1f x the scan; %zu meetings\n",
                name, static_cast<double>(text.size()) / (1024.0 * 1024.0), events, best_parse, best_expand, best_total,
                best_scan, best_total / std::max(best_scan, 1e-3), meetings);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace wendo;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const size_t hostile_limit = (argc > 2 ? static_cast<size_t>(std::max(4, std::atoi(argv[2]))) : 20480) * 1024;
    // Monday 23 March 2026, 08:00 UTC: the window holds Europe's change to summer time.
    const int64_t now = day_of_civil(2026, 3, 23) * 86400 + 8 * 3600;
    const int64_t window_start = now - 300, window_end = now + 691200;

    bench::FeedShape shape;
    shape.now = now;
    const bench::Feed feed = bench::make_outlook_feed(shape);
    const double file_mib = static_cast<double>(feed.text.size()) / (1024.0 * 1024.0);
    std::printf("feed: %.1f MiB, %d events, %d series (daily and weekly), %d moved occurrences, %d EXDATE values\n",
                file_mib, feed.events, feed.series, feed.overrides, feed.exdates);
    std::printf("window: 8 days from 2026-03-23 07:55 UTC\n");

    const Zone* machine = find_zone("Europe/Berlin");
    const Figures ours = in_child(runs, [&](double& parse_ms, long& meetings, long& events) {
        const auto t0 = Clock::now();
        auto contents = read_calendar_file(feed.text, ReadWindow{window_start, window_end});
        parse_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!contents) std::exit(2);
        events = static_cast<long>(contents->events.size());
        meetings = static_cast<long>(meetings_in_window(*contents, window_start, window_end, machine).size());
    });
    const Figures lines = in_child(runs, [&](double&, long& meetings, long&) {
        long n = 0;
        for (char c : feed.text) n += c == '\n';
        meetings = n;
    });
    const int peer_runs = std::max(1, runs / 3);
    const Figures theirs = in_child(peer_runs, [&](double& parse_ms, long& meetings, long&) {
        const auto t0 = Clock::now();
        peer::PeerCalendar* cal = peer::ical_parse(feed.text);
        parse_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        meetings = static_cast<long>(peer::ical_meetings(cal, window_start, window_end, true).size());
        peer::ical_free(cal);
    });

    // The same expansion from each series' DTSTART, as a plain libical client iterates.
    const Figures naive = in_child(1, [&](double& parse_ms, long& meetings, long&) {
        const auto t0 = Clock::now();
        peer::PeerCalendar* cal = peer::ical_parse(feed.text);
        parse_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        meetings = static_cast<long>(peer::ical_meetings(cal, window_start, window_end, false).size());
        peer::ical_free(cal);
    });

    auto report = [&](const char* name, const Figures& f, int n) {
        std::printf("%-8s best %8.1f ms (processor %8.1f ms)  median %8.1f ms  (read %7.1f ms) over %d runs; peak memory %6.1f MiB above "
                    "a baseline of %5.1f MiB that holds the feed (%.2f x file; %.2f x file with the baseline); "
                    "%ld meetings\n",
                    name, f.best_ms, f.best_cpu_ms, f.median_ms, f.parse_ms, n, mib(f.peak_kib - f.baseline_kib), mib(f.baseline_kib),
                    mib(f.peak_kib - f.baseline_kib) / file_mib, mib(f.peak_kib) / file_mib, f.meetings);
    };
    report("wendo", ours, runs);
    report("libical", theirs, peer_runs);
    report("libical*", naive, 1);
    std::printf("         (libical: iterators started near the window with icalrecur_iterator_set_start where "
                "there is no COUNT; libical*: every series iterated from its DTSTART)\n");
    std::printf("lines    counting the feed's %ld line ends takes %.1f ms\n", lines.meetings, lines.best_ms);
    std::printf("ratio: wendo is %.1f times faster than libical (best against best; %.1f times in processor time; "
                "%.1f times against libical*), using %.1f times less memory\n",
                theirs.best_ms / ours.best_ms, theirs.best_cpu_ms / ours.best_cpu_ms, naive.best_ms / ours.best_ms,
                static_cast<double>(theirs.peak_kib - theirs.baseline_kib) /
                    std::max(1.0, static_cast<double>(ours.peak_kib - ours.baseline_kib)));
    std::printf("goals: at least 10 times faster: %s; peak at most 3 x file size: %s\n",
                theirs.best_ms / ours.best_ms >= 10 ? "met" : "NOT met",
                mib(ours.peak_kib) <= 3 * file_mib ? "met" : "NOT met");

    std::printf("\nread and expand against a line scan of the same text (goal: within 3 x the scan; hostile feeds "
                "well under 2 s):\n");
    hostile_row("outlook feed", feed.text, runs, window_start, window_end, machine);
    const size_t sizes[] = {4 * 1024, 64 * 1024, 1024 * 1024, 20 * 1024 * 1024};
    for (size_t size : sizes) {
        if (size > hostile_limit) break;
        const std::string name = "count+byday x1300, " + std::to_string(size / 1024) + " KiB";
        hostile_row(name.c_str(), count_byday_feed(size), size > 1024 * 1024 ? 1 : runs, window_start, window_end,
                    machine);
    }
    for (size_t size : {size_t{1024 * 1024}, size_t{20 * 1024 * 1024}}) {
        if (size > hostile_limit) break;
        const std::string name = "zone of RDATEs, " + std::to_string(size / 1024) + " KiB";
        hostile_row(name.c_str(), rdate_zone_feed(size, now), size > 1024 * 1024 ? 1 : runs, window_start, window_end,
                    machine);
    }
    return 0;
}
