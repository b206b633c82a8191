// Private files: the data folder and file are the user's alone, temporary files
// are made afresh and never written through a planted link, and the link key
// is found like the data folder when HOME is unset.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/autostart.h"
#include "platform/linux/paths_linux.h"
#include "platform/paths.h"
#include "store/data_file.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wendo-private-XXXXXX";
        root_ = mkdtemp(tmpl);
        old_umask_ = ::umask(022);  // the usual desktop umask
        setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        folder_ = root_ / "config" / "app.wendo.desktop";
        data_ = folder_ / "wendo.json";
        victim_ = root_ / "victim.txt";
        std::ofstream(victim_) << "not Wendo's";
    }
    void TearDown() override {
        ::umask(old_umask_);
        fs::remove_all(root_);
    }

    fs::path root_, folder_, data_, victim_;
    mode_t old_umask_ = 0;
};

TEST_F(PrivateFilesTest, NewDataFolderAndFileAreTheUsersAlone) {
    ASSERT_TRUE(save_data(data_, default_data()).ok());
    EXPECT_EQ(mode_of(folder_), 0700u);
    EXPECT_EQ(mode_of(data_), 0600u);
}

TEST_F(PrivateFilesTest, ExistingWideFolderAndFileAreTightenedAtTheNextSave) {
    fs::create_directories(folder_);
    std::ofstream(data_) << "{}";
    ::chmod(folder_.c_str(), 0755);
    ::chmod(data_.c_str(), 0644);
    ASSERT_TRUE(save_data(data_, default_data()).ok());
    EXPECT_EQ(mode_of(folder_), 0700u);
    EXPECT_EQ(mode_of(data_), 0600u);
}

// A link planted under a temporary name must neither receive the text nor
// end up as the saved file.
TEST_F(PrivateFilesTest, PlantedLinkAsTemporaryFileIsNeverWrittenThrough) {
    struct Row {
        const char* name;
        bool dangling;
    };
    for (Row row : {Row{"link to a file", false}, Row{"dangling link", true}}) {
        SCOPED_TRACE(row.name);
        fs::create_directories(folder_);
        fs::path target = row.dangling ? root_ / "created-by-wendo.txt" : victim_;
        fs::remove(folder_ / "wendo.tmp");
        fs::create_symlink(target, folder_ / "wendo.tmp");
        ASSERT_TRUE(save_data(data_, default_data()).ok());
        EXPECT_EQ(read(victim_), "not Wendo's");
        EXPECT_FALSE(fs::exists(root_ / "created-by-wendo.txt"));
        EXPECT_FALSE(fs::is_symlink(data_));
        EXPECT_NE(read(data_).find("\"water\""), std::string::npos);
    }
}

TEST_F(PrivateFilesTest, AutostartEntryIsNeverWrittenThroughAPlantedLink) {
    fs::path folder = root_ / "config" / "autostart";
    fs::create_directories(folder);
    fs::create_symlink(victim_, folder / "app.wendo.desktop.desktop.tmp");
    ASSERT_TRUE(autostart_enable().ok());
    EXPECT_EQ(read(victim_), "not Wendo's");
    fs::path entry = folder / "app.wendo.desktop.desktop";
    EXPECT_FALSE(fs::is_symlink(entry));
    EXPECT_NE(read(entry).find("Exec="), std::string::npos);
    auto on = autostart_is_enabled();
    ASSERT_TRUE(on.ok());
    EXPECT_TRUE(*on);
}

// Without HOME the data folder falls back to the password database; the key
// folder must land in the same home, or every save with a calendar fails.
TEST_F(PrivateFilesTest, FoldersWithoutHomeComeFromThePasswordDatabase) {
    std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    fs::path home = pw->pw_dir;
    auto data = data_folder();
    auto key = link_key_folder();
    if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
    ASSERT_TRUE(data.has_value());
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*data, home / ".config" / "app.wendo.desktop");
    EXPECT_EQ(*key, home / ".local" / "share" / "app.wendo.desktop");
}

}  // namespace
}  // namespace wendo
