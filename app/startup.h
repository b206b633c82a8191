#pragma once
// Start-up of the core: load the data file, bring next-due times up to date,
// save, and make the shared state. The backend's main() drives the rest (the
// windows, the tray, the threads).

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/time_zone.h"
#include "state/app_state.h"

namespace wendo {

// Brings every enabled reminder's next-due time up to date at `now`. A daily
// or repeating reminder overdue by at most a minute keeps its time and fires at
// once; one missed by more moves on and is not delivered late. A meeting that
// began over ten minutes ago is switched off.
void sweep_reminders(Data& data, int64_t now, const Zone* zone);

struct Started {
    std::unique_ptr<AppState> state;
    bool from_file = false;  // false: first run or a set-aside file; show the settings
};

// Loads, sweeps, saves (always, unless the file could not be read: then saves
// are held for good) and builds the state.
Started start_core(Shell shell, const std::filesystem::path& data_path, int64_t now, const Zone* zone);

// Waits for a save in progress, saves the newest data (a change whose save
// failed, or a snapshot a thread has not committed yet) and keeps any later
// save from starting, so that the process may end at once without losing a
// change or leaving a file half written.
void hold_saves_for_exit(AppState& state);

}  // namespace wendo
