#pragma once
// The core's side of one overlay session: fire a reminder (mark it on screen,
// choose the character, chime, show the click-through overlay, send the fire
// payload), take the answer, end the session. Window operations and events go
// through the shell port; none of them runs under the data lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/time_zone.h"
#include "state/app_state.h"
#include "store/records.h"
#include "store/records_json.h"

namespace wendo {

// The longest wait for an answer that the settings allow; the page waits no
// longer either.
inline constexpr int64_t kLongestWaitSeconds = 600;
// Around the wait: placing the window, loading the character, walking in and
// off across the widest screens and reacting, with room for a slow machine.
inline constexpr int64_t kSessionExtraSeconds = 240;
// A session older than this counts as over (watchdog, test showings). It
// outlasts every session a working page runs, so only a page that never
// answers meets it; a shorter one would hide a character that still waits.
inline constexpr int64_t kSessionSeconds = kLongestWaitSeconds + kSessionExtraSeconds;

// The pack that delivers `reminder`: `given` as it stands (no turn, no memory),
// else the reminder's own, else by the settings' mode. `n` picks at random.
// Updates `last_character` and `turn` as the choice requires.
std::string choose_character(AppInner& inner, const Reminder& reminder, const std::optional<std::string>& given,
                             uint64_t n);

// The payload of "wendo://fire", keys in their fixed order.
Json fire_payload(const Reminder& reminder, const Settings& settings, const std::string& character, bool test);

// Shows a copy of a reminder. Every failure inside is ignored.
void fire_reminder(AppState& state, const Reminder& reminder, bool test, const std::optional<std::string>& character,
                   int64_t now);

// A test showing that skips every hold: the reminder with `id`, or the water
// reminder, or the first. Fails with a sentence while a session runs or when
// there is nothing to show.
Result<void> test_fire(AppState& state, const std::optional<std::string>& id,
                       const std::optional<std::string>& character, int64_t now);

// The page's answer: "done" moves the reminder to its next occurrence (a
// one-time reminder is switched off), anything else snoozes it. A test answer
// changes nothing. Always commits; returns the committed data.
Data respond(AppState& state, std::string_view id, std::string_view action, bool test, int64_t now,
             const Zone* zone);

// Ends the session and hides the overlay.
void overlay_finished(AppState& state);

// Makes the overlay click-through again and hides it.
void hide_overlay(AppState& state);

}  // namespace wendo
