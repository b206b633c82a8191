#pragma once
// The one object the core shares between the main thread, the scheduler, the
// calendar threads and the command table.
//
// Change protocol for every writer: lock data_lock, check, change, take_snapshot,
// unlock, then commit_data with the snapshot. Nothing saves, emits, touches a
// window or the network while holding data_lock; data_lock and pause_lock are
// never held together.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/shell.h"
#include "platform/time_zone.h"
#include "store/records.h"

namespace wendo {

inline constexpr const char* kOverlayWindow = "overlay";
inline constexpr const char* kSettingsWindow = "reminders";
inline constexpr const char* kDataChangedEvent = "wendo://data-changed";
inline constexpr const char* kFireEvent = "wendo://fire";

// Why the scheduler last held a due reminder back for the user. Never saved.
enum class WaitReason { Fullscreen, DoNotDisturb, Call, Away, Locked };
struct Waiting {
    std::string id;  // the reminder moved on
    WaitReason reason = WaitReason::Fullscreen;
};

struct AppInner {
    Data data;
    std::optional<Waiting> waiting;             // shown as the waiting line
    std::optional<std::string> on_screen;       // reminder whose overlay session runs
    std::optional<std::string> last_character;  // pack of the last delivery
    int64_t shown_at = 0;                       // start of the overlay session
    uint64_t turn = 0;                          // position when characters take turns
    uint64_t generation = 0;                    // of the last snapshot taken
    const Zone* zone = nullptr;                 // the local zone next-due times were reckoned in
};

// A copy of the data numbered in the order it was taken: a larger generation
// holds every change of a smaller one.
struct Snapshot {
    Data data;
    uint64_t generation = 0;
};

// What the settings window and the tray last showed. Shared with the work
// queued on the main thread, which may outlive a commit's caller.
struct Shown {
    std::mutex lock;
    uint64_t event = 0;
    uint64_t label = 0;
};

struct AppState {
    std::filesystem::path data_path;
    Shell shell;

    std::mutex data_lock;
    AppInner inner;

    std::mutex pause_lock;
    bool pause_item = false;  // the tray's pause item exists

    std::mutex save_lock;  // two saves never write the temporary file at once
    uint64_t saved = 0;    // generation on disk, under save_lock

    std::shared_ptr<Shown> shown = std::make_shared<Shown>();

    // Taken before data_lock, never while holding it: keeps the waiting line's
    // events in the order of the state they carry.
    std::mutex waiting_send_lock;
    std::string waiting_sent = "null";  // payload last sent
};

// Label of the tray's pause item for a snapshot at `now`.
std::string pause_label(const Data& data, int64_t now);

// Copies the data with the next generation. Call with data_lock held.
Snapshot take_snapshot(AppInner& inner);

// Publishes a snapshot (data_lock released): saves it, sends it to the settings
// window, refreshes the pause label. Each step is skipped when a newer
// snapshot got there first, so the later change wins whichever thread commits.
void commit_data(AppState& state, const Snapshot& snapshot);

// Sets the pause label from the data as it is now: the tray starts with a
// fixed label and learns the pause state only here or at the next commit.
void refresh_pause_label(AppState& state);

// Copies the data under the lock.
Data snapshot_data(AppState& state);

}  // namespace wendo
