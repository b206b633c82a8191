#pragma once
// Daemons and clients that the real busy and chime tests start and stop
// themselves: a child process killed with its test, an X server on a free
// display, a private PulseAudio server with a null sink and a null source.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace wendo::testing_support {

// Polls `done` every 20 ms until it holds or `seconds` pass.
inline bool eventually(const std::function<bool()>& done, double seconds = 15) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// One child process; stopped (TERM, then KILL) when destroyed.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // `env` entries ("NAME=value") are added to this process's environment.
    // stdout and stderr go to `output` (a file path), or /dev/null; stdin
    // comes from `input` (a descriptor), or /dev/null.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const std::string& output = "/dev/null", int input = -1) {
        std::vector<std::string> environment = env;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
        else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        return pid_ > 0;
    }

    bool running() {
        if (pid_ <= 0) return false;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!eventually([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    // Waits for the child to end by itself: its exit code, or none.
    std::optional<int> wait_exit(double seconds) {
        int status = 0;
        if (pid_ <= 0 || !eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds))
            return std::nullopt;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

inline std::filesystem::path make_temp_dir(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    return mkdtemp(tmpl.data());
}

// A command run to its end; true when it exits 0.
inline bool run_quietly(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    Child c;
    return c.start(argv, env) && c.wait_exit(20) == 0;
}

// Xvfb on a display it picks itself; DISPLAY points at it while it lives.
class XServer {
public:
    // Empty when Xvfb cannot be started.
    std::optional<std::string> start() {
        if (!on_path("Xvfb")) return std::nullopt;
        // Two servers starting at once may pick the same free number; the one
        // that loses exits at once and a new one picks again.
        std::string number;
        for (int attempt = 0; attempt < 3 && number.empty(); ++attempt) {
            int fds[2];
            if (pipe(fds) != 0) return std::nullopt;
            xvfb_.stop();
            bool started = xvfb_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen",
                                        "0", "1280x800x24"},
                                       {}, "/dev/null");  // the pipe's write end is inherited
            close(fds[1]);
            char c;
            if (started) {
                // Xvfb writes the display number once it accepts clients.
                while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
            }
            close(fds[0]);
        }
        if (number.empty()) return std::nullopt;
        display_ = ":" + number;
        old_display_ = std::getenv("DISPLAY") ? std::optional<std::string>(std::getenv("DISPLAY")) : std::nullopt;
        setenv("DISPLAY", display_.c_str(), 1);
        return display_;
    }
    ~XServer() {
        if (old_display_) setenv("DISPLAY", old_display_->c_str(), 1);
        else unsetenv("DISPLAY");
    }
    const std::string& display() const { return display_; }

private:
    Child xvfb_;
    std::string display_;
    std::optional<std::string> old_display_;
};

// A private PulseAudio server with the null sink "wendo_sink" and the null
// source "wendo_mic". PULSE_SERVER points at it while it lives, for this
// process and the clients it starts.
class SoundServer {
public:
    bool start() {
        if (!on_path("pulseaudio") || !on_path("pactl")) return false;
        dir_ = make_temp_dir("wendo-pulse");
        std::filesystem::create_directories(dir_ / "run");
        socket_ = (dir_ / "native").string();
        std::vector<std::string> env = {"HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                        "PULSE_RUNTIME_PATH=" + (dir_ / "run").string()};
        bool started = daemon_.start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                      "--use-pid-file=no", "--system=no", "--disable-shm=yes",
                                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                                      "--load=module-null-sink sink_name=wendo_sink",
                                      "--load=module-null-source source_name=wendo_mic"},
                                     env, (dir_ / "daemon.log").string());
        if (!started) return false;
        server_ = "unix:" + socket_;
        old_server_ = std::getenv("PULSE_SERVER") ? std::optional<std::string>(std::getenv("PULSE_SERVER")) : std::nullopt;
        setenv("PULSE_SERVER", server_.c_str(), 1);
        return eventually([this] { return daemon_.running() && run_quietly({"pactl", "info"}); }, 20) &&
               run_quietly({"pactl", "set-default-sink", "wendo_sink"});
    }
    ~SoundServer() {
        daemon_.stop();
        if (old_server_) setenv("PULSE_SERVER", old_server_->c_str(), 1);
        else unsetenv("PULSE_SERVER");
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    Child daemon_;
    std::filesystem::path dir_;
    std::string socket_, server_;
    std::optional<std::string> old_server_;
};

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A private session bus; DBUS_SESSION_BUS_ADDRESS points at it once started.
class SessionBus {
public:
    bool start(const std::filesystem::path& dir) {
        std::filesystem::path out = dir / "bus.address";
        if (!daemon_.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, out.string()))
            return false;
        if (!eventually([&] { return read_text(out).find('\n') != std::string::npos; })) return false;
        std::string address = read_text(out);
        address.erase(address.find('\n'));
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return true;
    }
    void stop() { daemon_.stop(); }

private:
    Child daemon_;
};

// A child whose standard input is a pipe the test writes lines to and whose
// output goes to a file the test reads.
class Talker {
public:
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::filesystem::path& out) {
        out_ = out;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        bool ok = child_.start(argv, env, out.string(), fds[0]);
        close(fds[0]);
        write_fd_ = fds[1];
        return ok;
    }
    ~Talker() {
        if (write_fd_ >= 0) close(write_fd_);
    }
    // Waits for the n-th line "word" of the output.
    bool saw(const std::string& word, size_t n = 1, double seconds = 20) {
        return eventually([&] {
            std::istringstream lines(read_text(out_));
            size_t count = 0;
            for (std::string line; std::getline(lines, line);)
                if (line == word) ++count;
            return count >= n;
        }, seconds);
    }
    // Sends a line and waits for its "ok".
    bool say(const std::string& line) {
        std::string text = line + "\n";
        if (write(write_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
        return saw("ok", ++said_);
    }
    Child& child() { return child_; }

private:
    Child child_;
    std::filesystem::path out_;
    int write_fd_ = -1;
    size_t said_ = 0;
};

// sway, headless, with its own runtime folder. It refuses to run as root: a
// root test runs it as "nobody" and still reaches its socket. Empty when it
// does not start; its log is dir/sway.log.
class Sway {
public:
    std::optional<std::string> start(const std::filesystem::path& dir) {
        run_ = dir / "sway-run";
        std::filesystem::create_directories(run_);
        std::filesystem::path config = dir / "sway.config";
        std::ofstream(config) << "xwayland disable\noutput HEADLESS-1 resolution 1280x800\n";
        chmod(run_.c_str(), 0700);
        std::vector<std::string> argv;
        if (geteuid() == 0) {
            chown(dir.c_str(), 65534, 65534);
            chown(run_.c_str(), 65534, 65534);
            chmod(dir.c_str(), 0755);
            chmod(config.c_str(), 0644);
            argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        std::vector<std::string> sway = {"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + dir.string(),
                                         "XDG_RUNTIME_DIR=" + run_.string(), "WLR_BACKENDS=headless",
                                         "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "sway", "-c",
                                         config.string()};
        argv.insert(argv.end(), sway.begin(), sway.end());
        bool started = sway_.start(argv, {}, (dir / "sway.log").string());
        std::string name;
        if (!started || !eventually([&] {
                for (auto& e : std::filesystem::directory_iterator(run_)) {
                    std::string n = e.path().filename().string();
                    if (n.rfind("wayland-", 0) == 0 && n.find(".lock") == std::string::npos) name = n;
                }
                return !name.empty();
            }))
            return std::nullopt;
        return name;
    }
    const std::filesystem::path& run_dir() const { return run_; }

private:
    Child sway_;
    std::filesystem::path run_;
};

}  // namespace wendo::testing_support
