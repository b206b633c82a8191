// Hostile JSON through every entry point that reads outside JSON: the data
// file at start-up, a page's command arguments and the release manifest. Each
// document is answered (accepted or refused) within a deadline that only
// guards against a freeze; a crash ends the test binary.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "state/command_table.h"
#include "store/data_file.h"
#include "update/release.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

// A depth of 2 gives [[1]]: the brackets balance, so depth is the one thing that can be refused.
std::string nested_arrays(size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// A depth of 2 gives {"a":{"a":1}}, the same nesting made through object members.
std::string nested_objects(size_t depth) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += R"({"a":)";
    return s + "1" + std::string(depth, '}');
}

// For n = 2 this gives "k0":0,"k1":0 without braces, so that the keys can stand in the outer
// object or be wrapped as the value of a field.
std::string many_keys(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return s;
}

// One or more members put first into each entry point's otherwise valid
// object, so that a key always follows them.
struct Row {
    const char* name;
    // Has no comma at either end; each test adds the comma and its own members after it.
    std::string members;
    bool accepted;
    const char* reason_has;  // when refused
};

// Refused rows quote the limit as the text 64, so a change to kMaxJsonDepth has to be made in
// these strings too. The last row repeats k149999, the final key that many_keys(150000) makes.
// Comparing every key with all earlier ones would take about 11 billion comparisons for 150000
// keys, which is the kind of slowness the deadline can catch.
std::vector<Row> rows() {
    // With a limit of 64, 63 arrays inside the outer object reach level 64 and pass, while 64
    // arrays reach level 65 and are refused.
    const size_t limit = kMaxJsonDepth;
    return {
        {"arrays 100000 deep, then a key", "\"x\":" + nested_arrays(100000), false, "nested more than 64"},
        {"objects 100000 deep, then a key", "\"x\":" + nested_objects(100000), false, "nested more than 64"},
        {"a million brackets never closed", "\"x\":" + std::string(1000000, '['), false, "nested more than 64"},
        // The outer object is the first level.
        {"as deep as allowed", "\"x\":" + nested_arrays(limit - 1), true, ""},
        {"one level deeper", "\"x\":" + nested_arrays(limit), false, "nested more than 64"},
        {"150000 keys", many_keys(150000), true, ""},
        {"150000 keys in a field", "\"x\":{" + many_keys(150000) + "}", true, ""},
        {"150000 keys, the last given twice", many_keys(150000) + ",\"k149999\":1", false, "duplicate field \"k149999\""},
    };
}

// Runs `work` on its own thread and fails when it has not ended in time.
void answered_in_time(const std::function<void()>& work) {
    // Owned jointly by the waiting function and the detached thread: the waiter may return while
    // the thread is still notifying or unlocking, and the mutex must outlive that.
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    // The thread has its own copy of the callable. What the callable captured by reference stays
    // alive too, because this function returns after the work is done or else ends the process.
    std::thread([shared, work] {
        work();
        // The flag changes under the mutex, so the waiter can't miss it between testing the flag
        // and going to sleep.
        std::lock_guard lock(shared->m);
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock lock(shared->m);
    // The condition is tested before the first wait, so work that finished early is noticed even
    // though its notification has passed.
    if (!shared->cv.wait_for(lock, std::chrono::seconds(20), [&] { return shared->done; })) {
        // The reader is stuck: nothing sensible can follow in this process.
        ADD_FAILURE() << "no answer within 20 s";
        // _Exit doesn't flush the standard streams, so without this the failure message could be
        // lost.
        std::fflush(stdout);
        std::_Exit(1);
    }
}

class UntrustedJson : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wendo-json-XXXXXX";
        root_ = mkdtemp(tmpl);
        setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);
        path_ = root_ / "app.wendo.desktop" / "wendo.json";
        // The test writes the data file itself, and an ofstream doesn't create missing folders.
        fs::create_directories(path_.parent_path());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    fs::path path_;
};

TEST_F(UntrustedJson, DataFileAtStartUp) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        // The settings come after the row's members, so finding chime switched off shows that
        // reading went on past them.
        const std::string text = "{" + row.members + R"(,"settings":{"chime":false}})";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // load_data opens it.
        std::ofstream(path_, std::ios::binary) << text;
        LoadedData loaded;
        std::string err;
        answered_in_time([&] {
            testing::internal::CaptureStderr();
            loaded = load_data(path_);
            err = testing::internal::GetCapturedStderr();
        });
        EXPECT_EQ(loaded.from_file, row.accepted);
        if (row.accepted) {
            EXPECT_FALSE(loaded.data.settings.chime);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(loaded.data, default_data());
            // rfind from position 0 tests for a prefix without searching the rest. The message is
            // cut to 300 characters because these documents run to a megabyte and more.
            EXPECT_EQ(err.rfind("wendo: could not read " + path_.string() + " (", 0), 0u) << err.substr(0, 300);
            EXPECT_NE(err.find(row.reason_has), std::string::npos) << err.substr(0, 300);
            EXPECT_NE(err.find("); starting fresh\n"), std::string::npos);
            EXPECT_TRUE(fs::exists(path_.parent_path() / "wendo.broken.json"));
            // The refused file has been moved aside, so the next row starts by writing a new one.
            EXPECT_FALSE(fs::exists(path_));
        }
    }
}

TEST_F(UntrustedJson, CommandArguments) {
    CommandTable table;
    // Sends back the member that follows the hostile ones, so an accepted row shows that the
    // arguments were read to the end.
    add_command(table, "echo_id", [](AppState&, const Json& args) { return value_reply(args.at("id")); });
    AppState state;
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        const std::string args = "{" + row.members + R"(,"id":"r1"})";
        CommandReply reply;
        answered_in_time([&] { reply = run_command(table, state, "echo_id", args); });
        if (row.accepted) {
            EXPECT_EQ(reply.kind, CommandReply::Kind::Value) << reply.text.substr(0, 300);
            // The reply is JSON text, so the string arrives with its quotation marks.
            EXPECT_EQ(reply.text, "\"r1\"");
        } else {
            EXPECT_EQ(reply.kind, CommandReply::Kind::BadArgument);
            EXPECT_EQ(reply.text.rfind("command \"echo_id\": invalid arguments: ", 0), 0u) << reply.text.substr(0, 300);
            EXPECT_NE(reply.text.find(row.reason_has), std::string::npos) << reply.text.substr(0, 300);
        }
    }
}

TEST_F(UntrustedJson, ReleaseManifest) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        const std::string text = "{" + row.members +
                                 R"(,"version":"9.9.9","platforms":{"linux-x86_64":{"url":"https://example.org/wendo",)"
                                 R"("signature":"c2ln"}}})";
        // Starts as an error whose text matches none of the expected reasons, so a parse that
        // never assigned its answer fails accepted and refused rows alike.
        Result<UpdateOffer> offer = Error{"not answered"};
        // No key is passed in, so this covers the reading of the manifest and not the check of its
        // signature.
        answered_in_time([&] { offer = parse_update_manifest(text, "linux-x86_64"); });
        if (row.accepted) {
            ASSERT_TRUE(offer.ok()) << offer.error().substr(0, 300);
            EXPECT_EQ(offer->version, "9.9.9");
        } else {
            ASSERT_FALSE(offer.ok());
            EXPECT_NE(offer.error().find("The update information could not be read"), std::string::npos);
            EXPECT_NE(offer.error().find(row.reason_has), std::string::npos) << offer.error().substr(0, 300);
        }
    }
}

}  // namespace
}  // namespace wendo
