// Figures for the work the main and scheduler threads do under the data lock:
// the agenda over many reminders, one scheduler tick, the chime's one-time
// synthesis, and the busy probes when their servers are absent.
//
//   build-dev/bench/delivery_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "delivery/chime.h"
#include "delivery/scheduler.h"
#include "platform/busy.h"
#include "state/app_state.h"
#include "store/agenda.h"
#include "store/schedules.h"

using namespace wendo;

namespace {

// Median microseconds per call over `runs` calls.
double median_us(int runs, const std::function<void()>& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    // The middle element of the sorted times: index 10 for 21 runs, 50 for 101. An odd count has
    // one true middle, and a slow first call lands at the end of the order without shifting the
    // result. At least one run is needed, since an empty vector has no element to return.
    return t[t.size() / 2];
}

// Cycles through the three schedule kinds by i % 3, so each size tested holds nearly equal shares
// of Daily, Every and Once.
Data many_reminders(int n, int64_t now) {
    Data d;
    for (int i = 0; i < n; ++i) {
        Reminder r;
        r.id = "r" + std::to_string(i);
        r.title = "Reminder " + std::to_string(i);
        switch (i % 3) {
            case 0: r.schedule = Daily{"09:30", {0, 2, 4}}; break;
            case 1: r.schedule = Every{45, "09:00", "18:00", {}}; break;
            default: r.schedule = Once{"2026-12-20", "10:00"}; break;
        }
        // Due times lie one second apart from ten minutes ahead, so with n = 1000 they span now +
        // 600 to now + 1599. The tick figure depends on this: at `now` no reminder is due.
        r.next_due = now + 600 + i;
        d.reminders.push_back(r);
    }
    return d;
}

}  // namespace

int main() {
    const Zone* zone = find_zone("Europe/Berlin");
    int64_t now = *local_instant(zone, {2026, 12, 16}, 10 * 3600);

    std::printf("agenda (Europe/Berlin), median per call:\n");
    for (int n : {10, 100, 1000}) {
        Data d = many_reminders(n, now);
        size_t items = 0;
        double d14 = median_us(21, [&] { items = agenda(d, now, zone, 14).size(); });
        double d60 = median_us(21, [&] { agenda(d, now, zone, 60); });
        std::printf("  %5d reminders: 14 days %9.1f us (%zu items), 60 days %9.1f us, ratio 60/14 %.2f\n", n, d14,
                    items, d60, d60 / d14);
    }

    // A directory of its own under the temp path keeps anything written for this state away from a
    // real data file; it is removed at the end.
    auto dir = std::filesystem::temp_directory_path() / "wendo-bench";
    AppState state;
    state.data_path = dir / "wendo.json";
    state.inner.data = many_reminders(1000, now);
    // Probes with fixed answers keep the cost of asking the desktop out of the tick figure. The
    // real probes are timed separately below.
    BusyProbes idle{[] { return BusyReason::None; }, [] { return false; }};
    std::printf("tick over 1000 reminders, nothing due: %.1f us\n",
                median_us(101, [&] { tick(state, now, zone, idle); }));

    auto first = std::chrono::steady_clock::now();
    chime_image();
    std::printf("chime synthesis (once per process): %.1f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count());

    // Both variables must be set before the probes run, and the final 1 overwrites values
    // inherited from the session, which would otherwise lead to a real display or sound server.
    setenv("DISPLAY", ":59999", 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/wendo/native", 1);
    std::printf("fullscreen probe without a display: %.1f us\n", median_us(11, [] { fullscreen_busy(); }));
    std::printf("microphone probe without a sound server: %.1f us\n", median_us(11, [] { microphone_in_use(); }));
    std::filesystem::remove_all(dir);
    return 0;
}
