// With every fsync slowed to 400 ms (slow_fsync_shim, preloaded), a page
// command and the tray's pause item are answered while a save is still
// flushing: saving runs on the saver thread, never on the thread that answers.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/commands.h"
#include "app/tray_menu.h"
#include "state/command_table.h"
#include "store/data_file.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

using Count = int (*)();

TEST(SlowSave, AnswersComeWhileTheSaveIsFlushing) {
    auto begun = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "wendo_slow_fsync_begun"));
    auto ended = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "wendo_slow_fsync_ended"));
    ASSERT_TRUE(begun && ended) << "the test runs with the slow fsync shim preloaded (LD_PRELOAD)";

    char tmpl[] = "/tmp/wendo-slow-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    CommandTable table;
    add_core_commands(table);
    struct Row {
        const char* name;
        std::function<void(AppState&)> answer;
    };
    const Row rows[] = {
        {"a page command", [&table](AppState& s) {
             CommandReply reply = run_command(table, s, "pause", R"({"minutes": 30})");
             EXPECT_EQ(reply.kind, CommandReply::Kind::Value) << reply.text;
         }},
        {"the tray's pause item", [](AppState& s) { on_tray_menu(s, "pause", 1'800'000'000); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppState state;
        state.data_path = dir / row.name / "wendo.json";
        state.inner.data = default_data();
        ASSERT_EQ(begun(), ended()) << "no flush in flight";
        const int started = begun();
        const int flushed = ended();
        // Another writer's save, as the scheduler's would be, is flushing...
        std::thread writer([&state] {
            Snapshot s;
            {
                std::lock_guard lock(state.data_lock);
                state.inner.data.settings.user_name = "scheduler";
                s = take_snapshot(state.inner);
            }
            commit_data(state, s);
        });
        while (begun() == started) std::this_thread::yield();
        // ...and the answer comes before that flush returns.
        row.answer(state);
        EXPECT_EQ(ended(), flushed) << "answered only after a flush returned";
        writer.join();
        EXPECT_TRUE(wait_for_saves(state));
        EXPECT_NE(load_data(state.data_path).data.settings.paused_until, std::nullopt) << "and the change is saved";
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace wendo
