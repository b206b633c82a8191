#pragma once
// The pause (the `pause` command and the tray's item) and the snooze rule.

#include <cstdint>
#include <optional>

#include "state/app_state.h"
#include "store/records.h"

namespace wendo {

inline constexpr int64_t kTrayPauseSeconds = 3600;

// Pauses for `minutes` brought into 1..1440, or resumes at once with none.
// Always commits; returns the committed data.
Data pause(AppState& state, std::optional<uint32_t> minutes, int64_t now);

// Ends a running pause, or pauses for an hour.
void toggle_pause(AppState& state, int64_t now);

// Gives a reminder that was not answered "done" its next time: the snooze
// delay (at least a minute), never past a meeting's start; a meeting that
// would come back within a minute is switched off instead.
void snooze_until(Reminder& reminder, uint32_t snooze_minutes, int64_t now);

}  // namespace wendo
