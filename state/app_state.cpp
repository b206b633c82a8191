#include "state/app_state.h"

#include <utility>

#include "base/json.h"
#include "platform/clock.h"
#include "platform/translate.h"
#include "store/data_file.h"
#include "store/records_json.h"

namespace wendo {
namespace {

std::string label_for(const std::optional<int64_t>& paused_until, int64_t now) {
    return paused_until && *paused_until > now ? tr("Resume reminders") : tr("Pause for 1 hour");
}

// The window and the tray live on the main thread. Work sent there from other
// threads is queued while the main thread's own runs at once, so arrival order
// is not data order: the generation decides. The queued work holds no
// reference to the state.
void show(AppState& state, uint64_t generation, std::optional<std::string> payload,
          std::optional<std::string> label) {
    auto apply = [emit = state.shell.emit, set_label = state.shell.set_pause_label, shown = state.shown, generation,
                  payload = std::move(payload), label = std::move(label)] {
        std::lock_guard lock(shown->lock);
        if (payload && generation > shown->event) {
            shown->event = generation;
            if (emit) emit(kSettingsWindow, kDataChangedEvent, *payload);
        }
        if (label && generation > shown->label) {
            shown->label = generation;
            if (set_label) set_label(*label);
        }
    };
    if (state.shell.dispatch) state.shell.dispatch(std::move(apply));
    else apply();
}

std::optional<std::string> label_if_tray(AppState& state, const std::optional<int64_t>& paused_until) {
    std::lock_guard lock(state.pause_lock);
    if (!state.pause_item) return std::nullopt;
    return label_for(paused_until, now_seconds());
}

std::string problem_line(const std::string& reason) {
    return fill(tr("Your changes could not be saved: {reason}. Wendo keeps trying."), {{"reason", reason}});
}

// The tooltip is set from the state it shows when the work runs, so that work
// queued earlier never shows an older line after a later one.
void show_tooltip(AppState& state) {
    auto apply = [set = state.shell.set_tray_tooltip, tooltip = state.tooltip] {
        std::lock_guard lock(tooltip->lock);
        std::string text = tooltip->save;
        if (!text.empty() && !tooltip->waiting.empty()) text += "\n";
        text += tooltip->waiting;
        if (set) set(text);
    };
    if (state.shell.dispatch) state.shell.dispatch(std::move(apply));
    else apply();
}

// Sends the save line to the page and the tray. Only one thread at a time
// sends it (the saver, or start-up before the saver exists), so the page gets
// the lines in the order they were made. Failures are ignored, as for every event.
void publish_problem(AppState& state, const std::string& line) {
    {
        std::lock_guard lock(state.tooltip->lock);
        state.tooltip->save = line;
    }
    try {
        show_tooltip(state);
        if (state.shell.emit)
            state.shell.emit(kSettingsWindow, kSaveProblemEvent,
                             line.empty() ? std::string("null") : Json{{"text", line}}.dump());
    } catch (...) {
    }
}

// Whether the saver can write now. Under saves_lock.
bool save_ready(const AppState& state) {
    return state.unsaved && !state.saves_held && (state.save_problem.empty() || state.retry);
}

void run_saver(AppState& state) {
    std::unique_lock lock(state.saves_lock);
    for (;;) {
        state.saves_changed.wait(lock, [&] { return state.stopping || save_ready(state); });
        if (!save_ready(state)) return;  // stopping, with nothing that can be saved
        Snapshot snapshot = std::move(*state.unsaved);
        state.unsaved.reset();
        state.retry = false;
        state.saving = true;
        lock.unlock();
        Result<void> saved;
        {
            std::lock_guard writing(state.save_lock);
            bool behind;
            {
                // The exit's save may have written newer data meanwhile.
                std::lock_guard again(state.saves_lock);
                behind = snapshot.generation > state.saved;
            }
            if (behind) saved = save_data(state.data_path, snapshot.data);  // reports its own failure
        }
        lock.lock();
        ++state.attempts;
        std::string line;
        if (saved) {
            if (snapshot.generation > state.saved) state.saved = snapshot.generation;
        } else {
            if (!state.unsaved) state.unsaved = std::move(snapshot);  // a newer one replaces it
            line = problem_line(saved.error());
        }
        bool changed = line != state.save_problem;
        state.save_problem = line;
        if (changed) {
            lock.unlock();
            publish_problem(state, line);
            lock.lock();
        }
        state.saving = false;
        state.saves_changed.notify_all();
    }
}

// Under saves_lock.
void start_saver(AppState& state) {
    if (!state.saver.joinable() && !state.stopping) state.saver = std::thread(run_saver, std::ref(state));
}

}  // namespace

AppState::~AppState() {
    {
        std::lock_guard lock(saves_lock);
        stopping = true;
        retry = true;  // one more try for a save that failed
        saves_changed.notify_all();
    }
    if (saver.joinable()) saver.join();
}

std::string pause_label(const Data& data, int64_t now) { return label_for(data.settings.paused_until, now); }

Snapshot take_snapshot(AppInner& inner) { return {inner.data, ++inner.generation}; }

void commit_data(AppState& state, const Snapshot& snapshot) {
    {
        std::lock_guard lock(state.saves_lock);
        if (snapshot.generation > state.queued) {
            state.queued = snapshot.generation;
            state.unsaved = snapshot;
            state.retry = true;  // a newer snapshot is worth a try even after a failure
            start_saver(state);
            state.saves_changed.notify_all();
        }
    }
    show(state, snapshot.generation, dump_compact(to_json(snapshot.data)),
         label_if_tray(state, snapshot.data.settings.paused_until));
}

void save_at_start(AppState& state) {
    Snapshot first;
    {
        std::lock_guard lock(state.data_lock);
        first = take_snapshot(state.inner);
    }
    Result<void> saved = save_data(state.data_path, first.data);
    std::string line;
    {
        std::lock_guard lock(state.saves_lock);
        state.queued = first.generation;
        if (saved) {
            state.saved = first.generation;
            return;
        }
        state.unsaved = std::move(first);
        line = state.save_problem = problem_line(saved.error());
    }
    publish_problem(state, line);
}

void retry_saves(AppState& state) {
    std::lock_guard lock(state.saves_lock);
    if (!state.unsaved || state.saves_held) return;
    state.retry = true;
    start_saver(state);
    state.saves_changed.notify_all();
}

bool wait_for_saves(AppState& state) {
    std::unique_lock lock(state.saves_lock);
    state.saves_changed.wait(lock, [&] { return !state.saving && (!save_ready(state) || !state.saver.joinable()); });
    return !state.unsaved;
}

std::unique_lock<std::mutex> save_now_and_hold(AppState& state) {
    std::unique_lock hold(state.save_lock);  // a save in progress ends first
    Snapshot now;
    {
        std::lock_guard lock(state.data_lock);
        // A writer may hold a snapshot it has not committed yet: the data as
        // it is now holds that change too.
        now = {state.inner.data, state.inner.generation};
    }
    {
        std::lock_guard lock(state.saves_lock);
        if (state.saves_held || (now.generation <= state.saved && !state.unsaved)) return hold;
    }
    if (save_data(state.data_path, now.data)) {
        std::lock_guard lock(state.saves_lock);
        if (now.generation > state.saved) state.saved = now.generation;
        if (state.unsaved && state.unsaved->generation <= now.generation) state.unsaved.reset();
    }
    return hold;
}

void hold_saves(AppState& state, const std::string& reason) {
    std::string line = fill(tr("Your changes are not being saved: Wendo could not read its data file ({reason}). "
                               "Make the file readable again and restart Wendo."),
                            {{"reason", reason}});
    {
        std::lock_guard lock(state.saves_lock);
        state.saves_held = true;
        state.save_problem = line;
    }
    publish_problem(state, line);
}

std::string save_problem(AppState& state) {
    std::lock_guard lock(state.saves_lock);
    return state.save_problem;
}

void set_waiting_tooltip(AppState& state, std::string line) {
    {
        std::lock_guard lock(state.tooltip->lock);
        state.tooltip->waiting = std::move(line);
    }
    show_tooltip(state);
}

void refresh_pause_label(AppState& state) {
    uint64_t generation;
    std::optional<int64_t> paused_until;
    {
        std::lock_guard lock(state.data_lock);
        generation = ++state.inner.generation;
        paused_until = state.inner.data.settings.paused_until;
    }
    if (auto label = label_if_tray(state, paused_until)) show(state, generation, std::nullopt, std::move(label));
}

Data snapshot_data(AppState& state) {
    std::lock_guard lock(state.data_lock);
    return state.inner.data;
}

}  // namespace wendo
