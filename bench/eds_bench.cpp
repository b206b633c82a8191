// Desktop calendar benchmark: one sync of a desktop calendar holding 1,000
// meetings in the eight-day window (the calendar service expands and hands
// over the occurrences; Wendo turns them into meeting reminders), against the
// same events as a published link read by Wendo's own reader (the text
// already fetched: the network is left out of both). The service runs on a
// private session bus started here.
//
//   build/bench/eds_bench [runs]

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/civil.h"
#include "calendar/desktop_calendar.h"
#include "calendar/ics_reader.h"
#include "calendar/meeting_reminders.h"
#include "platform/clock.h"
#include "platform/desktop_calendars.h"
#include "tests/support/ical_stamp.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace wendo;

constexpr int kMeetings = 1000;

using test::stamp_utc;

// 1,000 meetings ten minutes apart from an hour ahead, each with a join link.
std::string feed(int64_t now) {
    std::ostringstream out;
    out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//wendo//bench//EN\r\n";
    for (int i = 0; i < kMeetings; ++i) {
        // Meeting 0 starts at now + 3600 and meeting 999 at now + 603000, just under seven days
        // ahead. Each lasts 300 of the 600 seconds between starts, so no two overlap or share a
        // start.
        const int64_t start = now + 3600 + int64_t{i} * 600;
        out << "BEGIN:VEVENT\r\nUID:bench-" << i << "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" << stamp_utc(start)
            << "\r\nDTEND:" << stamp_utc(start + 300) << "\r\nSUMMARY:Meeting " << i
            << "\r\nDESCRIPTION:Join: https://zoom.us/j/" << 1000 + i << "\r\nEND:VEVENT\r\n";
    }
    out << "END:VCALENDAR\r\n";
    return out.str();
}

// Takes the vector by value because sorting must not disturb the caller's list, which is read
// again for the best time. With an even count this is the upper of the two middle values: index 10
// of 20.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs one sync's work `runs` times; ms of each run.
std::vector<double> time_runs(int runs, const std::function<size_t()>& sync, size_t& reminders) {
    // `reminders` is overwritten on each run and ends with the count of the last one, which main
    // prints beside the times. The caller must pass at least one run, or median() and min_element
    // have nothing to read.
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto began = Clock::now();
        reminders = sync();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    }
    return ms;
}

// Starts from empty Data holding a single calendar, so every run measures a first merge and not an
// update of reminders left by the run before. The id given to apply_sync_outcome is that of the
// calendar just added.
size_t merge(const Result<std::vector<Meeting>>& meetings, int64_t now) {
    Data data;
    Calendar c;
    c.id = "c1";
    data.calendars.push_back(c);
    apply_sync_outcome(data, "c1", meetings, now, find_zone("Europe/Berlin"));
    return data.reminders.size();
}

}  // namespace

int main(int argc, char** argv) {
    // atoi yields 0 for text that is not a number, and max turns that and negative values into one
    // run, so the medians have a value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/wendo-eds-bench-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    for (const char* sub : {"home", "data", "config", "cache", "runtime"}) fs::create_directories(root / sub);
    // The XDG base directory rules require the runtime directory to be accessible by its owner
    // alone.
    fs::permissions(root / "runtime", fs::perms::owner_all);
    // The environment is redirected before the bus daemon starts, because the daemon, and the
    // services it launches, inherit it. Set later, they would use the real home and calendars.
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);

    const int64_t now = now_seconds();
    const std::string text = feed(now);
    const fs::path file = root / "data" / "evolution" / "calendar" / "system" / "calendar.ics";
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the whole feed is on disk
    // before any service can open it. Binary mode keeps the CRLF line ends as written.
    std::ofstream(file, std::ios::binary) << text;

    // With --fork the daemon moves to the background and the launching process exits. Both values
    // go to standard output, one per line, so the reads below expect the address first and the
    // process id second.
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile", "r");
    char address[512] = {}, pid[32] = {};
    if (!out || !std::fgets(address, sizeof address, out) || !std::fgets(pid, sizeof pid, out)) {
        std::fprintf(stderr, "eds_bench: dbus-daemon did not start\n");
        return 1;
    }
    pclose(out);
    std::string a(address);
    // Drops the newline that fgets keeps, which is not part of the address. If nothing but
    // newlines came, find_last_not_of returns npos, npos + 1 wraps to 0 and the string becomes
    // empty.
    a.erase(a.find_last_not_of('\n') + 1);
    // Has to precede the first desktop_sync, so that the calendar library connects to the private
    // bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", a.c_str(), 1);

    // Both ways of syncing use this one window, so they are asked for the same meetings.
    const int64_t from = now - kReadBeforeSync, to = now + kReadAfterSync;
    // A failure is handed on as an error Result, so merge() takes the same path for success and
    // failure.
    auto desktop_sync = [&] {
        auto instances = desktop_calendar_instances("system-calendar", from, to);
        if (!instances) return Result<std::vector<Meeting>>(Error{instances.error()});
        return Result<std::vector<Meeting>>(desktop_meetings(*instances, from, to));
    };
    // Parses the text anew on each call, so reading the feed is part of every timed run and not
    // only the expansion.
    auto link_sync = [&] {
        auto contents = read_calendar_file(text);
        if (!contents) return Result<std::vector<Meeting>>(Error{contents.error()});
        return Result<std::vector<Meeting>>(meetings_in_window(*contents, from, to, find_zone("Europe/Berlin")));
    };

    // The first sync starts the service and opens the calendar.
    const auto first_began = Clock::now();
    size_t reminders = merge(desktop_sync(), now);
    const double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - first_began).count();
    // The comparison means something only if the desktop side delivers every meeting. A lower
    // count would make its time look better for less work, so the run ends here.
    if (reminders != kMeetings) {
        std::fprintf(stderr, "eds_bench: the desktop calendar gave %zu reminders, not %d\n", reminders, kMeetings);
        kill(std::atoi(pid), SIGTERM);
        return 1;
    }
    size_t desktop_reminders = 0, link_reminders = 0;
    const auto desktop_ms = time_runs(runs, [&] { return merge(desktop_sync(), now); }, desktop_reminders);
    const auto link_ms = time_runs(runs, [&] { return merge(link_sync(), now); }, link_reminders);

    std::printf("one sync of %d meetings, %d runs (text of the link: %zu bytes)\n", kMeetings, runs, text.size());
    std::printf("  desktop calendar, first (service start, open): %8.1f ms\n", first_ms);
    std::printf("  desktop calendar, median                     : %8.1f ms  (best %.1f)  %zu reminders\n",
                median(desktop_ms), *std::min_element(desktop_ms.begin(), desktop_ms.end()), desktop_reminders);
    std::printf("  published link read by Wendo, median         : %8.1f ms  (best %.1f)  %zu reminders\n",
                median(link_ms), *std::min_element(link_ms.begin(), link_ms.end()), link_reminders);
    std::printf("  ratio desktop / link (medians)               : %8.2f\n", median(desktop_ms) / median(link_ms));
    // The daemon forked away from this process and would outlive it, so it is stopped by the id it
    // printed, before its directories are deleted.
    kill(std::atoi(pid), SIGTERM);
    fs::remove_all(root);
    return 0;
}
