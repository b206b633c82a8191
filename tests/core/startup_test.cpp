/*
 * Checks how the core brings reminders up to date at start-up and how changed data then reaches
 * the disk, the settings page and the tray. The sweep is tested alone on a table of reminders; the
 * other tests start the core on a data file in a temporary folder, with a shell that records
 * events and pause labels. A change is edited in and copied under the state's data lock, then
 * committed outside it. After a commit the tests call wait_for_saves before they read the file or
 * the events back.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "store/data_file.h"
#include "store/records_json.h"
#include "store/schedules.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

// A fixed zone, so that the expected instants don't depend on the zone of the machine that runs
// the tests.
const Zone* berlin() { return find_zone("Europe/Berlin"); }

// Turns Berlin wall-clock time into an instant: 10:17 becomes 10 * 3600 + 17 * 60 = 37020 seconds
// into the day. The result is dereferenced unchecked, so pass a date that exists.
int64_t at(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    return *local_instant(berlin(), {y, mo, d}, h * 3600 + mi * 60 + s);
}

Reminder reminder(std::string id, Schedule schedule) {
    Reminder r;
    r.id = std::move(id);
    r.title = "t";
    r.schedule = std::move(schedule);
    return r;
}

// Wednesday 2026-12-16 10:17 in Berlin.
TEST(StartupSweep, BringsNextDueTimesUpToDate) {
    const int64_t now = at(2026, 12, 16, 10, 17);
    struct Row {
        const char* name;
        Reminder before;
        bool enabled;
        std::optional<int64_t> next_due;
    };
    // Takes the reminder by value, so the shared daily and meeting reminders stay as they are from
    // row to row.
    auto with = [](Reminder r, std::optional<int64_t> next, std::optional<int64_t> event = {}, bool on = true) {
        r.next_due = next;
        r.event_start = event;
        r.enabled = on;
        return r;
    };
    Reminder daily = reminder("d", Daily{"09:00", {}});
    Reminder meeting = reminder("m", Once{"2026-12-16", "10:00"});
    // The rows sit on both sides of each limit. A daily reminder 60 s late still keeps its time,
    // while one 120 s late moves to the next 09:00, which is tomorrow because it is already 10:17.
    // The repeating one counts its 30 minutes from now, giving now + 1800, not from the missed
    // time. A meeting is dropped 660 s after its start but kept at 540 s.
    const Row rows[] = {
        {"daily 30 s overdue keeps its time", with(daily, now - 30), true, now - 30},
        {"daily 60 s overdue keeps its time", with(daily, now - 60), true, now - 60},
        {"daily 2 min overdue moves on", with(daily, now - 120), true, at(2026, 12, 17, 9, 0)},
        {"daily without a time gets one", with(daily, {}), true, at(2026, 12, 17, 9, 0)},
        {"every overdue moves on", with(reminder("e", Every{30, {}, {}, {}}), now - 3600), true, now + 1800},
        {"disabled untouched", with(daily, now - 7200, {}, false), false, now - 7200},
        {"once with empty time gets its past instant", with(reminder("o", Once{"2026-12-01", "08:00"}), {}), true,
         at(2026, 12, 1, 8, 0)},
        {"once with a bad date stays empty", with(reminder("o", Once{"2026-02-30", "08:00"}), {}), true, {}},
        {"once past keeps its time", with(reminder("o", Once{"2026-12-01", "08:00"}), 5), true, 5},
        {"meeting began 11 min ago is switched off", with(meeting, now - 60, now - 660), false, {}},
        {"meeting began 9 min ago stays", with(meeting, now - 60, now - 540), true, now - 60},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Data d;
        d.reminders.push_back(row.before);
        sweep_reminders(d, now, berlin());
        EXPECT_EQ(d.reminders[0].enabled, row.enabled);
        EXPECT_EQ(d.reminders[0].next_due, row.next_due);
    }
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name into its argument, so this has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/wendo-core-XXXXXX";
        root_ = mkdtemp(tmpl);
        setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);
        // The folder isn't created here, so whoever saves first has to make it.
        path_ = root_ / "app.wendo.desktop" / "wendo.json";
    }
    void TearDown() override { fs::remove_all(root_); }

    // The callbacks hold a pointer to the fixture, so the shell must not be used after the test
    // has ended.
    Shell recording_shell() {
        Shell s;
        s.emit = [this](std::string_view w, std::string_view e, std::string_view p) {
            // Four threads commit at once in one of the tests, so the list of events is guarded.
            std::lock_guard lock(events_lock_);
            // Window, event name and payload are joined by single spaces; the tests compare this
            // whole string.
            events_.push_back(std::string(w) + " " + std::string(e) + " " + std::string(p));
        };
        s.set_pause_label = [this](std::string_view l) { labels_.emplace_back(l); };
        return s;
    }

    fs::path root_, path_;
    std::mutex events_lock_;
    std::vector<std::string> events_;
    std::vector<std::string> labels_;
};

TEST_F(CoreTest, FirstStartSavesSweptDefaults) {
    const int64_t now = at(2026, 12, 16, 10, 17);
    Started s = start_core(recording_shell(), path_, now, berlin());
    EXPECT_FALSE(s.from_file);
    ASSERT_TRUE(fs::exists(path_));
    auto saved = load_data(path_);
    EXPECT_TRUE(saved.from_file);
    // 11:02 is 45 minutes after the start at 10:17: the saved file already holds swept times, not
    // the bare defaults.
    EXPECT_EQ(saved.data.reminders[0].next_due, at(2026, 12, 16, 11, 2));
    EXPECT_EQ(saved.data.reminders[1].next_due, std::nullopt);
    EXPECT_EQ(s.state->inner.data, saved.data);

    // A second start on the same path finds the file the first one wrote, so it reads that instead
    // of making defaults.
    Started again = start_core(recording_shell(), path_, now + 5, berlin());
    EXPECT_TRUE(again.from_file);
    EXPECT_TRUE(events_.empty()) << "start-up saves without telling the pages";
}

// A writer's change and copy, as every writer makes them.
Snapshot change(AppState& state, const std::function<void(Data&)>& edit) {
    std::lock_guard lock(state.data_lock);
    edit(state.inner.data);
    return take_snapshot(state.inner);
}

TEST_F(CoreTest, CommitSavesThenTellsTheSettingsWindowThenTheTray) {
    Started s = start_core(recording_shell(), path_, at(2026, 12, 16, 10, 17), berlin());
    Snapshot named = change(*s.state, [](Data& d) { d.settings.user_name = "Zoë"; });
    commit_data(*s.state, named);
    ASSERT_TRUE(wait_for_saves(*s.state));
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0], "reminders wendo://data-changed " + dump_compact(to_json(named.data)));
    EXPECT_EQ(load_data(path_).data, named.data);
    EXPECT_TRUE(labels_.empty()) << "no pause item yet";

    s.state->pause_item = true;
    // Half of INT64_MAX lies far in the future whatever the clock says, so this pause is running;
    // the 1 in the next commit is one second after the epoch, so that pause is long over.
    commit_data(*s.state, change(*s.state, [](Data& d) { d.settings.paused_until = INT64_MAX / 2; }));
    commit_data(*s.state, change(*s.state, [](Data& d) { d.settings.paused_until = 1; }));  // in the past
    // The labels are read without another wait for saves, so this also relies on the label being
    // set before commit_data returns.
    EXPECT_EQ(labels_, (std::vector<std::string>{"Resume reminders", "Pause for 1 hour"}));
}

// Two writers copy in one order and commit in the other: the older copy
// changes nothing, so the file, the page and the tray end on the newer one.
TEST_F(CoreTest, AnOlderSnapshotCommittedLaterChangesNothing) {
    Started s = start_core(recording_shell(), path_, at(2026, 12, 16, 10, 17), berlin());
    s.state->pause_item = true;
    Snapshot paused = change(*s.state, [](Data& d) { d.settings.paused_until = INT64_MAX / 2; });
    Snapshot resumed = change(*s.state, [](Data& d) { d.settings.paused_until.reset(); });
    ASSERT_LT(paused.generation, resumed.generation);

    commit_data(*s.state, resumed);
    ASSERT_TRUE(wait_for_saves(*s.state));
    // Comparing contents alone would also pass if the older copy were written and then replaced by
    // the newer one; an unchanged write time rules that out.
    const auto modified = fs::last_write_time(path_);
    commit_data(*s.state, paused);
    ASSERT_TRUE(wait_for_saves(*s.state));
    EXPECT_EQ(load_data(path_).data, resumed.data);
    EXPECT_EQ(fs::last_write_time(path_), modified) << "the older copy is not written at all";
    EXPECT_EQ(events_, (std::vector<std::string>{"reminders wendo://data-changed " +
                                                 dump_compact(to_json(resumed.data))}));
    // A single label: had the older commit reached the tray, "Resume reminders" would follow here.
    EXPECT_EQ(labels_, (std::vector<std::string>{"Pause for 1 hour"}));
}

// The tray is built with a fixed label; a pause saved by an earlier run must
// show as soon as the pause item exists.
TEST_F(CoreTest, RefreshShowsAPauseThatOutlivedTheLastRun) {
    // The real clock is used because refresh_pause_label is given no time of its own to compare
    // the pause with.
    const int64_t now = now_seconds();
    Data paused = default_data();
    // 3000 s is 50 minutes, far longer than the test runs, so the pause can't end midway.
    paused.settings.paused_until = now + 3000;
    save_data(path_, paused);
    Started s = start_core(recording_shell(), path_, now, berlin());

    refresh_pause_label(*s.state);
    EXPECT_TRUE(labels_.empty()) << "no pause item yet";
    s.state->pause_item = true;
    refresh_pause_label(*s.state);
    EXPECT_EQ(labels_, (std::vector<std::string>{"Resume reminders"}));
    EXPECT_TRUE(events_.empty()) << "nothing changed, nothing to tell the page";
}

// Four threads make 40 commits each, 160 in all, to one data file.
TEST_F(CoreTest, ConcurrentCommitsNeverShareTheTemporaryFile) {
    Started s = start_core(recording_shell(), path_, at(2026, 12, 16, 10, 17), berlin());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
                commit_data(*s.state, change(*s.state, [&](Data& d) {
                    // Each name is unique and its length varies: thread 2 at i = 3 writes "thread
                    // 2 xxx". Bytes left over from a longer save, or mixed from two saves, would
                    // therefore show when the file is read.
                    d.settings.user_name = "thread " + std::to_string(t) + " " + std::string(static_cast<size_t>(i), 'x');
                }));
        });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(wait_for_saves(*s.state));
    auto loaded = load_data(path_);
    EXPECT_TRUE(loaded.from_file);
    // All threads have been joined, so the state can't change any more and must equal what was
    // saved last.
    EXPECT_EQ(loaded.data, snapshot_data(*s.state)) << "the last change wins";
    ASSERT_FALSE(events_.empty());
    // The number of events is left open; what counts is that the last one carries the same data as
    // the file.
    EXPECT_EQ(events_.back(), "reminders wendo://data-changed " + dump_compact(to_json(loaded.data)));
}

}  // namespace
}  // namespace wendo
