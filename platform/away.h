#pragma once
// Port: is the user away from the machine? Two questions the scheduler asks
// before it shows a reminder, beside the busy ones (platform/busy.h). Each
// call asks afresh within a short deadline; a source that is missing or late
// answers "no" (locked) or "cannot tell" (idle).

#include <cstdint>
#include <optional>

namespace wendo {

// Seconds since the last keyboard or pointer input, as the longest of the
// sources that can tell; none when none can.
std::optional<int64_t> input_idle_seconds();

// The session's screen is locked (or its screen saver runs).
bool screen_locked();

}  // namespace wendo
