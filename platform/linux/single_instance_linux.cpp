// Single instance on Linux: a lock file and a Unix socket in $XDG_RUNTIME_DIR
// (a private per-user folder; else /run/user/<uid>; else a 0700 folder of our
// own in /tmp). The process holding the flock is the running instance; a later
// start connects to its socket, sends its arguments (ignored) and ends once
// the instance answers "ok". Only peers of the same user count (SO_PEERCRED).
//
// A later start never runs beside a living instance: while the lock is held
// and the hand-over fails (the instance is still starting, or quitting), it
// retries both for up to 10 s, taking the lock as soon as it is free; after
// that it says so on stderr and reports Failed.
//
// The running instance serves hand-overs from its GLib main loop without
// blocking it: non-blocking sockets with a watch each, at most 4 KiB and 2 s
// per client, at most 16 clients at once, replies sent with MSG_NOSIGNAL.
// Known issues: a start handed over in the instant before a quit is processed
// ends with that instance, leaving none running.

#include "platform/single_instance.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/paths.h"

namespace wendo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMessageLimit = 4096;
constexpr guint kClientDeadlineMs = 2000;
constexpr size_t kClientLimit = 16;
constexpr auto kClaimDeadline = std::chrono::seconds(10);
constexpr auto kReplyWait = std::chrono::seconds(3);

struct Client {
    int fd = -1;
    guint watch = 0;
    guint timer = 0;
    size_t received = 0;
};

struct Server {
    int listen_fd = -1;
    guint listen_watch = 0;
    std::string socket_path;
    std::function<void()> on_second_launch;
    std::map<int, Client> clients;
};

Server server;

void say(const std::string& line) {
    std::string text = "wendo: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool private_folder(const std::string& path, bool create) {
    if (create) ::mkdir(path.c_str(), 0700);
    struct stat st {};
    // Someone else's folder, or one others can enter, is not ours to trust.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

std::string runtime_folder() {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && run[0] == '/' && private_folder(run, false)) return run;
    std::string user_run = "/run/user/" + std::to_string(::getuid());
    if (private_folder(user_run, false)) return user_run;
    std::string own = "/tmp/" + std::string(kAppIdentifier) + "-" + std::to_string(::getuid());
    return private_folder(own, true) ? own : std::string();
}

bool peer_is_us(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

// ---- the running instance ----

void drop_client(int fd) {
    auto it = server.clients.find(fd);
    if (it == server.clients.end()) return;
    if (it->second.watch) g_source_remove(it->second.watch);
    if (it->second.timer) g_source_remove(it->second.timer);
    ::close(fd);
    server.clients.erase(it);
}

gboolean on_client_late(gpointer data) {
    int fd = GPOINTER_TO_INT(data);
    auto it = server.clients.find(fd);
    if (it == server.clients.end()) return G_SOURCE_REMOVE;
    it->second.timer = 0;  // this source ends with the return below
    drop_client(fd);
    return G_SOURCE_REMOVE;
}

gboolean on_client_readable(gint fd, GIOCondition, gpointer) {
    auto it = server.clients.find(fd);
    if (it == server.clients.end()) return G_SOURCE_REMOVE;
    char buf[1024];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            it->second.received += static_cast<size_t>(n);
            if (it->second.received > kMessageLimit) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        if (n == 0) {
            // The whole hand-over arrived: show ourselves, then answer.
            if (server.on_second_launch) server.on_second_launch();
            (void)::send(fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        break;
    }
    it->second.watch = 0;  // this source ends with the return below
    drop_client(fd);
    return G_SOURCE_REMOVE;
}

gboolean on_connection(gint listen_fd, GIOCondition, gpointer) {
    for (;;) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return G_SOURCE_CONTINUE;
        }
        if (!peer_is_us(fd) || server.clients.size() >= kClientLimit) {
            ::close(fd);
            continue;
        }
        Client& c = server.clients[fd];
        c.fd = fd;
        c.watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_client_readable, nullptr);
        c.timer = g_timeout_add(kClientDeadlineMs, on_client_late, GINT_TO_POINTER(fd));
    }
}

bool serve(const std::string& socket_path, std::function<void()> on_second_launch) {
    ::unlink(socket_path.c_str());  // left by an instance that ended; we hold the lock now
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr = socket_address(socket_path);
    mode_t old = ::umask(0077);
    bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 64) == 0;
    ::umask(old);
    if (!ok) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    server.listen_fd = fd;
    server.socket_path = socket_path;
    server.on_second_launch = std::move(on_second_launch);
    server.listen_watch = g_unix_fd_add(fd, G_IO_IN, on_connection, nullptr);
    return true;
}

// ---- a later start ----

int remaining_ms(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool wait_for(int fd, short events, Clock::time_point until) {
    for (;;) {
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, remaining_ms(until));
        if (rc < 0 && errno == EINTR) continue;
        return rc > 0 && (p.revents & events);
    }
}

// One attempt: connect without blocking (a full backlog fails at once), send
// the arguments and wait a bounded time for "ok".
bool hand_over_once(const std::string& socket_path, const std::string& message, Clock::time_point until) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_un addr = socket_address(socket_path);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!ok && errno == EINPROGRESS && wait_for(fd, POLLOUT, until)) {
        int err = 0;
        socklen_t len = sizeof err;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    ok = ok && peer_is_us(fd);
    size_t sent = 0;
    while (ok && sent < message.size()) {
        ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else if (n < 0 && errno == EAGAIN) ok = wait_for(fd, POLLOUT, until);
        else ok = false;
    }
    ok = ok && ::shutdown(fd, SHUT_WR) == 0;
    char reply[3] = {};
    size_t got = 0;
    while (ok && got < sizeof reply) {
        ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else if (n < 0 && errno == EAGAIN) ok = wait_for(fd, POLLIN, until);
        else ok = false;
    }
    ::close(fd);
    return ok && reply[0] == 'o' && reply[1] == 'k';
}

}  // namespace

InstanceRole claim_single_instance(const std::vector<std::string>& args, std::function<void()> on_second_launch) {
    std::string folder = runtime_folder();
    if (folder.empty()) {
        say("cannot tell whether Wendo already runs (no private folder for its lock); not starting");
        return InstanceRole::Failed;
    }
    std::string base = folder + "/" + kAppIdentifier;
    std::string socket_path = base + ".sock";
    if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        say("cannot tell whether Wendo already runs (the folder " + folder + " has too long a name); not starting");
        return InstanceRole::Failed;
    }
    // The arguments are not used: a bounded prefix is enough to hand over.
    std::string message;
    for (const auto& a : args) message += a + '\0';
    if (message.size() > kMessageLimit) message.resize(kMessageLimit);

    // The lock stays held (fd kept open) for the life of the process.
    int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) {
        say("cannot tell whether Wendo already runs (" + base + ".lock: " + std::strerror(errno) + "); not starting");
        return InstanceRole::Failed;
    }
    auto until = Clock::now() + kClaimDeadline;
    for (;;) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            say("cannot tell whether Wendo already runs (" + base + ".lock: " + std::strerror(errno) + "); not starting");
            ::close(lock);
            return InstanceRole::Failed;
        }
        auto attempt_until = std::min(until, Clock::now() + kReplyWait);
        if (hand_over_once(socket_path, message, attempt_until)) {
            ::close(lock);
            return InstanceRole::HandedOver;
        }
        if (Clock::now() >= until) {
            say("Wendo is already running but does not answer; not starting a second one");
            ::close(lock);
            return InstanceRole::Failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!serve(socket_path, std::move(on_second_launch)))
        say(std::string("later starts cannot reach this one (") + std::strerror(errno) + ")");
    return InstanceRole::Primary;
}

void release_single_instance() {
    while (!server.clients.empty()) drop_client(server.clients.begin()->first);
    if (server.listen_watch) g_source_remove(server.listen_watch);
    server.listen_watch = 0;
    if (server.listen_fd >= 0) {
        ::unlink(server.socket_path.c_str());
        ::close(server.listen_fd);
    }
    server.listen_fd = -1;
    server.on_second_launch = nullptr;
}

}  // namespace wendo
