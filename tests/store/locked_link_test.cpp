// A calendar link whose key this computer cannot read at start-up (key folder
// deleted or restored without it, another XDG_DATA_HOME, a key that is not
// ours or is damaged) is kept exactly as stored through every save, never
// reaches the page's JSON, and reads again once the key is back. A key that
// exists but cannot be read is never replaced.

#include "store/data_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "store/records_json.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LockedLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wendo-locked-XXXXXX";
        root_ = mkdtemp(tmpl);
        share_ = root_ / "share";
        setenv("XDG_DATA_HOME", share_.c_str(), 1);
        key_ = share_ / "app.wendo.desktop" / "link.key";
        path_ = root_ / "config" / "app.wendo.desktop" / "wendo.json";
    }
    void TearDown() override {
        setenv("XDG_DATA_HOME", share_.c_str(), 1);
        ::chmod(key_.c_str(), 0600);
        fs::remove_all(root_);
    }
    std::string stored_url() { return parse_json(read(path_))->at("calendars").at(0).at("url").get<std::string>(); }

    static Data with_calendar(const std::string& url) {
        Data d = default_data();
        Calendar c;
        c.id = "c1";
        c.name = "Work";
        c.url = url;
        d.calendars.push_back(c);
        return d;
    }

    fs::path root_, share_, key_, path_;
    std::string key_bytes_;  // the key as made by the first save
};

TEST_F(LockedLinkTest, KeptAsStoredWhileTheKeyCannotBeReadAndReadAgainWhenItIsBack) {
    const std::string link = "https://calendar.example.test/private/abc123secret/basic.ics";
    struct Row {
        const char* name;
        bool key_stays;  // the key file is still there, only not readable
        std::function<void()> lose, restore;
    };
    const Row rows[] = {
        {"key folder deleted", false,
         [this] { fs::rename(key_.parent_path(), root_ / "backup"); },
         [this] {
             fs::remove_all(key_.parent_path());
             fs::rename(root_ / "backup", key_.parent_path());
         }},
        {"another XDG_DATA_HOME", false,
         [this] { setenv("XDG_DATA_HOME", (root_ / "other").c_str(), 1); },
         [this] { setenv("XDG_DATA_HOME", share_.c_str(), 1); }},
        // Not ours: another user's (as root, whom the mode does not stop) or
        // one this user may not open.
        {"key not readable by us", true,
         [this] {
             ASSERT_EQ(::chmod(key_.c_str(), 0), 0);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(key_.c_str(), 65534, 65534), 0);
             }
         },
         [this] {
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(key_.c_str(), 0, 0), 0);
             }
             ASSERT_EQ(::chmod(key_.c_str(), 0600), 0);
         }},
        {"key cut short", true,
         [this] { fs::resize_file(key_, 16); },
         [this] { std::ofstream(key_, std::ios::binary | std::ios::trunc) << key_bytes_; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        setenv("XDG_DATA_HOME", share_.c_str(), 1);
        ASSERT_TRUE(save_data(path_, with_calendar(link)).ok());
        const std::string stored = stored_url();
        key_bytes_ = read(key_);
        ASSERT_EQ(key_bytes_.size(), 32u);

        row.lose();
        const std::string lost_key = row.key_stays ? read(key_) : std::string();
        LoadedData loaded = load_data(path_);
        ASSERT_TRUE(loaded.from_file);
        const Calendar& c = loaded.data.calendars.at(0);
        EXPECT_EQ(c.url, "");
        EXPECT_EQ(c.name, "Work");
        const std::string page = dump_compact(to_json(loaded.data));
        EXPECT_EQ(page.find(stored), std::string::npos) << "the page never gets the protected text";
        EXPECT_EQ(page.find(stored.substr(0, 16)), std::string::npos);

        // Start-up saves at once, and every change after it saves again.
        ASSERT_TRUE(save_data(path_, loaded.data).ok());
        EXPECT_EQ(stored_url(), stored);
        loaded.data.calendars.at(0).name = "Work (renamed)";
        ASSERT_TRUE(save_data(path_, loaded.data).ok());
        EXPECT_EQ(stored_url(), stored);
        EXPECT_EQ(load_data(path_).data.calendars.at(0).name, "Work (renamed)");

        if (row.key_stays) {
            // A new link needs the key: the save fails rather than make another one.
            Data more = loaded.data;
            more.calendars.push_back(with_calendar("https://example.test/new.ics").calendars[0]);
            more.calendars.back().id = "c2";
            testing::internal::CaptureStderr();
            EXPECT_FALSE(save_data(path_, more).ok());
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(stored_url(), stored);
            EXPECT_EQ(read(key_), lost_key) << "a key that cannot be read is never replaced";
        }

        row.restore();
        EXPECT_EQ(read(key_), key_bytes_);
        LoadedData back = load_data(path_);
        EXPECT_EQ(back.data.calendars.at(0).url, link);
        EXPECT_EQ(back.data.calendars.at(0).locked_link, "");
    }
}

// A protected text that no key opens (damaged) is kept in the same way.
TEST_F(LockedLinkTest, DamagedProtectedTextIsKeptToo) {
    const std::string damaged = "bm90IGEgbGluaw==";
    fs::create_directories(path_.parent_path());
    std::ofstream(path_) << R"({"calendars": [{"id": "c", "name": "n", "url": ")" << damaged << R"("}]})";
    LoadedData loaded = load_data(path_);
    ASSERT_TRUE(loaded.from_file);
    EXPECT_EQ(loaded.data.calendars.at(0).url, "");
    ASSERT_TRUE(save_data(path_, loaded.data).ok());
    EXPECT_EQ(stored_url(), damaged);
}

}  // namespace
}  // namespace wendo

namespace wendo {
namespace {

// Only text that can be a protected link is kept locked. A plain link of
// another kind is read as the empty link, and never written back in the
// clear; an empty link stays empty through saves; a webcal link in the clear
// is a link like an https one and is protected at the next save.
TEST_F(LockedLinkTest, OnlyProtectedLookingTextIsKeptLocked) {
    struct Row {
        const char* name;
        std::string stored;
        std::string url;     // as read
        std::string saved;   // the file's url after a save; "protected" when protected
    };
    const Row rows[] = {
        {"ftp link", "ftp://host/cal.ics", "", ""},
        {"mailto text", "mailto:someone@example.test", "", ""},
        {"text with spaces", "my calendar", "", ""},
        {"empty", "", "", ""},
        {"webcal link in the clear", "webcal://example.test/cal.ics", "webcal://example.test/cal.ics", "protected"},
        {"WEBCALS in capitals", "WEBCALS://example.test/cal.ics", "WEBCALS://example.test/cal.ics", "protected"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_directories(path_.parent_path());
        std::ofstream(path_) << R"({"calendars": [{"id": "c", "name": "n", "url": ")" << row.stored << R"("}]})";
        LoadedData loaded = load_data(path_);
        ASSERT_TRUE(loaded.from_file);
        EXPECT_EQ(loaded.data.calendars.at(0).url, row.url);
        EXPECT_EQ(loaded.data.calendars.at(0).locked_link, "");
        ASSERT_TRUE(save_data(path_, loaded.data).ok());
        if (row.saved == "protected") {
            EXPECT_EQ(read(path_).find(row.stored), std::string::npos) << "no link in the clear";
            EXPECT_NE(stored_url(), "");
        } else {
            EXPECT_EQ(stored_url(), row.saved);
        }
        LoadedData back = load_data(path_);
        EXPECT_EQ(back.data.calendars.at(0).url, row.url);
        EXPECT_EQ(back.data.calendars.at(0).locked_link, "") << "an empty link is not a locked one";
    }
}

}  // namespace
}  // namespace wendo
