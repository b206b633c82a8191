#pragma once
// Saying why a reminder waits: when a tick holds a due reminder back because
// the user is busy or away, the settings page shows one line under its status line and the
// tray's tooltip says the same, until that reminder walks out, is edited,
// switched off or deleted, or a later tick finds the user no longer busy.
// Kept in AppInner beside the data, never in the data file.

#include <string>
#include <string_view>

#include "state/app_state.h"
#include "store/records_json.h"

namespace wendo {

// Payload: null, or {"id", "reason" ("fullscreen", "doNotDisturb", "call",
// "away", "locked"), "text"}.
inline constexpr const char* kWaitingEvent = "wendo://waiting";

// "Waiting: Do Not Disturb is on, Drink water" and its like.
std::string waiting_line(WaitReason reason, std::string_view title);

// The waiting line's payload, under the data lock. A mark whose reminder is
// gone or switched off is dropped here.
Json waiting_payload(AppInner& inner);

// A reminder given a new form no longer waits; under the data lock.
void forget_waiting(AppInner& inner, std::string_view id);

// Sends the waiting line to the settings page and the tray's tooltip when it
// changed since it was last sent. Call without the data lock.
void publish_waiting(AppState& state);

}  // namespace wendo
