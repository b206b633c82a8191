#pragma once
// Port: is the user away from the machine? Two questions the scheduler asks
// before it shows a reminder, beside the busy ones (platform/busy.h). Each
// call asks afresh within a short deadline; a source that is missing or late
// answers "no" (locked) or "cannot tell" (idle).

#include <cstdint>
#include <functional>
#include <optional>

namespace wendo {

// Seconds since the last keyboard or pointer input, as the longest of the
// sources that can tell; none when none can.
std::optional<int64_t> input_idle_seconds();

// The session's screen is locked (or its screen saver runs).
bool screen_locked();

// Starts watching, on a thread of its own for the life of the process, for
// the user's return and the machine's wake-ups: `on_return` when a screen
// saver goes inactive or the session is unlocked, `on_resume` when the
// machine has woken from sleep. Call once.
void watch_away_events(std::function<void()> on_return, std::function<void()> on_resume);

}  // namespace wendo
