#pragma once
// The one object the core shares between the main thread, the scheduler, the
// calendar threads and the command table.
//
// Change protocol for every writer: lock data_lock, check, change, take_snapshot,
// unlock, then commit_data with the snapshot. commit_data hands the snapshot to
// the saver thread and returns at once: a writer answers from its snapshot,
// never from the file. The saver writes snapshots in generation order, only the
// newest one waiting, and counts a generation saved only once its save
// succeeded; a failed save stays waiting and is made again at the next
// retry_saves (each scheduler tick) or newer commit, and at exit
// (save_now_and_hold). Nothing saves, emits, touches a window or the network
// while holding data_lock; data_lock and pause_lock are never held together;
// save_lock is taken before data_lock, never while holding it.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/shell.h"
#include "platform/time_zone.h"
#include "store/records.h"

namespace wendo {

inline constexpr const char* kOverlayWindow = "overlay";
inline constexpr const char* kSettingsWindow = "reminders";
inline constexpr const char* kDataChangedEvent = "wendo://data-changed";
inline constexpr const char* kFireEvent = "wendo://fire";
// Payload: null while the file is up to date, else {"text": the line}.
inline constexpr const char* kSaveProblemEvent = "wendo://save-problem";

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

    // The saver thread's work, under saves_lock (never held while writing).
    std::mutex saves_lock;
    std::condition_variable saves_changed;  // new work for the saver, or a save ended
    std::optional<Snapshot> unsaved;        // newest generation not yet on disk
    uint64_t queued = 0;                    // newest generation handed to the saver
    uint64_t saved = 0;                     // generation on disk
    uint64_t attempts = 0;                  // saves ended, well or not
    bool retry = false;                     // a failed save may be made again
    bool saving = false;                    // the saver is writing
    bool stopping = false;
    std::string save_problem;  // the line the page and the tray show, empty when saved
    bool saves_held = false;   // the file could not be read: it is never written
    std::thread saver;         // started by the first commit

    // The tray tooltip's two lines, under tooltip->lock.
    struct Tooltip {
        std::mutex lock;
        std::string save, waiting;
    };
    std::shared_ptr<Tooltip> tooltip = std::make_shared<Tooltip>();

    std::shared_ptr<Shown> shown = std::make_shared<Shown>();

    // Taken before data_lock, never while holding it: keeps the waiting line's
    // events in the order of the state they carry.
    std::mutex waiting_send_lock;
    std::string waiting_sent = "null";  // payload last sent

    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    // Makes the waiting save once more, then ends the saver.
    ~AppState();
};

// Label of the tray's pause item for a snapshot at `now`.
std::string pause_label(const Data& data, int64_t now);

// Copies the data with the next generation. Call with data_lock held.
Snapshot take_snapshot(AppInner& inner);

// Publishes a snapshot (data_lock released): hands it to the saver thread,
// sends it to the settings window, refreshes the pause label. Each step is
// skipped when a newer snapshot got there first, so the later change wins
// whichever thread commits.
void commit_data(AppState& state, const Snapshot& snapshot);

// Saves the data on this thread, before other threads run; a failure is shown
// and waits for the next retry_saves.
void save_at_start(AppState& state);

// Makes a failed save again, if one waits.
void retry_saves(AppState& state);

// Waits until the saver has nothing left that it can do now: every committed
// generation saved, or its save failed. True when the file is up to date.
bool wait_for_saves(AppState& state);

// For the end of the process (quit, restart into an update): waits for a save
// in progress, saves the data as it is now unless that is on disk, and keeps
// every later save from starting for as long as the lock lives.
std::unique_lock<std::mutex> save_now_and_hold(AppState& state);

// Starts with the data file unreadable: nothing is ever written over it, and
// the page and the tray say why.
void hold_saves(AppState& state, const std::string& reason);

// "Your changes could not be saved: <reason>. Wendo keeps trying." or empty.
std::string save_problem(AppState& state);

// Sets the tray tooltip's waiting line (empty for none); the tooltip shows
// the save line first, then the waiting line.
void set_waiting_tooltip(AppState& state, std::string line);

// Sets the pause label from the data as it is now: the tray starts with a
// fixed label and learns the pause state only here or at the next commit.
void refresh_pause_label(AppState& state);

// Copies the data under the lock.
Data snapshot_data(AppState& state);

}  // namespace wendo
