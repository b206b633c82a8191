// Saves against a real file system that runs out: a 64 KiB tmpfs filled to
// the last block, or a stray "wendo.tmp" folder. The change is not counted as
// saved, the page and the tray say so, and the next tick after the space is
// freed saves it and takes the line away.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/startup.h"
#include "delivery/scheduler.h"
#include "store/data_file.h"
#include "store/records_json.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

// Writes until the file system says it is full.
void fill(const fs::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<char> block(1024, 'x');
    // The flush after each 1 KiB block matters: without it fwrite could succeed into stdio's
    // buffer and the full disk would show only later. On 64 KiB the loop ends after 64 blocks at
    // the latest.
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
}

// Gives the test a small file system of its own and a core that saves to it, and records what the
// page and the tray are told. Mounting needs root.
class DiskFull : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wendo-full-XXXXXX";
        mount_ = mkdtemp(tmpl);
        ASSERT_EQ(::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0)
            << "a small tmpfs is needed (run as root): " << std::strerror(errno);
        // Set only once the mount has succeeded, because TearDown also runs after a failed
        // assertion in SetUp and must not unmount then.
        mounted_ = true;
        path_ = mount_ / "app.wendo.desktop" / "wendo.json";
    }
    void TearDown() override {
        // The state goes before the file system its data file lives on. MNT_DETACH lets the
        // unmount succeed even if something there is still open, and remove_all then takes the
        // bare mount point.
        state_.reset();
        if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
        fs::remove_all(mount_);
    }

    // Shared with the shell's callbacks, which hold their own reference and may run on another
    // thread, hence the lock.
    struct Seen {
        std::mutex lock;
        std::vector<std::string> page, tray;
    };
    Shell shell() {
        Shell s;
        s.emit = [seen = seen_](std::string_view, std::string_view event, std::string_view payload) {
            if (event != kSaveProblemEvent) return;
            Json p = *parse_json(payload);
            std::lock_guard g(seen->lock);
            // A null payload means the problem is over and is recorded as "", so a failure and its
            // recovery read as {line, ""}.
            seen->page.push_back(p.is_null() ? "" : p.at("text").get<std::string>());
        };
        s.set_tray_tooltip = [seen = seen_](std::string_view text) {
            std::lock_guard g(seen->lock);
            seen->tray.emplace_back(text);
        };
        return s;
    }
    void commit_name(const std::string& name) {
        Snapshot s;
        {
            // The change and its snapshot are made under one lock, so the snapshot holds exactly
            // this name. The inner block releases the lock before commit_data is called.
            std::lock_guard g(state_->data_lock);
            state_->inner.data.settings.user_name = name;
            s = take_snapshot(state_->inner);
        }
        commit_data(*state_, s);
    }
    // Reads the file afresh instead of asking state_, which already holds the new name while the
    // save is failing.
    std::string name_on_disk() { return load_data(path_).data.settings.user_name; }

    fs::path mount_, path_;
    bool mounted_ = false;
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
    std::unique_ptr<AppState> state_;
};

TEST_F(DiskFull, TheChangeIsSavedAtTheFirstTickAfterSpaceIsFreed) {
    struct Row {
        const char* name;
        std::function<void(const fs::path& folder)> block, unblock;
        const char* reason;
    };
    const Row rows[] = {
        {"a full disk", [](const fs::path& f) { fill(f / "filler"); },
         [](const fs::path& f) { fs::remove(f / "filler"); }, "No space left on device"},
        {"a stray wendo.tmp folder", [](const fs::path& f) { fs::create_directory(f / "wendo.tmp"); },
         [](const fs::path& f) { fs::remove(f / "wendo.tmp"); }, "wendo.tmp"},
    };
    const Zone* zone = find_zone("Europe/Berlin");
    state_ = start_core(shell(), path_, 0, zone).state;
    ASSERT_EQ(save_problem(*state_), "");
    const fs::path folder = path_.parent_path();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // In the first round this is the name the core started with, in the second "a full disk",
        // saved by the round before.
        const std::string before = name_on_disk();
        row.block(folder);
        commit_name(row.name);
        EXPECT_FALSE(wait_for_saves(*state_));
        EXPECT_EQ(name_on_disk(), before) << "the old file stays whole";
        const std::string line = save_problem(*state_);
        EXPECT_EQ(line.rfind("Your changes could not be saved: ", 0), 0u) << line;
        EXPECT_NE(line.find(row.reason), std::string::npos) << line;
        // The closing sentence is 21 characters long, counting its leading full stop and space.
        EXPECT_EQ(line.substr(line.size() - 21), ". Wendo keeps trying.") << line;

        tick(*state_, 0, zone, {});
        EXPECT_FALSE(wait_for_saves(*state_)) << "still blocked at the next tick";

        row.unblock(folder);
        // Nothing is committed again after commit_name, so it is the tick that has to retry the
        // pending change.
        tick(*state_, 0, zone, {});
        EXPECT_TRUE(wait_for_saves(*state_));
        EXPECT_EQ(name_on_disk(), row.name);
        EXPECT_EQ(save_problem(*state_), "");
        std::lock_guard g(seen_->lock);
        // Exactly two entries, though the save failed twice: the failure at the blocked tick must
        // not repeat the line. Both lists are then emptied so that the next row starts from
        // nothing.
        EXPECT_EQ(seen_->page, (std::vector<std::string>{line, ""}));
        EXPECT_EQ(seen_->tray, (std::vector<std::string>{line, ""}));
        seen_->page.clear();
        seen_->tray.clear();
    }
}

}  // namespace
}  // namespace wendo
