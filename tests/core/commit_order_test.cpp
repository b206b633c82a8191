// Commits from several threads at once, with the shell's real way onto the
// main thread (a running GLib main loop): the data file, the last
// "wendo://data-changed" and the last pause label must all end on the newest
// data, whichever thread committed it.

#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "delivery/pause.h"
#include "platform/clock.h"
#include "platform/linux/main_thread_glib.h"
#include "state/app_state.h"
#include "store/data_file.h"
#include "store/records_json.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

struct Seen {
    std::vector<std::string> events;  // payloads, in the order the page got them
    std::vector<std::string> labels;
    bool off_main = false;  // the page or the tray was touched off the main thread
};

struct Ending {
    bool file = true, event = true, label = true;
    bool ok() const { return file && event && label; }
};

// The backends as main() wires them: the window's emit and the tray's label
// hop to the main thread themselves.
Shell main_loop_shell(Seen& seen) {
    Shell s;
    s.dispatch = run_on_main;
    s.emit = [&seen](std::string_view, std::string_view event, std::string_view payload) {
        if (event != kDataChangedEvent) return;
        run_on_main([&seen, p = std::string(payload)] {
            seen.off_main |= !g_main_context_is_owner(nullptr);
            seen.events.push_back(p);
        });
    };
    s.set_pause_label = [&seen](std::string_view label) {
        run_on_main([&seen, l = std::string(label)] {
            seen.off_main |= !g_main_context_is_owner(nullptr);
            seen.labels.push_back(l);
        });
    };
    return s;
}

// One writer's i-th change: pauses for a length no other change uses, or
// resumes, so that both the data and the label differ between neighbours.
void write(AppState& state, int writer, int i, int per_writer, int64_t now) {
    if ((writer + i) % 3 == 0) pause(state, std::nullopt, now);
    else pause(state, static_cast<uint32_t>(1 + writer * per_writer + i), now);
}

// `workers` threads and the main loop commit `per_writer` changes each, all at
// once; then the loop runs until every queued event and label has arrived.
Ending run_trial(const fs::path& path, int workers, int per_writer, bool& off_main) {
    Seen seen;
    AppState state;
    state.data_path = path;
    state.inner.data = default_data();
    state.shell = main_loop_shell(seen);
    state.pause_item = true;
    const int64_t now = now_seconds();

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < per_writer; ++i) write(state, w, i, per_writer, now);
            ++finished;
        });

    struct Main {
        AppState* state;
        GMainLoop* loop;
        std::atomic<bool>* go;
        std::atomic<int>* finished;
        int workers, per_writer, done;
        int64_t now;
    } main{&state, loop, &go, &finished, workers, per_writer, 0, now};
    // Commands run inside the loop, as on the desktop: the workers start
    // once the loop owns the main context.
    g_idle_add(
        [](gpointer p) -> gboolean {
            auto* m = static_cast<Main*>(p);
            *m->go = true;
            if (m->done < m->per_writer) write(*m->state, m->workers, m->done++, m->per_writer, m->now);
            if (m->done < m->per_writer || *m->finished < m->workers) return G_SOURCE_CONTINUE;
            // Everything the workers queued is ready at a higher priority.
            g_idle_add_full(G_PRIORITY_LOW, [](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            }, m->loop, nullptr);
            return G_SOURCE_REMOVE;
        },
        &main);
    g_main_loop_run(loop);
    for (auto& t : threads) t.join();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_loop_unref(loop);

    wait_for_saves(state);
    const Data newest = snapshot_data(state);
    Ending e;
    e.file = load_data(path).data == newest;
    e.event = !seen.events.empty() && seen.events.back() == dump_compact(to_json(newest));
    e.label = !seen.labels.empty() && seen.labels.back() == pause_label(newest, now_seconds());
    off_main |= seen.off_main;
    return e;
}

TEST(CommitOrder, FileEventAndLabelEndOnTheNewestDataFromAnyThread) {
    char tmpl[] = "/tmp/wendo-order-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const int trials = std::getenv("WENDO_ORDER_TRIALS") ? std::atoi(std::getenv("WENDO_ORDER_TRIALS")) : 60;
    int stale_file = 0, stale_event = 0, stale_label = 0, stale = 0;
    bool off_main = false;
    for (int t = 0; t < trials; ++t) {
        const fs::path path = dir / ("wendo-" + std::to_string(t) + ".json");
        Ending e = run_trial(path, 3, 4, off_main);
        stale_file += !e.file;
        stale_event += !e.event;
        stale_label += !e.label;
        stale += !e.ok();
        fs::remove(path);
    }
    fs::remove_all(dir);
    std::printf("wendo: %d of %d trials ended on an older state (file %d, page %d, tray %d)\n", stale, trials,
                stale_file, stale_event, stale_label);
    EXPECT_EQ(stale, 0) << "file " << stale_file << ", page " << stale_event << ", tray " << stale_label;
    EXPECT_FALSE(off_main) << "the page and the tray are touched on the main thread only";
}

}  // namespace
}  // namespace wendo
