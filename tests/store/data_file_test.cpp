/*
 * Checks how the JSON data file is loaded and saved, using real files in a temporary folder made
 * for each test. Tests put raw text at the path or call save_data, then compare the loaded data,
 * the files left behind and the text on stderr. A missing file gives defaults quietly, a broken
 * one is moved to a free name, and an unreadable one stays put and holds saving. Calendar links
 * depend on a key under XDG_DATA_HOME, so changing that variable between save and load takes the
 * key away. Saving processes are also killed midway to see what they leave.
 */
#include "store/data_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>
#include <random>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/records_json.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

// The data path and XDG_DATA_HOME lie in separate branches of root_, so the link key never lands
// in the real home folder. Some tests point the variable elsewhere; the next SetUp sets it again.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wendo-store-XXXXXX";
        root_ = mkdtemp(tmpl);
        setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);
        // Only the path is set. The folders are not made here, since tests check that loading
        // leaves them missing and that saving creates them.
        path_ = root_ / "config" / "app.wendo.desktop" / "wendo.json";
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // A missing file reads as an empty string, just like an empty one; use fs::exists where the
    // difference matters.
    std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Tests reach this calendar as calendars.at(0), which holds only while default_data has no
    // calendars of its own.
    static Data with_calendar(std::string url) {
        Data d = default_data();
        Calendar c;
        c.id = "c1";
        c.name = "Work";
        c.url = std::move(url);
        d.calendars.push_back(c);
        return d;
    }

    fs::path root_;
    fs::path path_;
};

TEST_F(DataFileTest, MissingFileGivesFirstRunDataQuietly) {
    testing::internal::CaptureStderr();
    LoadedData loaded = load_data(path_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(loaded.from_file);
    EXPECT_EQ(loaded.data, default_data());
    EXPECT_FALSE(fs::exists(path_.parent_path())) << "loading must not create the folder";
}

// An empty list in a file that exists is kept as it is: the reminders of default_data belong to
// the first run only.
TEST_F(DataFileTest, EmptyObjectIsAFileWithNoReminders) {
    write(path_, "{}");
    LoadedData loaded = load_data(path_);
    EXPECT_TRUE(loaded.from_file);
    EXPECT_TRUE(loaded.data.reminders.empty());
}

// Each broken file goes to a name of its own: the earlier ones stay.
TEST_F(DataFileTest, BrokenFilesAreSetAside) {
    struct Row { const char* name; std::string text; const char* aside; };
    // The rows build on each other. Each load leaves its file behind, so the third row gets -3
    // because the first two names are taken; moving or adding a row means renumbering the rest.
    // Text that parses as JSON but holds values the loader refuses, such as a negative snooze,
    // counts as broken too.
    const Row rows[] = {
        {"not json", "{nope", "wendo.broken.json"},
        {"not utf-8", std::string("{\"settings\": {\"userName\": \"\xff\xfe\"}}"), "wendo.broken-2.json"},
        {"weekly schedule", R"({"reminders": [{"id": "a", "title": "t", "schedule": {"type": "weekly"}}]})",
         "wendo.broken-3.json"},
        {"negative snooze", R"({"settings": {"snoozeMinutes": -5}})", "wendo.broken-4.json"},
        {"trailing text", "{} {}", "wendo.broken-5.json"},
        {"empty", "", "wendo.broken-6.json"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        write(path_, row.text);
        testing::internal::CaptureStderr();
        LoadedData loaded = load_data(path_);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded.from_file);
        EXPECT_EQ(loaded.data, default_data());
        std::string prefix = "wendo: could not read " + path_.string() + " (";
        // rfind with position 0 can match only at the start, so this is a starts-with test.
        EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
        // 18 is the length of the expected ending, newline included; the two must change together.
        EXPECT_EQ(err.substr(err.size() - 18), "); starting fresh\n") << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        EXPECT_NE(err.find(std::string("; set aside as ") + row.aside + ")"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(path_));
        // Checks the files of all rows up to and including this one: on the third pass, three of
        // them. Comparing addresses finds the current row in the array.
        for (auto& earlier : rows) {
            EXPECT_EQ(read(path_.parent_path() / earlier.aside), earlier.text) << earlier.aside;
            if (&earlier == &row) break;
        }
    }
}

// The first free name, whatever holds the taken ones; a gap is used, never an
// existing name.
TEST_F(DataFileTest, SetAsideNamesNeverReplaceAnEarlierOne) {
    // In taken, a name ending in / is made as a folder and one ending in @ as a link to nothing;
    // the others become plain files.
    struct Row { const char* name; std::vector<std::string> taken; const char* free; };
    const Row rows[] = {
        {"none yet", {}, "wendo.broken.json"},
        {"the first", {"wendo.broken.json"}, "wendo.broken-2.json"},
        {"two", {"wendo.broken.json", "wendo.broken-2.json"}, "wendo.broken-3.json"},
        {"a gap at the first", {"wendo.broken-2.json"}, "wendo.broken.json"},
        {"a gap in the middle", {"wendo.broken.json", "wendo.broken-3.json"}, "wendo.broken-2.json"},
        {"a folder", {"wendo.broken.json/"}, "wendo.broken-2.json"},
        {"a dangling link", {"wendo.broken.json@"}, "wendo.broken-2.json"},
        {"other names do not count", {"wendo.broken-1.json", "wendo.broken.json.bak"}, "wendo.broken.json"},
    };
    const fs::path folder = path_.parent_path();
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs an empty folder, or names taken by the row before would shift the result.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (std::string name : row.taken) {
            // The last character is only a marker and is cut off before the name is used. The link
            // case matters because fs::exists follows links and would report a dangling one as
            // missing, making a taken name look free.
            if (name.back() == '/') fs::create_directory(folder / name.substr(0, name.size() - 1));
            else if (name.back() == '@') fs::create_symlink("nowhere", folder / name.substr(0, name.size() - 1));
            else write(folder / name, "taken");
        }
        EXPECT_EQ(set_aside_name(folder), folder / row.free);
    }
}

// A file that is there but cannot be read is no broken file: it stays as it
// is, under its name, and the caller learns why.
TEST_F(DataFileTest, UnreadableFilesAreLeftInPlace) {
    struct Row {
        const char* name;
        std::function<void()> make;
        std::function<bool()> unchanged;
    };
    // In the first row write makes path_ itself a folder, as the parent of the file inside. In the
    // second the link's relative target is its own name, so following it never ends and opening
    // fails. The checks look at the link itself, not at what it points to.
    const Row rows[] = {
        {"a folder in its place",
         [this] {
             fs::create_directories(path_);
             write(path_ / "inside", "kept");
         },
         [this] { return fs::is_directory(path_) && read(path_ / "inside") == "kept"; }},
        {"a link that loops", [this] { fs::create_symlink(path_.filename(), path_); },
         [this] { return fs::is_symlink(path_) && fs::read_symlink(path_) == path_.filename(); }},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(path_.parent_path());
        fs::create_directories(path_.parent_path());
        row.make();
        testing::internal::CaptureStderr();
        LoadedData loaded = load_data(path_);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded.from_file);
        EXPECT_EQ(loaded.data, default_data());
        // Must hold before the text is used below, as reading an empty optional is undefined.
        ASSERT_TRUE(loaded.unreadable.has_value());
        EXPECT_NE(loaded.unreadable->find(path_.string()), std::string::npos) << *loaded.unreadable;
        EXPECT_EQ(err, "wendo: could not read " + path_.string() + " (" + *loaded.unreadable + "); saving is held\n");
        EXPECT_TRUE(row.unchanged());
        // The parent of a set-aside name is the data folder itself, so this says that no
        // wendo.broken.json was made there.
        EXPECT_FALSE(fs::exists(set_aside_name(path_.parent_path()).parent_path() / "wendo.broken.json"));
    }
}

TEST_F(DataFileTest, SaveWritesThePrettyFormAndCreatesTheFolder) {
    ASSERT_TRUE(save_data(path_, default_data()).ok());
    std::string first = read(path_);
    // A byte for byte comparison works because the default data holds no link. With one, the saved
    // text differs from to_json and from one save to the next.
    EXPECT_EQ(first, dump_pretty(to_json(default_data())));
    EXPECT_EQ(first.back(), '}');
    // The text is written under this name first and then renamed, so nothing may be left of it
    // after a good save.
    EXPECT_FALSE(fs::exists(path_.parent_path() / "wendo.tmp"));
    ASSERT_TRUE(save_data(path_, default_data()).ok());
    EXPECT_EQ(read(path_), first);
    EXPECT_TRUE(load_data(path_).from_file);
}

TEST_F(DataFileTest, UnknownFieldsDisappearAtTheNextSave) {
    // Data has no place for version, so loading drops it and the next save cannot write it back.
    // The known chime field must survive the same trip.
    write(path_, R"({"version": 7, "settings": {"chime": false}})");
    LoadedData loaded = load_data(path_);
    ASSERT_TRUE(loaded.from_file);
    ASSERT_TRUE(save_data(path_, loaded.data).ok());
    EXPECT_EQ(read(path_).find("version"), std::string::npos);
    EXPECT_NE(read(path_).find("\"chime\": false"), std::string::npos);
}

TEST_F(DataFileTest, CalendarLinksAreNeverOnDiskInTheClear) {
    const std::string link = "https://calendar.example.test/private/abc123secret/basic.ics";
    Data d = with_calendar(link);
    ASSERT_TRUE(save_data(path_, d).ok());
    std::string first = read(path_);
    ASSERT_TRUE(save_data(path_, d).ok());
    std::string second = read(path_);
    for (auto* text : {&first, &second}) {
        EXPECT_EQ(text->find("abc123secret"), std::string::npos);
        EXPECT_EQ(text->find("https://"), std::string::npos);
    }
    // Equal data therefore does not mean equal files; compare the data read back, as is done
    // below.
    EXPECT_NE(first, second) << "each save uses a fresh nonce";
    auto a = data_from_file_text(first);
    auto b = data_from_file_text(second);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, d);
    EXPECT_EQ(*b, d);

    auto key = root_ / "share" / "app.wendo.desktop" / "link.key";
    // Read and write for the owner and nothing for anybody else. The mask drops the special bits,
    // which are no part of the check.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // With the key outside the data folder, a copy of that folder alone cannot open the links.
    EXPECT_NE(key.parent_path(), path_.parent_path());
}

TEST_F(DataFileTest, LinkInTheClearIsReadAndProtectedAtTheNextSave) {
    // The capitals are deliberate: a link in the clear has to be recognised whatever the case of
    // its scheme, and kept as written.
    Data d = with_calendar("HTTPS://example.test/cal.ics");
    // to_json leaves the url readable; the protection is added by save_data. That makes it the way
    // to get a file with a clear link.
    std::string clear = dump_pretty(to_json(d));
    write(path_, clear);
    LoadedData loaded = load_data(path_);
    ASSERT_TRUE(loaded.from_file);
    EXPECT_EQ(loaded.data.calendars.at(0).url, "HTTPS://example.test/cal.ics");
    ASSERT_TRUE(save_data(path_, loaded.data).ok());
    EXPECT_EQ(read(path_).find("example.test"), std::string::npos);
    EXPECT_EQ(load_data(path_).data, d);
}

TEST_F(DataFileTest, LinkThatCannotBeUnprotectedReadsAsEmpty) {
    ASSERT_TRUE(save_data(path_, with_calendar("https://example.test/a.ics")).ok());
    // Another user's key (or a lost one): the file still loads.
    setenv("XDG_DATA_HOME", (root_ / "other-user").c_str(), 1);
    LoadedData other = load_data(path_);
    ASSERT_TRUE(other.from_file);
    // Only the url is lost. The calendar keeps its other fields, and from_file shows that the file
    // was not treated as broken.
    EXPECT_EQ(other.data.calendars.at(0).url, "");
    EXPECT_EQ(other.data.calendars.at(0).name, "Work");

    // Damaged protected text reads as empty as well.
    std::string text = read(path_);
    write(path_, R"({"calendars": [{"id": "c", "name": "n", "url": "bm90IGEgbGluaw=="}]})");
    EXPECT_EQ(load_data(path_).data.calendars.at(0).url, "");
}

TEST_F(DataFileTest, DesktopCalendarsHaveNoLinkToProtect) {
    Data d = with_calendar("https://example.test/a.ics");
    Calendar desktop;
    desktop.id = "c2";
    desktop.name = "Personal";
    desktop.source = CalendarSource::desktop;
    desktop.desktop_id = "system-calendar";
    d.calendars.push_back(desktop);
    ASSERT_TRUE(save_data(path_, d).ok());
    auto json = parse_json(read(path_));
    ASSERT_TRUE(json.ok());
    // Calendars keep their order on disk, so index 1 is the desktop one. Its empty url is stored
    // empty rather than protected, and desktopId is written readably.
    const Json& stored = json->at("calendars").at(1);
    EXPECT_EQ(stored.at("url"), "");
    EXPECT_EQ(stored.at("source"), "desktop");
    EXPECT_EQ(stored.at("desktopId"), "system-calendar");
    EXPECT_EQ(read(path_).find("example.test"), std::string::npos);
    LoadedData loaded = load_data(path_);
    ASSERT_TRUE(loaded.from_file);
    EXPECT_EQ(loaded.data, d);
    EXPECT_EQ(loaded.data.calendars.at(1).locked_link, "") << "an empty url is no protected link";

    // Read without its key, the link is locked and the desktop calendar is untouched.
    setenv("XDG_DATA_HOME", (root_ / "other-user").c_str(), 1);
    LoadedData other = load_data(path_);
    EXPECT_EQ(other.data.calendars.at(0).url, "");
    EXPECT_EQ(other.data.calendars.at(1), desktop);
}

TEST_F(DataFileTest, SaveFailureIsReportedAndLeavesTheOldFile) {
    ASSERT_TRUE(save_data(path_, default_data()).ok());
    std::string before = read(path_);
    // A folder where the temporary file should go makes the write fail.
    fs::create_directory(path_.parent_path() / "wendo.tmp");
    testing::internal::CaptureStderr();
    Data changed;
    auto result = save_data(path_, changed);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(err.rfind("wendo: could not save data (", 0), 0u) << err;
    EXPECT_EQ(err.substr(err.size() - 2), ")\n");
    EXPECT_EQ(read(path_), before);
}

// A process killed at any moment while saving leaves a loadable file.
TEST_F(DataFileTest, KilledWhileSavingLeavesALoadableFile) {
    // A fixed seed gives the same delays in each run, though where a kill lands still depends on
    // scheduling.
    std::mt19937 random(12345);
    Data big = default_data();
    for (int i = 0; i < 400; ++i) {
        Reminder r = big.reminders[0];
        r.id = "r" + std::to_string(i);
        r.title = std::string(static_cast<size_t>(i % 90 + 1), 'x');
        big.reminders.push_back(r);
    }
    const int rounds = 200;
    int killed_with_tmp = 0;
    for (int round = 0; round < rounds; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never leaves this block, so it cannot go on to run the rest of the tests; only
        // the SIGKILL ends it.
        if (child == 0) {
            Data d = big;
            for (unsigned n = 0;; ++n) {
                // Changes the size at each save: 2, 39, 76 and so on, with n = 11 giving 9. As 37
                // and 400 share no factor, every size from 2 to 401 comes up before one repeats.
                // Growing the list adds default-made reminders.
                d.reminders.resize(2 + (n * 37) % 400);
                save_data(path_, d);
            }
        }
        // Waits from 2 to just under 32 ms, so the kill can land before the first save, during a
        // write or around a rename.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
        kill(child, SIGKILL);
        int status = 0;
        // Once the child is reaped nothing writes any more, so the checks below see settled files.
        // It also keeps 200 dead children from piling up.
        waitpid(child, &status, 0);
        // A leftover temporary file is allowed and only counted. It stays for the next round,
        // whose saver has to cope with it.
        if (fs::exists(path_.parent_path() / "wendo.tmp")) ++killed_with_tmp;
        if (!fs::exists(path_)) continue;  // killed before the first rename
        // Parsed directly, because load_data would set a broken file aside and return defaults,
        // which would hide the very failure looked for here.
        auto loaded = data_from_file_text(read(path_));
        ASSERT_TRUE(loaded.ok()) << "round " << round << ": " << loaded.error();
        // Two is the smallest size the child ever saves.
        EXPECT_GE(loaded->reminders.size(), 2u);
    }
    std::cout << "killed " << rounds << " savers, " << killed_with_tmp << " left a temporary file\n";
}

}  // namespace
}  // namespace wendo
