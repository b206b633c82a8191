// Updates on Linux, the restart and the way back. The restart execs the new
// program in place; a small watcher forked just before puts the previous
// program back and runs it if the new one ends within its first
// kConfirmAfterSeconds, and a later start that finds an unconfirmed first start
// does the same.
// Known issue: quitting the new version in its first seconds also brings the
// previous one back.

#include "platform/linux/updater_linux.h"
#include "platform/translate.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace wendo {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kConfirmAfterSeconds = 5;

std::string os_reason() { return std::strerror(errno); }

// A live process that runs one of the two programs (a reused id does not).
bool runs_program(pid_t pid, const ProgramFiles& files) {
    if (pid <= 0) return false;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return !ec && (exe == files.exe || exe == files.previous);
}

pid_t read_trial(const fs::path& trial) {
    int fd = ::open(trial.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[32] = {};
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    return n > 0 ? static_cast<pid_t>(std::atol(buf)) : 0;
}

bool write_trial(const fs::path& trial) {
    ::unlink(trial.c_str());
    int fd = ::open(trial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string pid = std::to_string(::getpid()) + "\n";
    bool ok = write_all(fd, pid) == 0;
    return ::close(fd) == 0 && ok;
}

int exec_program(const char* path) {
    char* argv[] = {const_cast<char*>(path), nullptr};
    return ::execv(path, argv);
}

// The watcher of a new program's first start. Only async-signal-safe calls:
// it is forked from a process with threads. It ends once the previous
// program is gone (confirmed, or put back after a failed exec); if the new
// program ends first, it puts the previous one back and runs it.
[[noreturn]] void watch_first_start(int pidfd, const char* exe, const char* previous, const char* trial,
                                    char* const argv[]) {
    if (pidfd != 3) {
        ::dup2(pidfd, 3);
    }
    if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
        for (int fd = 4; fd < 4096; ++fd) ::close(fd);
    ::setsid();
    for (int tick = 0; tick < 1200; ++tick) {  // 2 minutes; later the next start settles it
        if (::access(previous, F_OK) != 0) ::_exit(0);
        pollfd p{3, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0 && ::access(previous, F_OK) == 0) {
            if (::rename(previous, exe) == 0) {
                ::unlink(trial);
                ::execve(exe, argv, environ);
            }
            ::_exit(1);
        }
    }
    ::_exit(0);
}

// Forked twice, so that init reaps it and not the new program.
void start_watcher(const ProgramFiles& files) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0u));
    if (pidfd < 0) return;  // before Linux 5.3: the next start settles it
    std::string exe = files.exe.string(), previous = files.previous.string(), trial = files.trial.string();
    char* argv[] = {exe.data(), nullptr};
    pid_t first = ::fork();
    if (first == 0) {
        if (::fork() != 0) ::_exit(0);
        watch_first_start(pidfd, exe.c_str(), previous.c_str(), trial.c_str(), argv);
    }
    ::close(pidfd);
    if (first > 0)
        while (::waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
        }
}

}  // namespace

void log_line(const std::string& text) { std::fputs(("wendo: " + text + "\n").c_str(), stderr); }

Result<void> restart_program(const fs::path& exe, const ExecFn& exec) {
    ProgramFiles files = program_files(exe);
    // Exec keeps the process id: the new program finds its own id in the mark.
    write_trial(files.trial);
    start_watcher(files);
    exec(exe.c_str());
    std::string why = os_reason();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(files.previous, ec))) ::rename(files.previous.c_str(), exe.c_str());
    ::unlink(files.trial.c_str());
    sync_folder(exe.parent_path());
    return Error{fill(tr("Wendo couldn't start the new version ({reason}); it goes on with this one."), {{"reason", why}})};
}

UpdateStart settle_update(const fs::path& exe, const ExecFn& exec) {
    ProgramFiles files = program_files(exe);
    struct stat st {};
    if (::lstat(files.previous.c_str(), &st) != 0) {
        ::unlink(files.trial.c_str());
        return UpdateStart::none;
    }
    pid_t trial = read_trial(files.trial);
    // Installed but never restarted into (the app quit first): a first start too.
    if (trial == 0 || trial == ::getpid()) {
        if (trial == 0) write_trial(files.trial);
        return UpdateStart::trial;
    }
    if (runs_program(trial, files)) return UpdateStart::none;  // it is starting now; this start hands over
    // The new program's first start ended before it was confirmed.
    if (::rename(files.previous.c_str(), exe.c_str()) != 0) return UpdateStart::none;
    ::unlink(files.trial.c_str());
    sync_folder(exe.parent_path());
    log_line("the new version did not start; going back to the previous one");
    exec(exe.c_str());
    return UpdateStart::rolled_back;
}

void confirm_update(const fs::path& exe) {
    ProgramFiles files = program_files(exe);
    ::unlink(files.previous.c_str());
    ::unlink(files.trial.c_str());
    sync_folder(exe.parent_path());
}

void restart_into_update() {
    fs::path exe = own_executable();
    if (exe.empty()) return;
    // The instance lock and the bridge sockets are close-on-exec, so the new
    // program starts as the one running instance.
    auto r = restart_program(exe, exec_program);
    log_line(r.error());
}

void note_own_executable() {
    fs::path exe = own_executable();
    if (exe.empty()) return;
    if (settle_update(exe, exec_program) == UpdateStart::trial) {
        g_timeout_add_seconds(kConfirmAfterSeconds, [](gpointer) -> gboolean {
            confirm_update(own_executable());
            return G_SOURCE_REMOVE;
        }, nullptr);
    }
}

}  // namespace wendo
