#pragma once
// The one object the core shares between the main thread, the scheduler, the
// calendar threads and the command table.
//
// Change protocol for every writer: lock data_lock, check, change, copy, unlock,
// then commit_data with the copy. Nothing saves, emits, touches a window or the
// network while holding data_lock; data_lock and pause_lock are never held
// together.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/shell.h"
#include "store/records.h"

namespace wendo {

inline constexpr const char* kProductName = "Wendo";
inline constexpr const char* kVersion = "0.1.1";
inline constexpr const char* kOverlayWindow = "overlay";
inline constexpr const char* kSettingsWindow = "reminders";
inline constexpr const char* kDataChangedEvent = "wendo://data-changed";
inline constexpr const char* kFireEvent = "wendo://fire";

// Why the scheduler last moved a due reminder on for being busy. Never saved.
enum class WaitReason { Fullscreen, DoNotDisturb, Call };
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
};

struct AppState {
    std::filesystem::path data_path;
    Shell shell;

    std::mutex data_lock;
    AppInner inner;

    std::mutex pause_lock;
    bool pause_item = false;  // the tray's pause item exists

    std::mutex save_lock;  // two saves never write the temporary file at once

    // Taken before data_lock, never while holding it: keeps the waiting line's
    // events in the order of the state they carry.
    std::mutex waiting_send_lock;
    std::string waiting_sent = "null";  // payload last sent
};

// Label of the tray's pause item for a snapshot at `now`.
std::string pause_label(const Data& data, int64_t now);

// Publishes a snapshot taken under data_lock (which the caller has released):
// saves it, sends it to the settings window, refreshes the pause label.
void commit_data(AppState& state, const Data& snapshot);

// Copies the data under the lock.
Data snapshot_data(AppState& state);

}  // namespace wendo
