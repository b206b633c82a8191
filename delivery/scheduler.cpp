#include "delivery/scheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "delivery/firing.h"
#include "delivery/waiting.h"
#include "platform/away.h"
#include "platform/busy.h"
#include "platform/clock.h"
#include "store/schedules.h"

namespace wendo {
namespace {

constexpr int64_t kDay = 86400;

template <class T>
T ask(const std::function<T()>& probe) {
    if (!probe) return T{};
    try {
        return probe();
    } catch (...) {
        return T{};
    }
}

// What holds the user now, in the order of the holds; none when not busy.
// Absence comes first: its hold delivers on return, the busy ones 300 s on.
std::optional<WaitReason> busy_now(const Settings& s, const BusyProbes& probes, int64_t now) {
    if (auto away = away_now(s, probes, now)) return away;
    if (s.quiet_when_busy) {
        BusyReason r = ask(probes.fullscreen);
        if (r == BusyReason::DoNotDisturb) return WaitReason::DoNotDisturb;
        if (r == BusyReason::Fullscreen) return WaitReason::Fullscreen;
    }
    if (s.quiet_during_calls && ask(probes.microphone)) return WaitReason::Call;
    return std::nullopt;
}

Reminder* find_reminder(Data& data, const std::string& id) {
    for (Reminder& r : data.reminders)
        if (r.id == id) return &r;
    return nullptr;
}

bool due_at(const Reminder& r, int64_t now) { return r.enabled && r.next_due && *r.next_due <= now; }

}  // namespace

BusyProbes platform_busy_probes() {
    return {fullscreen_busy_reason, microphone_in_use, input_idle_seconds, screen_locked, {}};
}

std::optional<WaitReason> away_now(const Settings& s, const BusyProbes& probes, int64_t now) {
    if (!s.quiet_when_away) return std::nullopt;
    if (ask(probes.locked)) return WaitReason::Locked;
    std::optional<int64_t> idle = ask(probes.idle_seconds);
    if (!idle) return std::nullopt;
    if (*idle >= int64_t{s.away_minutes} * 60) return WaitReason::Away;
    // Just woken: away until the first input since.
    if (std::optional<int64_t> resumed = ask(probes.resumed_at); resumed && *resumed <= now && *idle >= now - *resumed)
        return WaitReason::Away;
    return std::nullopt;
}

std::optional<int64_t> quiet_hours_end(const Settings& s, int64_t now, const Zone* zone) {
    if (!s.quiet_hours) return std::nullopt;
    auto from = parse_clock_time(s.quiet_from);
    auto to = parse_clock_time(s.quiet_to);
    if (!from || !to || *from == *to) return std::nullopt;
    LocalMoment local = local_moment(zone, now);
    int t = local.seconds;
    LocalDate end_date = local.date;
    if (*from < *to) {
        if (t < *from || t >= *to) return std::nullopt;
    } else if (t >= *from) {
        end_date = add_days(local.date, 1);
    } else if (t >= *to) {
        return std::nullopt;
    }
    // The end's wall time, moved an hour on when it is skipped. When it
    // repeats, the earlier reading is taken unless it has already passed: in
    // the second run of a repeated hour the earlier one lies behind us, and
    // holding reminders until then would hold them until now, every tick.
    int64_t wall = days_from_civil(end_date) * kDay + *to;
    for (int attempt = 0; attempt < 2; ++attempt, wall += 3600) {
        ZoneMatches m = zone_instants(zone, wall);
        for (int i = 0; i < m.count; ++i)
            if (m.instants[i] > now) return m.instants[i];
        if (m.count > 0) return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// Moves every local-time reminder to its time in the machine's new zone; a
// meeting keeps its instant, and the reminder on screen waits for its answer.
bool follow_zone(AppInner& inner, int64_t now, const Zone* zone) {
    if (!inner.zone) inner.zone = zone;
    if (inner.zone == zone || zone_name(inner.zone) == zone_name(zone)) return false;
    for (Reminder& r : inner.data.reminders) {
        if (!r.enabled || !r.next_due || r.event_start || r.id == inner.on_screen) continue;
        r.next_due = due_after_zone_change(r.schedule, *r.next_due, now, inner.zone, zone);
    }
    inner.zone = zone;
    return true;
}

// The busy probes' answer for the settings it was asked with: the probes run
// without the data lock, and a pass that finds other settings asks again.
struct BusyAnswer {
    bool when_busy = false;
    bool during_calls = false;
    bool when_away = false;
    uint32_t away_minutes = 0;
    std::optional<WaitReason> reason;

    bool asked_for(const Settings& s) const {
        return when_busy == s.quiet_when_busy && during_calls == s.quiet_during_calls &&
               when_away == s.quiet_when_away && away_minutes == s.away_minutes;
    }
};

// One look at the state under the data lock. When it needs the busy probes'
// answer and has none for the present settings it returns none and leaves
// the settings to ask with in `ask_with`; the caller asks without the lock and
// looks again, since the data may have changed in between.
std::optional<TickOutcome> tick_pass(AppState& state, int64_t now, const Zone* zone,
                                     const std::optional<BusyAnswer>& answer, Settings& ask_with,
                                     bool& pause_ended) {
    std::unique_lock lock(state.data_lock);
    AppInner& inner = state.inner;

    if (follow_zone(inner, now, zone)) {
        Snapshot snapshot = take_snapshot(inner);
        lock.unlock();
        commit_data(state, snapshot);
        return TickOutcome::ZoneChanged;
    }

    if (inner.on_screen) {
        if (now - inner.shown_at < kSessionSeconds) return TickOutcome::SessionRunning;
        inner.on_screen.reset();
        lock.unlock();
        hide_overlay(state);
        return TickOutcome::SessionEnded;
    }

    Data& data = inner.data;
    if (auto& until = data.settings.paused_until) {
        if (now < *until) return TickOutcome::Paused;
        until.reset();
        pause_ended = true;
    }

    // The answer for the settings as they are now, or none when it must be asked.
    auto busy = [&]() -> const BusyAnswer* {
        const Settings& s = data.settings;
        if (answer && answer->asked_for(s)) return &*answer;
        ask_with = s;
        return nullptr;
    };

    const Reminder* due = nullptr;
    for (const Reminder& r : data.reminders)
        if (due_at(r, now) && (!due || *r.next_due < *due->next_due)) due = &r;

    auto commit = [&] {
        Snapshot snapshot = take_snapshot(inner);
        lock.unlock();
        commit_data(state, snapshot);
    };

    if (!due) {
        // A shown waiting line must not outlast the reason it names while the
        // held reminder sits out its 300 s.
        if (inner.waiting) {
            const BusyAnswer* b = busy();
            if (!b) return std::nullopt;
            if (b->reason) inner.waiting->reason = *b->reason;
            else inner.waiting.reset();
        }
        // A reminder that the next tick will show gets its page now: the
        // character then walks in at the fire, not after the page loads.
        bool soon = false;
        for (const Reminder& r : data.reminders)
            if (r.enabled && r.next_due && *r.next_due <= now + kTickSeconds &&
                !quiet_hours_end(data.settings, *r.next_due, zone))
                soon = true;
        if (pause_ended) commit();
        else lock.unlock();
        if (soon && state.shell.prepare_window) {
            try {
                state.shell.prepare_window(kOverlayWindow);
            } catch (...) {
            }
        }
        return TickOutcome::NothingDue;
    }
    const Reminder chosen = *due;

    if (chosen.event_start && *chosen.event_start + kStaleMeetingSeconds < now) {
        if (Reminder* r = find_reminder(data, chosen.id)) {
            r->enabled = false;
            r->next_due.reset();
        }
        commit();
        return TickOutcome::StaleMeeting;
    }

    if (auto end = quiet_hours_end(data.settings, now, zone)) {
        for (Reminder& r : data.reminders)
            if (due_at(r, now)) r.next_due = *end;
        commit();
        return TickOutcome::QuietHours;
    }

    const BusyAnswer* b = busy();
    if (!b) return std::nullopt;
    if (auto reason = b->reason; reason == WaitReason::Away || reason == WaitReason::Locked) {
        // It stays due, so that it walks out at the first tick after the
        // return, and several come in the order they came due.
        inner.waiting = Waiting{chosen.id, *reason};
        if (pause_ended) commit();
        return TickOutcome::Away;
    }
    if (auto reason = b->reason) {
        if (Reminder* r = find_reminder(data, chosen.id)) r->next_due = now + kBusyDeferSeconds;
        inner.waiting = Waiting{chosen.id, *reason};
        commit();
        return *reason == WaitReason::Call ? TickOutcome::Call : TickOutcome::Fullscreen;
    }

    inner.waiting.reset();
    lock.unlock();
    fire_reminder(state, chosen, false, std::nullopt, now);
    return TickOutcome::Fired;
}

// The probes may take their full deadlines, or hang: every page command
// would wait behind them, so they are asked without the data lock.
TickOutcome tick_locked(AppState& state, int64_t now, const Zone* zone, const BusyProbes& probes) {
    std::optional<BusyAnswer> answer;
    bool pause_ended = false;
    for (;;) {
        Settings ask_with;
        if (auto outcome = tick_pass(state, now, zone, answer, ask_with, pause_ended)) return *outcome;
        answer = BusyAnswer{ask_with.quiet_when_busy, ask_with.quiet_during_calls, ask_with.quiet_when_away,
                            ask_with.away_minutes, busy_now(ask_with, probes, now)};
    }
}

}  // namespace

TickOutcome tick(AppState& state, int64_t now, const Zone* zone, const BusyProbes& probes) {
    retry_saves(state);  // a save that failed is made again every tick until it succeeds
    TickOutcome outcome = tick_locked(state, now, zone, probes);
    publish_waiting(state);
    return outcome;
}

namespace {

struct Wake {
    std::mutex lock;
    std::condition_variable woken;
    bool pending = false;
};

Wake& scheduler_wake() {
    static Wake* w = new Wake;  // the scheduler thread outlives static destruction
    return *w;
}

// Sleeps up to `seconds`; true when woken first.
bool sleep_or_wake(int64_t seconds) {
    Wake& w = scheduler_wake();
    std::unique_lock g(w.lock);
    bool woken = w.woken.wait_for(g, std::chrono::seconds(seconds), [&] { return w.pending; });
    w.pending = false;
    return woken;
}

}  // namespace

void wake_scheduler() {
    Wake& w = scheduler_wake();
    std::lock_guard g(w.lock);
    w.pending = true;
    w.woken.notify_all();
}

void wait_for_next_tick(TickOutcome last, const std::function<bool()>& still_away,
                        const std::function<bool(int64_t seconds)>& sleep) {
    if (last != TickOutcome::Away) {
        sleep(kTickSeconds);
        return;
    }
    for (int64_t slept = 0; slept < kTickSeconds; slept += kReturnPollSeconds) {
        if (sleep(std::min(kReturnPollSeconds, kTickSeconds - slept))) return;
        if (!ask(still_away)) return;
    }
}

void run_scheduler(AppState& state) {
    // The instant of the last wake-up from sleep (0: none), from the desktop's
    // word or from the clocks below.
    static std::atomic<int64_t> resumed{0};
    watch_away_events(wake_scheduler, [] {
        resumed = now_seconds();
        wake_scheduler();
    });
    BusyProbes probes = platform_busy_probes();
    probes.resumed_at = [] { return resumed.load() ? std::optional<int64_t>(resumed.load()) : std::nullopt; };
    auto still_away = [&] {
        Settings settings;
        {
            std::lock_guard lock(state.data_lock);
            settings = state.inner.data.settings;
        }
        return away_now(settings, probes, now_seconds()).has_value();
    };
    TickOutcome last = TickOutcome::NothingDue;
    int64_t wall = now_seconds();
    auto steady = std::chrono::steady_clock::now();
    for (;;) {
        wait_for_next_tick(last, still_away, sleep_or_wake);
        int64_t wall_now = now_seconds();
        auto steady_now = std::chrono::steady_clock::now();
        int64_t steady_passed = std::chrono::duration_cast<std::chrono::seconds>(steady_now - steady).count();
        // The monotonic clock stands still while the machine sleeps.
        if (wall_now - wall > steady_passed + 60) resumed = wall_now;
        wall = wall_now;
        steady = steady_now;
        try {
            last = tick(state, wall_now, local_zone(), probes);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "wendo: scheduler tick failed (%s)\n", e.what());
        }
    }
}

}  // namespace wendo
