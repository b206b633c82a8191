// The data lock while calendars sync: a flood of daily series beside 20 MiB
// feeds, each served by a loopback server and synced twice through the real
// sync path (fetch, read, expand, merge, commit). Meanwhile a command-like
// prober takes the data lock every 0.1 ms or so and copies the data, as every
// command does, and the settings page's get_data command runs every 20 ms.
// The prober's longest wait bounds how long anyone held the lock.
//
// Usage: calendar_lock_bench [flood series, default 20000]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/calendar_commands.h"
#include "app/commands.h"
#include "bench/outlook_feed.h"
#include "calendar/calendar_sync.h"
#include "calendar/civil.h"
#include "calendar/meeting_reminders.h"
#include "platform/clock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/ical_stamp.h"

namespace wendo {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

using test::stamp_utc;

// Daily series that began yesterday, one event each: every one of them yields
// a meeting on each day of the eight-day window.
std::string flood_feed(int series, int64_t now) {
    const int64_t yesterday = (now / 86400 - 1) * 86400;
    std::string feed = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//flood//EN\r\n";
    for (int i = 0; i < series; ++i)
        feed += "BEGIN:VEVENT\r\nUID:flood-" + std::to_string(i) + "\r\nDTSTART:" +
                stamp_utc(yesterday + 8 * 3600 + (i % 600) * 60) + "\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n";
    return feed + "END:VCALENDAR\r\n";
}

struct Figures {
    double sync_ms[2] = {0, 0};
    double lock_wait_ms = 0;     // longest wait of the prober for the data lock
    double command_wait_ms = 0;  // longest get_data, from call to answer (lock, copy, JSON)
    double under_lock_ms = 0;    // the swap and the copy, timed alone
    int commands = 0;
    uint32_t meetings = 0;
    size_t reminders = 0;
    size_t file_bytes = 0;
    std::string error;
};

Figures run(const std::string& feed) {
    char tmpl[] = "/tmp/wendo-lock-bench-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
    AppState state;
    state.data_path = root / "app.wendo.desktop" / "wendo.json";
    fs::create_directories(state.data_path.parent_path());
    state.inner.data = default_data();

    test::LoopbackServer server([&feed](test::Connection& c) { c.send(test::http_answer(200, feed)); });
    Calendar calendar;
    calendar.id = "c1";
    calendar.name = "Bench";
    calendar.url = server.base() + "/feed.ics";
    calendar.lead_minutes = 10;
    state.inner.data.calendars.push_back(calendar);

    CommandTable table;
    add_core_commands(table);
    add_calendar_commands(table);

    Figures f;
    std::atomic<bool> stop{false};
    std::thread prober([&] {
        while (!stop) {
            const auto t = Clock::now();
            std::unique_lock lock(state.data_lock);
            f.lock_wait_ms = std::max(f.lock_wait_ms, ms_since(t));
            const Data copy = state.inner.data;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::thread page([&] {
        while (!stop) {
            const auto t = Clock::now();
            run_command(table, state, "get_data", "");
            f.command_wait_ms = std::max(f.command_wait_ms, ms_since(t));
            ++f.commands;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    SyncSettings settings;
    settings.zone = find_zone("Europe/Berlin");
    for (double& ms : f.sync_ms) {  // the second sync merges into the reminders of the first
        const auto t = Clock::now();
        sync_calendar(state, "c1", settings);
        ms = ms_since(t);
    }
    stop = true;
    prober.join();
    page.join();

    // The work the sync does under the lock, timed alone: the swap of a third
    // sync's reminders and the copy for commit_data.
    {
        Data d = snapshot_data(state);
        const auto meetings = read_calendar_meetings(calendar.url, now_seconds(), settings.zone, settings.fetch);
        PreparedSync prepared = prepare_sync("c1", 10, meetings, now_seconds(), settings.zone);
        const auto t = Clock::now();
        apply_prepared_sync(d, "c1", std::move(prepared), now_seconds());
        const Data copy = d;
        f.under_lock_ms = ms_since(t);
    }

    const Data d = snapshot_data(state);
    f.meetings = d.calendars[0].meetings;
    f.error = d.calendars[0].last_error.value_or("");
    for (const auto& r : d.reminders) f.reminders += r.source.has_value();
    f.file_bytes = fs::file_size(state.data_path);
    fs::remove_all(root);
    return f;
}

void print(const char* name, size_t feed_bytes, const Figures& f) {
    std::printf("%-34s %5.1f MiB %7u meetings %5zu reminders, data file %5.2f MiB; sync %6.0f / %6.0f ms; "
                "swap under the lock %5.2f ms; longest wait for the data lock %6.2f ms; longest get_data %6.2f ms (%d calls)%s%s\n",
                name, feed_bytes / 1048576.0, f.meetings, f.reminders, f.file_bytes / 1048576.0, f.sync_ms[0],
                f.sync_ms[1], f.under_lock_ms, f.lock_wait_ms, f.command_wait_ms, f.commands, f.error.empty() ? "" : "  error: ",
                f.error.c_str());
}

}  // namespace
}  // namespace wendo

int main(int argc, char** argv) {
    using namespace wendo;
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(v);
    const int series = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int64_t now = now_seconds();

    const std::string flood = flood_feed(series, now);
    bench::FeedShape shape;
    shape.now = now;
    shape.series = 60;  // a busy person's: most of the 20 MiB is past single meetings
    const bench::Feed normal = bench::make_outlook_feed(shape);
    shape.series = 3000;  // the reader benchmark's feed, far busier than any person's
    const bench::Feed busy = bench::make_outlook_feed(shape);

    std::printf("each feed synced twice through the real path (the second merges into the first's reminders); "
                "a prober takes the data lock every 0.1 ms and get_data runs every 20 ms meanwhile\n");
    double worst = 0;
    auto row = [&](const std::string& name, const std::string& feed) {
        const Figures f = run(feed);
        print(name.c_str(), feed.size(), f);
        worst = std::max({worst, f.lock_wait_ms, f.under_lock_ms});
    };
    row("flood: " + std::to_string(series) + " daily series", flood);
    row("normal: Outlook-shaped, 60 series", normal.text);
    row("busy: Outlook-shaped, 3000 series", busy.text);
    std::printf("goal: no command waits more than 50 ms for the data lock: %s (worst of both %.2f ms)\n",
                worst <= 50 ? "met" : "NOT met", worst);
    return 0;
}
