/*
 * Carries a reminder's showing from the choice of character to the answer. fire_reminder records
 * the session in the shared state under the data lock, then plays the chime and drives the window
 * from copies with the lock released; test_fire picks a reminder and goes the same way. respond
 * changes the schedule and commits it but leaves the session open, and overlay_finished clears
 * on_screen and hides the window.
 */
#include "delivery/firing.h"

#include <chrono>

#include "delivery/chime.h"
#include "delivery/pause.h"
#include "platform/translate.h"
#include "store/editing.h"
#include "store/schedules.h"

namespace wendo {
namespace {

// The nanosecond part of the current time: the random draw of a pack.
uint64_t clock_nanos() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1000000000);
}

// The pointer leads into data.reminders, so use it only while holding the data lock; it is null
// when no id matches.
Reminder* find_reminder(Data& data, std::string_view id) {
    for (Reminder& r : data.reminders)
        if (r.id == id) return &r;
    return nullptr;
}

}  // namespace

// Changes inner without locking, so the caller must hold the data lock.
std::string choose_character(AppInner& inner, const Reminder& reminder, const std::optional<std::string>& given,
                             uint64_t n) {
    if (given) return *given;
    const Settings& s = inner.data.settings;
    std::string chosen;
    if (!reminder.character.empty()) {
        chosen = reminder.character;
    } else if (s.character_mode == "one" || s.characters.empty()) {
        // An empty list also ends here, which keeps the modulo operations below from dividing by
        // zero.
        chosen = s.character;
    } else if (s.character_mode == "random") {
        std::vector<const std::string*> candidates;
        // Leaves out the last recorded character to avoid a repeat: with A, B, C, last B and n =
        // 7, the candidates are A and C, and 7 % 2 = 1 picks C.
        for (const std::string& c : s.characters)
            if (!inner.last_character || c != *inner.last_character) candidates.push_back(&c);
        // Reached when the list holds nothing but the last character; a repeat is then the only
        // choice.
        if (candidates.empty())
            for (const std::string& c : s.characters) candidates.push_back(&c);
        chosen = *candidates[n % candidates.size()];
    } else {
        // The modulo is taken at use, so the index stays in range even after the list gets
        // shorter.
        chosen = s.characters[inner.turn % s.characters.size()];
        ++inner.turn;
    }
    // Recorded for a fixed character too, so that a later random draw avoids it.
    inner.last_character = chosen;
    return chosen;
}

Json fire_payload(const Reminder& r, const Settings& s, const std::string& character, bool test) {
    Json j = Json::object();
    j["id"] = r.id;
    j["title"] = r.title;
    j["kind"] = r.kind;
    j["userName"] = s.user_name;
    j["character"] = character;
    j["test"] = test;
    j["eventStart"] = r.event_start ? Json(*r.event_start) : Json(nullptr);
    j["sizePercent"] = s.size_percent;
    j["stopAt"] = s.stop_at;
    j["screen"] = s.screen;
    j["waitSeconds"] = s.wait_seconds;
    // Left out when unset, unlike eventStart, which is then sent as null.
    if (r.join_url) j["joinUrl"] = *r.join_url;
    return j;
}

void fire_reminder(AppState& state, const Reminder& reminder, bool test, const std::optional<std::string>& character,
                   int64_t now) {
    std::string chosen;
    Settings settings;
    {
        // One locked step marks the session, picks the character and copies the settings, so the
        // chime and window calls below need no lock.
        std::lock_guard lock(state.data_lock);
        state.inner.on_screen = reminder.id;
        state.inner.shown_at = now;
        chosen = choose_character(state.inner, reminder, character, clock_nanos());
        settings = state.inner.data.settings;
    }
    // Window, event and sound failures are ignored: the watchdog ends a
    // session that never shows.
    try {
        if (settings.chime) play_chime();
        const Shell& shell = state.shell;
        if (shell.set_ignore_cursor_events) shell.set_ignore_cursor_events(kOverlayWindow, true);
        if (shell.show_window) shell.show_window(kOverlayWindow);
        if (shell.emit) shell.emit(kOverlayWindow, kFireEvent, dump_compact(fire_payload(reminder, settings, chosen, test)));
    } catch (...) {
    }
}

Result<void> test_fire(AppState& state, const std::optional<std::string>& id,
                       const std::optional<std::string>& character, int64_t now) {
    std::optional<std::string> cleaned;
    if (character) {
        cleaned = clean_character_id(*character);
        // An id that cleans to nothing counts as not given, so the usual choice applies.
        if (cleaned->empty()) cleaned.reset();
    }
    Reminder chosen;
    {
        std::lock_guard lock(state.data_lock);
        AppInner& inner = state.inner;
        // With shown_at at 1000 a test is refused until 1840; from then on a session left open no
        // longer blocks it.
        if (inner.on_screen && now - inner.shown_at < kSessionSeconds) return Error{tr("A reminder is on screen right now.")};
        const Reminder* found = nullptr;
        if (id) {
            found = find_reminder(inner.data, *id);
        } else {
            for (const Reminder& r : inner.data.reminders)
                if (r.kind == "water") {
                    found = &r;
                    break;
                }
            if (!found && !inner.data.reminders.empty()) found = &inner.data.reminders.front();
        }
        if (!found) return Error{tr("Add a reminder first.")};
        chosen = *found;
    }
    fire_reminder(state, chosen, true, cleaned, now);
    return {};
}

Data respond(AppState& state, std::string_view id, std::string_view action, bool test, int64_t now,
             const Zone* zone) {
    Snapshot snapshot;
    {
        std::lock_guard lock(state.data_lock);
        Data& data = state.inner.data;
        // A test answer or an unknown id leaves r null, so neither branch runs and the data is
        // committed unchanged.
        Reminder* r = test ? nullptr : find_reminder(data, id);
        if (r && action == "done") {
            if (std::holds_alternative<Once>(r->schedule)) {
                r->enabled = false;
                r->next_due.reset();
            } else {
                // Counted from the moment of the answer, not from the old due time.
                r->next_due = next_due(r->schedule, now, zone);
            }
        } else if (r) {
            snooze_until(*r, data.settings.snooze_minutes, now);
        }
        // This copy is both committed and returned, so changes other threads make after the unlock
        // are not in it.
        snapshot = take_snapshot(state.inner);
    }
    commit_data(state, snapshot);
    return snapshot.data;
}

void overlay_finished(AppState& state) {
    {
        std::lock_guard lock(state.data_lock);
        state.inner.on_screen.reset();
    }
    hide_overlay(state);
}

void hide_overlay(AppState& state) {
    try {
        const Shell& shell = state.shell;
        if (shell.set_ignore_cursor_events) shell.set_ignore_cursor_events(kOverlayWindow, true);
        if (shell.hide_window) shell.hide_window(kOverlayWindow);
    } catch (...) {
    }
}

}  // namespace wendo
