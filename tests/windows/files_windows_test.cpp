// Durable writes and the replacing move on Windows.

#include "platform/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

class FilesWindows : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / ("wendo-files-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path root_;
};

TEST_F(FilesWindows, WriteTruncatesAndReplaceSwapsInOneStep) {
    const fs::path tmp = root_ / "wendo.tmp", data = root_ / "wendo.json";
    ASSERT_TRUE(write_file_durably(tmp, std::string(100000, 'a')).ok());
    const std::string bytes("{\r\n}\0\xff" "end", 8);  // written as they are: no text-mode line ends
    ASSERT_TRUE(write_file_durably(tmp, bytes).ok());
    EXPECT_EQ(read(tmp), bytes);
    ASSERT_TRUE(write_file_durably(data, "old").ok());
    ASSERT_TRUE(replace_file(tmp, data).ok());
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_EQ(read(data).substr(0, 4), "{\r\n}");
}

TEST_F(FilesWindows, FailuresNameTheStepAndThePath) {
    auto w = write_file_durably(root_ / "missing" / "wendo.tmp", "x");
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().rfind("cannot create ", 0), 0u) << w.error();
    EXPECT_NE(w.error().find("missing"), std::string::npos);

    auto r = replace_file(root_ / "absent.tmp", root_ / "wendo.json");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("cannot rename ", 0), 0u) << r.error();

    // A folder in the way of the temporary file, as the store's tests use.
    fs::create_directory(root_ / "wendo.tmp");
    EXPECT_FALSE(write_file_durably(root_ / "wendo.tmp", "x").ok());
}

TEST(DataFolder, IsTheRoamingFolderWithTheIdentifier) {
    auto folder = data_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->filename(), "app.wendo.desktop");
    wchar_t appdata[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH), 0u);
    EXPECT_TRUE(fs::equivalent(folder->parent_path(), fs::path(appdata)));
}

}  // namespace
}  // namespace wendo
