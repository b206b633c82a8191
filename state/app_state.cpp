#include "state/app_state.h"

#include <utility>

#include "platform/clock.h"
#include "store/data_file.h"
#include "store/records_json.h"

namespace wendo {
namespace {

std::string label_for(const std::optional<int64_t>& paused_until, int64_t now) {
    return paused_until && *paused_until > now ? "Resume reminders" : "Pause for 1 hour";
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

}  // namespace

std::string pause_label(const Data& data, int64_t now) { return label_for(data.settings.paused_until, now); }

Snapshot take_snapshot(AppInner& inner) { return {inner.data, ++inner.generation}; }

void commit_data(AppState& state, const Snapshot& snapshot) {
    {
        std::lock_guard lock(state.save_lock);
        if (snapshot.generation > state.saved) {
            state.saved = snapshot.generation;
            save_data(state.data_path, snapshot.data);  // reports its own failure
        }
    }
    show(state, snapshot.generation, dump_compact(to_json(snapshot.data)),
         label_if_tray(state, snapshot.data.settings.paused_until));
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
