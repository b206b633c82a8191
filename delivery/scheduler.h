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
};

// The platform's answers (platform/busy.h).
BusyProbes platform_busy_probes();

enum class TickOutcome {
    SessionRunning,  // an overlay session is on screen
    SessionEnded,    // the watchdog ended a session that ran too long
    Paused,
    NothingDue,
    StaleMeeting,    // a meeting long begun was switched off
    QuietHours,      // every due reminder moved to the end of the quiet hours
    Fullscreen,      // the chosen reminder moved on (fullscreen or Do Not Disturb)
    Call,            // the chosen reminder moved on
    Fired,
    ZoneChanged,     // the machine's zone changed: local times were reckoned again
};

// Also sets and clears the waiting line (delivery/waiting.h) and sends it
// when it changed.
TickOutcome tick(AppState& state, int64_t now, const Zone* zone, const BusyProbes& probes);

// When the quiet hours hold at `now`, the instant they end (always after now).
std::optional<int64_t> quiet_hours_end(const Settings& settings, int64_t now, const Zone* zone);

// The scheduler thread's body: sleeps 15 s before each tick, for ever.
[[noreturn]] void run_scheduler(AppState& state);

}  // namespace wendo
