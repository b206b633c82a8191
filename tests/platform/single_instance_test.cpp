// One Wendo per user, with real processes: a later start hands over or takes
// the guard once the running one is really gone, never runs beside it, and a
// stuck, silent or trickling local client holds up neither.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A started probe with its stdout and stderr.
struct Probe {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    std::string out_text, err_text;
    int status = -1;  // wait status once ended

    static Probe start() {
        Probe p;
        int out[2], err[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        char* argv[] = {const_cast<char*>(WENDO_PROBE), const_cast<char*>("--some-argument"), nullptr};
        EXPECT_EQ(posix_spawn(&p.pid, WENDO_PROBE, &fa, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(err[1]);
        p.out = out[0];
        p.err = err[0];
        return p;
    }

    // Reads until stdout holds `word` as a line, the probe ends, or the
    // deadline (against hangs only) passes.
    bool wait_for_line(const std::string& word, std::chrono::seconds limit = 30s) {
        auto until = Clock::now() + limit;
        while (!has_line(word) && Clock::now() < until) {
            pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
            ::poll(fds, 2, 100);
            bool got_out = drain(out, out_text);
            bool got_err = drain(err, err_text);
            if (!got_out && !got_err && ended()) break;
        }
        return has_line(word);
    }

    bool has_line(const std::string& word) const {
        return ("\n" + out_text).find("\n" + word + "\n") != std::string::npos;
    }

    static bool drain(int fd, std::string& into) {
        char buf[512];
        bool any = false;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return any;
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return any;
            into.append(buf, static_cast<size_t>(n));
            any = true;
        }
    }

    bool ended() {
        if (status != -1) return true;
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) status = st;
        return status != -1;
    }

    // Waits for the end (bounded); the exit code, or -1 when it had to be killed.
    int wait_exit(std::chrono::seconds limit = 30s) {
        auto until = Clock::now() + limit;
        while (!ended() && Clock::now() < until) {
            drain(out, out_text);
            drain(err, err_text);
            std::this_thread::sleep_for(20ms);
        }
        drain(out, out_text);
        drain(err, err_text);
        if (!ended()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void stop() {
        if (!ended()) ::kill(pid, SIGTERM);
        wait_exit();
    }

    ~Probe() {
        if (pid > 0 && !ended()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
    }
    Probe() = default;
    Probe(Probe&& o) noexcept { *this = std::move(o); }
    Probe& operator=(Probe&& o) noexcept {
        std::swap(pid, o.pid);
        std::swap(out, o.out);
        std::swap(err, o.err);
        std::swap(out_text, o.out_text);
        std::swap(err_text, o.err_text);
        std::swap(status, o.status);
        return *this;
    }
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wendo-instance-XXXXXX";
        run_ = mkdtemp(tmpl);
        setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(run_); }

    fs::path lock_path() const { return run_ / "app.wendo.desktop.lock"; }
    fs::path socket_path() const { return run_ / "app.wendo.desktop.sock"; }

    // A local client of the same user: connected, and nothing more.
    int connect_client() const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket_path().c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    fs::path run_;
};

TEST_F(SingleInstanceTest, LockHeldByAnotherProcessWithoutSocketIsNeverRunBeside) {
    // Another process holds the guard but answers nobody (stuck, or its socket
    // was removed): the start says so and ends without running.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        int fd = ::open(lock_path().c_str(), O_RDWR | O_CREAT, 0600);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);

    Probe second = Probe::start();
    EXPECT_EQ(second.wait_exit(60s), 1);
    EXPECT_FALSE(second.has_line("primary"));
    EXPECT_EQ(second.err_text.rfind("wendo: ", 0), 0u) << second.err_text;

    // Once that process is really gone, a start takes the guard.
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    Probe third = Probe::start();
    EXPECT_TRUE(third.wait_for_line("primary")) << third.err_text;
    third.stop();
}

TEST_F(SingleInstanceTest, SilentOrTricklingClientsHoldUpNoHandOver) {
    Probe first = Probe::start();
    ASSERT_TRUE(first.wait_for_line("primary")) << first.err_text;

    // More silent clients than the listen queue holds, and a few that send a
    // byte every 50 ms for as long as they are let.
    std::atomic<bool> stop{false};
    std::vector<std::thread> tricklers;
    for (int i = 0; i < 3; ++i) {
        int fd = connect_client();
        ASSERT_GE(fd, 0);
        tricklers.emplace_back([fd, &stop] {
            while (!stop) {
                if (::send(fd, "a", 1, MSG_NOSIGNAL) == -1 && errno != EAGAIN) break;
                std::this_thread::sleep_for(50ms);
            }
            ::close(fd);
        });
    }
    std::vector<int> silent;
    for (int i = 0; i < 100; ++i)
        if (int fd = connect_client(); fd >= 0) silent.push_back(fd);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Probe second = Probe::start();
        EXPECT_EQ(second.wait_exit(60s), 0) << second.err_text;
        EXPECT_TRUE(second.has_line("handed-over"));
        EXPECT_TRUE(first.wait_for_line("shown"));
        first.out_text.clear();
    }
    stop = true;
    for (auto& t : tricklers) t.join();
    for (int fd : silent) ::close(fd);
    EXPECT_FALSE(first.ended());
    first.stop();
}

TEST_F(SingleInstanceTest, QuitThenStartAtOnceNeverRunsTwoAndNeverGivesUp) {
    Probe running = Probe::start();
    ASSERT_TRUE(running.wait_for_line("primary")) << running.err_text;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ::kill(running.pid, SIGTERM);
        Probe next = Probe::start();
        bool primary = next.wait_for_line("primary");
        if (primary) {
            // The guard passed on: the one that quit must be gone by now.
            EXPECT_EQ(running.wait_exit(5s), 0);
            running = std::move(next);
            continue;
        }
        // Handed over to the one quitting, which then ended: a fresh start
        // must take the guard.
        EXPECT_EQ(next.wait_exit(), 0) << next.err_text;
        EXPECT_TRUE(next.has_line("handed-over")) << next.err_text;
        EXPECT_EQ(running.wait_exit(), 0);
        running = Probe::start();
        ASSERT_TRUE(running.wait_for_line("primary")) << running.err_text;
    }
    running.stop();
}

}  // namespace
