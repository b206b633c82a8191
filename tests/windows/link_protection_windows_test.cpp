// Calendar links through CryptProtectData, and the data file that holds them.

#include "platform/link_protection.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "store/data_file.h"
#include "store/records_json.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

TEST(LinkProtection, RoundTripAsOneLineOfBase64) {
    const std::string rows[] = {
        "https://example.test/cal.ics",
        "HTTP://example.test:8080/a?b=c&d=%20",
        "https://example.test/\xC3\xA4\xE2\x82\xAC/\xF0\x9F\x93\x85.ics",
        "https://example.test/" + std::string(1979, 'x'),  // the longest link, 2000 bytes
    };
    for (const auto& link : rows) {
        SCOPED_TRACE(link.substr(0, 40));
        auto stored = protect_link(link);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(stored->size() % 4, 0u);
        EXPECT_EQ(stored->find("example"), std::string::npos);
        EXPECT_EQ(unprotect_link(*stored), link);
    }
}

TEST(LinkProtection, WhatDoesNotUnprotectReadsAsEmpty) {
    const std::string good = *protect_link("https://example.test/cal.ics");
    // One byte changed in the sealed data near the end (Wine checks only the
    // sealed part; Windows any byte).
    std::string tampered = good;
    const size_t at = good.size() - 12;
    tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
    const std::string rows[] = {
        "",
        "not base64 at all!",
        "bm90IGEgbGluaw==",               // Base64, but not a protected blob
        tampered,                         // a protected blob with one byte changed
        good.substr(0, good.size() - 4),  // cut short
        good.substr(0, 20) + "\r\n" + good.substr(20),  // stray characters the Windows decoder would skip
    };
    for (const auto& stored : rows) {
        SCOPED_TRACE(stored.substr(0, 40));
        EXPECT_EQ(unprotect_link(stored), "");
    }
}

class DataFileWindows : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / ("wendo-data-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root_);
        path_ = root_ / "nested" / "app.wendo.desktop" / "wendo.json";
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path root_, path_;
};

// The whole road: the save makes the folders, protects the link with DPAPI
// and moves the file into place; the load unprotects it again.
TEST_F(DataFileWindows, SavedLinksAreProtectedAndReadBack) {
    Data d = default_data();
    Calendar c;
    c.id = "c1";
    c.name = "Work";
    c.url = "https://example.test/secret.ics";
    d.calendars.push_back(c);
    ASSERT_TRUE(save_data(path_, d).ok());
    const std::string first = read(path_);
    EXPECT_EQ(first.find("secret"), std::string::npos);
    EXPECT_FALSE(fs::exists(path_.parent_path() / "wendo.tmp"));
    ASSERT_TRUE(save_data(path_, d).ok());  // replaces the existing file
    LoadedData loaded = load_data(path_);
    ASSERT_TRUE(loaded.from_file);
    EXPECT_EQ(loaded.data, d);
}

// A link that does not unprotect here (another user's or machine's, as after
// a copy) is kept as stored through every save, never in the JSON the page
// gets, instead of being saved over with the empty link.
TEST_F(DataFileWindows, ALinkThatDoesNotUnprotectIsKeptAsStored) {
    std::string other = *protect_link("https://example.test/secret.ics");
    const size_t at = other.size() - 12;
    other[at] = other[at] == 'A' ? 'B' : 'A';  // no longer this user's blob
    const std::string rows[] = {other, "bm90IGEgbGluaw=="};
    for (const auto& stored : rows) {
        SCOPED_TRACE(stored.substr(0, 40));
        fs::create_directories(path_.parent_path());
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            << R"({"calendars": [{"id": "c1", "name": "Work", "url": ")" << stored << R"("}]})";
        LoadedData loaded = load_data(path_);
        ASSERT_TRUE(loaded.from_file);
        EXPECT_EQ(loaded.data.calendars.at(0).url, "");
        EXPECT_EQ(dump_compact(to_json(loaded.data)).find(stored), std::string::npos);
        ASSERT_TRUE(save_data(path_, loaded.data).ok());
        EXPECT_NE(read(path_).find("\"url\": \"" + stored + "\""), std::string::npos) << read(path_);
    }
}

}  // namespace
}  // namespace wendo
