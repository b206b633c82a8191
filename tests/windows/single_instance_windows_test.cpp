// The single-instance guard: a second claim in the same session hands over
// through the pipe and the running instance hears of it.

#include "platform/windows/single_instance_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wendo {
namespace {

TEST(SingleInstance, LaterStartsHandOverToTheFirst) {
    const std::wstring name = L"app.wendo.desktop.test-" + std::to_wstring(GetCurrentProcessId());
    std::mutex m;
    std::condition_variable cv;
    int launches = 0;
    auto on_launch = [&] {
        std::lock_guard lock(m);
        ++launches;
        cv.notify_all();
    };
    ASSERT_EQ(claim_single_instance_named(name, {"wendo.exe"}, on_launch), InstanceRole::Primary);

    struct Row {
        const char* name;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"no arguments", {}},
        {"some arguments", {"wendo.exe", "--ignored", "\xC3\xA4"}},
        {"arguments longer than the pipe takes", std::vector<std::string>(200, std::string(1000, 'x'))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = launches;
        EXPECT_EQ(claim_single_instance_named(name, row.args, [] { ADD_FAILURE() << "a later start is not primary"; }),
                  InstanceRole::HandedOver);
        std::unique_lock lock(m);
        // Handed over means the running instance answered after its callback.
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return launches == before + 1; }));
    }
}

}  // namespace
}  // namespace wendo
