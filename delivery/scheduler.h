#pragma once
// The scheduler: every 15 s one tick that does nothing, fires exactly one
// reminder, or holds reminders back by moving their next-due times. A tick is
// a function of the state, the time, the zone and the busy probes, so every
// hold is tested without threads or sleeps.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/busy.h"
#include "platform/time_zone.h"
#include "state/app_state.h"
#include "store/records.h"

namespace wendo {

inline constexpr int64_t kTickSeconds = 15;
inline constexpr int64_t kStaleMeetingSeconds = 600;
inline constexpr int64_t kBusyDeferSeconds = 300;

// Asked lazily, only when a tick gets that far and the setting is on, or,
// while a waiting line is shown and nothing is due, to see whether the user is
// still busy. Asked without the data lock: the tick then looks at the data
// again. A probe that is empty or throws answers no.
struct BusyProbes {
    std::function<BusyReason()> fullscreen;
    std::function<bool()> microphone;
    // Away: seconds since the last input (none: cannot tell), the locked
    // screen, and when the machine last woke from sleep (none: not since start).
    std::function<std::optional<int64_t>()> idle_seconds;
    std::function<bool()> locked;
    std::function<std::optional<int64_t>()> resumed_at;
};

// The platform's answers (platform/busy.h, platform/away.h); the machine's
// wake-ups come from the scheduler thread itself.
BusyProbes platform_busy_probes();

// The user is away: the screen locked, no input for the away minutes, or
// none since the machine woke. Only with the setting on; Locked is named
// first. Asked without the data lock.
std::optional<WaitReason> away_now(const Settings& settings, const BusyProbes& probes, int64_t now);

enum class TickOutcome {
    SessionRunning,  // an overlay session is on screen
    SessionEnded,    // the watchdog ended a session that ran too long
    Paused,
    NothingDue,
    StaleMeeting,    // a meeting long begun was switched off
    QuietHours,      // every due reminder moved to the end of the quiet hours
    Fullscreen,      // the chosen reminder moved on (fullscreen or Do Not Disturb)
    Call,            // the chosen reminder moved on
    Away,            // the chosen reminder stays due until the user is back (away or locked)
    Fired,
    ZoneChanged,     // the machine's zone changed: local times were reckoned again
};

// Also sets and clears the waiting line (delivery/waiting.h) and sends it
// when it changed.
TickOutcome tick(AppState& state, int64_t now, const Zone* zone, const BusyProbes& probes);

// When the quiet hours hold at `now`, the instant they end (always after now).
std::optional<int64_t> quiet_hours_end(const Settings& settings, int64_t now, const Zone* zone);

// How often, while a reminder is held for the user's absence, the scheduler
// asks whether the user is back.
inline constexpr int64_t kReturnPollSeconds = 2;

// Between two ticks: sleeps `sleep` (which answers true when woken early) for
// at most kTickSeconds in all. After a tick that held a reminder for the
// user's absence it asks every kReturnPollSeconds, and the user's return ends
// the wait at once. `still_away` is asked without the data lock.
void wait_for_next_tick(TickOutcome last, const std::function<bool()>& still_away,
                        const std::function<bool(int64_t seconds)>& sleep);

// Ends the scheduler's present wait: its next tick runs now.
void wake_scheduler();

// The scheduler thread's body: waits as above before each tick, for ever. The
// desktop's word on a return wakes it (platform/away.h); a resume from sleep
// is the desktop's word too, or a wall clock that ran ahead of the monotonic
// one by over a minute between two ticks.
[[noreturn]] void run_scheduler(AppState& state);

}  // namespace wendo
