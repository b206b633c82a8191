/*
 * Sets or clears the time until which reminders are paused, and works out when an unanswered one
 * returns. Both pause functions change the settings under the data lock and commit a snapshot
 * after releasing it; snooze_until only edits the reminder it is given, leaving lock and commit to
 * its caller.
 */
#include "delivery/pause.h"

#include <algorithm>

namespace wendo {
namespace {

constexpr int64_t kMeetingSnoozeMargin = 60;

}  // namespace

Data pause(AppState& state, std::optional<uint32_t> minutes, int64_t now) {
    Snapshot snapshot;
    {
        std::lock_guard lock(state.data_lock);
        auto& until = state.inner.data.settings.paused_until;
        // Zero minutes gives 60 s and 5000 gives 86400 s, one day.
        if (minutes) until = now + 60 * static_cast<int64_t>(std::clamp<uint32_t>(*minutes, 1, 1440));
        else until.reset();
        snapshot = take_snapshot(state.inner);
    }
    commit_data(state, snapshot);
    return snapshot.data;
}

void toggle_pause(AppState& state, int64_t now) {
    Snapshot snapshot;
    {
        std::lock_guard lock(state.data_lock);
        auto& until = state.inner.data.settings.paused_until;
        // A pause that has run out but is still stored counts as none, so the toggle starts a new
        // one.
        if (until && now < *until) until.reset();
        else until = now + kTrayPauseSeconds;
        snapshot = take_snapshot(state.inner);
    }
    commit_data(state, snapshot);
}

void snooze_until(Reminder& reminder, uint32_t snooze_minutes, int64_t now) {
    int64_t due = now + 60 * static_cast<int64_t>(std::max<uint32_t>(snooze_minutes, 1));
    if (reminder.event_start) {
        due = std::min(due, *reminder.event_start);
        // With now 1000 and a five-minute snooze, a meeting at 1200 comes back at 1200, while one
        // at 1050 falls short of 1060 and is switched off.
        if (due < now + kMeetingSnoozeMargin) {
            reminder.enabled = false;
            reminder.next_due.reset();
            return;
        }
    }
    reminder.next_due = due;
}

}  // namespace wendo
