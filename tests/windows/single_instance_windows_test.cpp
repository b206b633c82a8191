// The single-instance guard: a second claim in the same session hands over
// through the pipe and the running instance hears of it.

#include "platform/windows/single_instance_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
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

// A start in another process: the guard and the pipe are found across
// processes. The child is this test program running only the test below.
TEST(SingleInstance, AnotherProcessHandsOver) {
    const std::wstring name = L"app.wendo.desktop.child-" + std::to_wstring(GetCurrentProcessId());
    std::mutex m;
    std::condition_variable cv;
    bool launched = false;
    ASSERT_EQ(claim_single_instance_named(name, {}, [&] {
                  std::lock_guard lock(m);
                  launched = true;
                  cv.notify_all();
              }),
              InstanceRole::Primary);

    wchar_t exe[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    ASSERT_TRUE(SetEnvironmentVariableW(L"WENDO_TEST_INSTANCE_NAME", name.c_str()));
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=SingleInstanceChild.*";
    // The child's own test report would read as this program's: send it to NUL.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(exe, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(nul);
    SetEnvironmentVariableW(L"WENDO_TEST_INSTANCE_NAME", nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u) << "the child did not hand over";
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return launched; }));
}

// Runs only as the child of AnotherProcessHandsOver.
TEST(SingleInstanceChild, HandsOver) {
    const char* name = std::getenv("WENDO_TEST_INSTANCE_NAME");
    if (!name) GTEST_SKIP() << "runs as the child of SingleInstance.AnotherProcessHandsOver";
    const std::wstring wide(name, name + std::strlen(name));
    EXPECT_EQ(claim_single_instance_named(wide, {"wendo.exe"}, [] {}), InstanceRole::HandedOver);
}

}  // namespace
}  // namespace wendo
