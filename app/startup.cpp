/*
 * Builds the state from the data file: load, sweep, move in, then save or hold saves.
 */
#include "app/startup.h"

#include "store/data_file.h"
#include "store/schedules.h"

namespace wendo {

void sweep_reminders(Data& data, int64_t now, const Zone* zone) {
    for (Reminder& r : data.reminders) {
        if (!r.enabled) continue;
        if (auto* once = std::get_if<Once>(&r.schedule)) {
            if (!r.next_due) r.next_due = once_instant(zone, once->date, once->time);
            // Strictly more than 600 seconds: a start at 1000 stays on at 1600 and goes off at
            // 1601.
            if (r.event_start && *r.event_start + 600 < now) {
                r.enabled = false;
                r.next_due.reset();
            }
        } else if (!r.next_due || *r.next_due < now - 60) {
            // With now at 1000, a time of 940 is kept and one of 939 lands here.
            r.next_due = next_due(r.schedule, now, zone);
        }
    }
}

Started start_core(Shell shell, const std::filesystem::path& data_path, int64_t now, const Zone* zone) {
    LoadedData loaded = load_data(data_path);
    sweep_reminders(loaded.data, now, zone);
    auto state = std::make_unique<AppState>();
    state->data_path = data_path;
    state->shell = std::move(shell);
    state->inner.data = std::move(loaded.data);
    state->inner.zone = zone;
    // Only `data` was moved out of `loaded`; its other members can still be read.
    if (loaded.unreadable) {
        hold_saves(*state, *loaded.unreadable);
    } else {
        save_at_start(*state);
    }
    return {std::move(state), loaded.from_file};
}

void hold_saves_for_exit(AppState& state) {
    save_now_and_hold(state).release();  // never unlocked: the process ends next
}

}  // namespace wendo
