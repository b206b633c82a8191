/*
 * Gives each test its own folder, state and call log. Code under test works on state_, whose shell
 * callbacks append to the log; the test drains the log with take() and compares it through
 * summary() or data_changed(). Stored results can be checked in memory with data() and inner(), or
 * on disk with saved(), which first waits for pending saves.
 */
#pragma once
// A real AppState over a temporary data folder, with a shell that records
// every call, for tests of commands, ticks and sessions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "store/records_json.h"
#include "store/schedules.h"

namespace wendo::testing_support {

// One recorded call; fields that its kind does not use stay empty.
struct ShellCall {
    std::string what;  // "emit", "show", "hide", "prepare", "ignore"
    std::string window;
    std::string event;
    std::string payload;  // JSON for "emit"; "true"/"false" for "ignore"
};

struct ShellLog {
    std::mutex lock;
    std::vector<ShellCall> calls;

    // Empties the log as it returns it, so each call is seen once and the next take() shows only
    // what came later.
    std::vector<ShellCall> take() {
        std::lock_guard g(lock);
        return std::exchange(calls, {});
    }
};

// The callbacks share ownership of the log, so it lives as long as any copy of them. Names and
// payloads are copied into strings because the views may not outlast the call.
inline Shell recording_shell(std::shared_ptr<ShellLog> log) {
    Shell s;
    auto add = [log](ShellCall c) {
        std::lock_guard g(log->lock);
        log->calls.push_back(std::move(c));
    };
    s.emit = [add](std::string_view w, std::string_view e, std::string_view p) {
        add({"emit", std::string(w), std::string(e), std::string(p)});
    };
    s.show_window = [add](std::string_view w) { add({"show", std::string(w), {}, {}}); };
    s.hide_window = [add](std::string_view w) { add({"hide", std::string(w), {}, {}}); };
    s.prepare_window = [add](std::string_view w) { add({"prepare", std::string(w), {}, {}}); };
    s.set_ignore_cursor_events = [add](std::string_view w, bool ignore) {
        add({"ignore", std::string(w), {}, ignore ? "true" : "false"});
    };
    return s;
}

// Calls as short text, "emit overlay wendo://fire", "show overlay", ...
inline std::vector<std::string> summary(const std::vector<ShellCall>& calls) {
    std::vector<std::string> out;
    for (auto& c : calls) {
        std::string line = c.what + " " + c.window;
        if (c.what == "emit") line += " " + c.event;
        if (c.what == "ignore") line += " " + c.payload;
        out.push_back(line);
    }
    return out;
}

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wendo-delivery-XXXXXX";
        // mkdtemp() replaces the X characters in tmpl itself, so the array must be writable.
        dir_ = mkdtemp(tmpl);
        log_ = std::make_shared<ShellLog>();
        state_ = std::make_unique<AppState>();
        state_->data_path = dir_ / "wendo.json";
        state_->shell = recording_shell(log_);
        zone_ = find_zone("Europe/Berlin");
        // at() and local() depend on this zone, so a test without it stops here.
        ASSERT_NE(zone_, nullptr);
    }
    void TearDown() override {
        state_.reset();  // its saver ends before the folder goes
        std::filesystem::remove_all(dir_);
    }

    // Berlin wall-clock time to an instant.
    int64_t at(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) const {
        // The zone lookup gets whole minutes and the seconds are added to the instant: 9:30:15
        // passes 34200, then adds 15.
        return *local_instant(zone_, {y, mo, d}, h * 3600 + mi * 60) + s;
    }
    std::string local(int64_t t) const {
        auto m = local_moment(zone_, t);
        return format_date(m.date) + " " + format_clock_time(m.seconds);
    }

    // Replaces the data directly under the lock and starts no save, so the file does not follow.
    void set_data(Data d) {
        std::lock_guard g(state_->data_lock);
        state_->inner.data = std::move(d);
    }
    Data data() { return snapshot_data(*state_); }
    // Returns a copy made under the lock, so later changes to the state do not show in it.
    AppInner inner() {
        std::lock_guard g(state_->data_lock);
        return state_->inner;
    }
    // The result refers into d, so keep that Data in a variable: with find(data(), id) the
    // reference dangles once the statement ends. An unknown id throws, which fails the test.
    const Reminder& find(const Data& d, const std::string& id) {
        for (auto& r : d.reminders)
            if (r.id == id) return r;
        throw std::runtime_error("no reminder " + id);
    }

    // The file once every committed save has ended.
    std::string file_text() const {
        wait_for_saves(*state_);
        std::ifstream in(state_->data_path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The data file read back, to check what a commit saved.
    Data saved() const {
        auto parsed = parse_json(file_text());
        EXPECT_TRUE(parsed.ok());
        auto d = data_from_json(*parsed);
        EXPECT_TRUE(d.ok());
        // Records that do not decode fail the test above and give empty Data here, so the caller
        // can go on.
        return d.ok() ? *d : Data{};
    }
    // The "wendo://data-changed" payloads sent since the last take.
    std::vector<std::string> data_changed(const std::vector<ShellCall>& calls) const {
        std::vector<std::string> out;
        for (auto& c : calls)
            if (c.what == "emit" && c.event == kDataChangedEvent) {
                // The event is meant for the settings window alone; one sent elsewhere fails the
                // test but is still listed.
                EXPECT_EQ(c.window, kSettingsWindow);
                out.push_back(c.payload);
            }
        return out;
    }

    // The title follows from the id, "a" giving "Title a", so tests can tell reminders apart.
    // next_due is taken as given and not worked out from the schedule.
    static Reminder reminder(std::string id, Schedule schedule, std::optional<int64_t> next_due) {
        Reminder r;
        r.id = id;
        r.title = "Title " + id;
        r.schedule = std::move(schedule);
        r.next_due = next_due;
        return r;
    }

    std::filesystem::path dir_;
    std::shared_ptr<ShellLog> log_;
    std::unique_ptr<AppState> state_;
    const Zone* zone_ = nullptr;
};

}  // namespace wendo::testing_support
