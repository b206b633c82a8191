/*
 * Passes changed data on in a fixed order: disk, settings window, tray label. It works from a
 * copy, such as snapshot_data takes under data_lock.
 */
#include "core/app_state.h"

#include "platform/clock.h"
#include "store/data_file.h"
#include "store/records_json.h"

namespace wendo {

std::string pause_label(const Data& data, int64_t now) {
    auto until = data.settings.paused_until;
    // A pause that ends exactly at now is already over.
    return until && *until > now ? "Resume reminders" : "Pause for 1 hour";
}

void commit_data(AppState& state, const Data& snapshot) {
    {
        // Released before the event goes out, so emitting never holds up another save.
        std::lock_guard lock(state.save_lock);
        save_data(state.data_path, snapshot);  // reports its own failure
    }
    if (state.shell.emit) state.shell.emit(kSettingsWindow, kDataChangedEvent, dump_compact(to_json(snapshot)));
    std::lock_guard lock(state.pause_lock);
    if (state.pause_item && state.shell.set_pause_label) state.shell.set_pause_label(pause_label(snapshot, now_seconds()));
}

Data snapshot_data(AppState& state) {
    std::lock_guard lock(state.data_lock);
    return state.inner.data;
}

}  // namespace wendo
