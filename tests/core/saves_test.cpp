// Saves that fail, are made again and end up on disk: the saver thread, its
// retries at the tick, at a newer change and at exit, the save line on the page
// and in the tray, and a data file that cannot be read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/startup.h"
#include "delivery/scheduler.h"
#include "delivery/waiting.h"
#include "store/data_file.h"
#include "store/records_json.h"
#include "tests/support/test_state.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;
using testing_support::ShellCall;
using testing_support::StateTest;

const std::string kLineStart = "Your changes could not be saved: ";
const std::string kLineEnd = ". Wendo keeps trying.";

bool is_save_line(const std::string& text) {
    return text.rfind(kLineStart, 0) == 0 && text.size() > kLineStart.size() + kLineEnd.size() &&
           text.compare(text.size() - kLineEnd.size(), kLineEnd.size(), kLineEnd) == 0;
}

class SavesTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        tmp_ = dir_ / "wendo.tmp";
        state_->shell.set_tray_tooltip = [this](std::string_view t) {
            std::lock_guard g(log_->lock);
            log_->calls.push_back({"tooltip", {}, {}, std::string(t)});
        };
        commit([](Data& d) { d.settings.user_name = "first"; });
        ASSERT_TRUE(wait_for_saves(*state_));
        log_->take();
    }

    // A writer's change, snapshot and commit.
    Snapshot change(const std::function<void(Data&)>& edit) {
        std::lock_guard g(state_->data_lock);
        edit(state_->inner.data);
        return take_snapshot(state_->inner);
    }
    Snapshot commit(const std::function<void(Data&)>& edit) {
        Snapshot s = change(edit);
        commit_data(*state_, s);
        return s;
    }
    std::string name_on_disk() { return saved().settings.user_name; }

    // The save lines the page and the tray got, in order ("" for cleared).
    std::vector<std::string> page_lines(const std::vector<ShellCall>& calls) {
        std::vector<std::string> out;
        for (auto& c : calls)
            if (c.what == "emit" && c.event == kSaveProblemEvent) {
                Json p = *parse_json(c.payload);
                out.push_back(p.is_null() ? "" : p.at("text").get<std::string>());
            }
        return out;
    }
    std::vector<std::string> tooltips(const std::vector<ShellCall>& calls) {
        std::vector<std::string> out;
        for (auto& c : calls)
            if (c.what == "tooltip") out.push_back(c.payload);
        return out;
    }

    fs::path tmp_;
};

// A stray folder where the temporary file goes makes every save fail until it
// is gone; each way of saving again then writes the newest change.
TEST_F(SavesTest, AFailedSaveIsShownAndMadeAgainUntilItSucceeds) {
    struct Row {
        const char* name;
        std::function<void()> again;
        const char* on_disk;  // the row's own change, or the newer one
    };
    const Row rows[] = {
        {"the next tick", [this] { tick(*state_, 0, zone_, {}); }, "the next tick"},
        {"a retry", [this] { retry_saves(*state_); }, "a retry"},
        {"a newer change", [this] { commit([](Data& d) { d.settings.user_name = "newer"; }); }, "newer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_directory(tmp_);
        const std::string before = name_on_disk();
        commit([&](Data& d) { d.settings.user_name = row.name; });
        EXPECT_FALSE(wait_for_saves(*state_)) << "the file is behind";
        EXPECT_EQ(name_on_disk(), before);
        std::string line = save_problem(*state_);
        EXPECT_TRUE(is_save_line(line)) << line;
        EXPECT_NE(line.find("wendo.tmp"), std::string::npos) << "the reason names the file: " << line;
        auto calls = log_->take();
        EXPECT_EQ(page_lines(calls), std::vector<std::string>{line});
        EXPECT_EQ(tooltips(calls), std::vector<std::string>{line});

        retry_saves(*state_);
        EXPECT_FALSE(wait_for_saves(*state_)) << "still failing while the folder is there";
        EXPECT_TRUE(page_lines(log_->take()).empty()) << "the same line is not sent again";

        fs::remove(tmp_);
        row.again();
        EXPECT_TRUE(wait_for_saves(*state_));
        EXPECT_EQ(name_on_disk(), row.on_disk);
        EXPECT_EQ(save_problem(*state_), "");
        calls = log_->take();
        EXPECT_EQ(page_lines(calls), std::vector<std::string>{""});
        EXPECT_EQ(tooltips(calls), std::vector<std::string>{""});
    }
}

TEST_F(SavesTest, TheTooltipShowsTheSaveLineFirstThenTheWaitingLine) {
    set_waiting_tooltip(*state_, "Waiting: you're in a call, Drink water");
    fs::create_directory(tmp_);
    commit([](Data& d) { d.settings.user_name = "second"; });
    wait_for_saves(*state_);
    std::string line = save_problem(*state_);
    fs::remove(tmp_);
    retry_saves(*state_);
    wait_for_saves(*state_);
    set_waiting_tooltip(*state_, "");
    EXPECT_EQ(tooltips(log_->take()), (std::vector<std::string>{"Waiting: you're in a call, Drink water",
                                                                line + "\nWaiting: you're in a call, Drink water",
                                                                "Waiting: you're in a call, Drink water", ""}));
}

// At the end of the process the data as it is now reaches the disk, whether a
// writer still holds its snapshot or its save failed.
TEST_F(SavesTest, TheExitSavesTheNewestData) {
    struct Row {
        const char* name;
        std::function<void()> leave;
    };
    const Row rows[] = {
        {"a snapshot taken but not committed", [this] { change([](Data& d) { d.settings.user_name = "held"; }); }},
        {"a committed save that failed",
         [this] {
             fs::create_directory(tmp_);
             commit([](Data& d) { d.settings.user_name = "held"; });
             wait_for_saves(*state_);
             fs::remove(tmp_);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        commit([](Data& d) { d.settings.user_name = "before"; });
        ASSERT_TRUE(wait_for_saves(*state_));
        row.leave();
        {
            auto hold = save_now_and_hold(*state_);
            std::ifstream in(state_->data_path);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(data_from_file_text(text.str())->settings.user_name, "held");
            // The saver may not write while the exit holds the lock, not even this newer change.
            commit([](Data& d) { d.settings.user_name = "after"; });
        }
        // An exit that did not happen (the update's exec failed): saving goes on.
        EXPECT_EQ(name_on_disk(), "after");
    }
}

// The exit's save is newer than what the saver had in hand: once the hold
// ends, the saver must not write its older copy over it.
TEST_F(SavesTest, TheSaverNeverWritesOverTheExitsNewerSave) {
    for (int i = 0; i < 50; ++i) {
        commit([i](Data& d) { d.settings.user_name = "committed " + std::to_string(i); });
        std::string newest = "at exit " + std::to_string(i);
        change([&](Data& d) { d.settings.user_name = newest; });
        save_now_and_hold(*state_);
        ASSERT_EQ(name_on_disk(), newest);
    }
}

class StartTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wendo-saves-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("XDG_DATA_HOME", (dir_ / "share").c_str(), 1);
        path_ = dir_ / "app.wendo.desktop" / "wendo.json";
        fs::create_directories(path_.parent_path());
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::vector<std::string> folder() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(path_.parent_path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_, path_;
};

// A file that cannot be read is never set aside and never written over, not
// by a change and not at exit; the page and the tray say why.
TEST_F(StartTest, AnUnreadableFileIsKeptAndSavesAreHeld) {
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> unchanged;
    };
    const Row rows[] = {
        {"a folder in its place",
         [](const fs::path& p) {
             fs::create_directory(p);
             std::ofstream(p / "inside") << "kept";
         },
         [](const fs::path& p) { return fs::is_directory(p) && fs::exists(p / "inside"); }},
        {"a link that loops", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         [](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == p.filename(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(path_);
        row.make(path_);
        auto tooltips = std::make_shared<std::vector<std::string>>();
        Shell shell;
        shell.set_tray_tooltip = [tooltips](std::string_view t) { tooltips->emplace_back(t); };
        Started s = start_core(shell, path_, 0, find_zone("Europe/Berlin"));
        EXPECT_FALSE(s.from_file);
        std::string line = save_problem(*s.state);
        EXPECT_NE(line.find("could not read"), std::string::npos) << line;
        EXPECT_EQ(*tooltips, std::vector<std::string>{line});

        Snapshot snapshot;
        {
            std::lock_guard g(s.state->data_lock);
            s.state->inner.data.settings.user_name = "changed";
            snapshot = take_snapshot(s.state->inner);
        }
        commit_data(*s.state, snapshot);
        retry_saves(*s.state);
        EXPECT_FALSE(wait_for_saves(*s.state));
        save_now_and_hold(*s.state);
        EXPECT_TRUE(row.unchanged(path_));
        EXPECT_EQ(folder(), std::vector<std::string>{"wendo.json"}) << "nothing set aside, no temporary file";
    }
}

// A start whose first save fails shows the line and saves at the next tick.
TEST_F(StartTest, AFailedFirstSaveIsMadeAtTheNextTick) {
    fs::create_directory(path_.parent_path() / "wendo.tmp");
    Started s = start_core(Shell{}, path_, 0, find_zone("Europe/Berlin"));
    EXPECT_TRUE(is_save_line(save_problem(*s.state)));
    EXPECT_FALSE(fs::exists(path_));
    fs::remove(path_.parent_path() / "wendo.tmp");
    tick(*s.state, 0, find_zone("Europe/Berlin"), {});
    EXPECT_TRUE(wait_for_saves(*s.state));
    EXPECT_TRUE(load_data(path_).from_file);
    EXPECT_EQ(save_problem(*s.state), "");
}

}  // namespace
}  // namespace wendo
