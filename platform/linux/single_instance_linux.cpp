// Single instance on Linux: a lock file and a Unix socket in $XDG_RUNTIME_DIR
// (a private per-user folder; without it, a 0700 folder of our own in /tmp).
// The process holding the flock is the running instance; a later start
// connects to its socket, sends its arguments (ignored) and ends. The running
// instance answers only peers of its own user (SO_PEERCRED).

#include "platform/single_instance.h"

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/paths.h"

namespace wendo {
namespace {

std::function<void()> second_launch;

std::string runtime_folder() {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (run && run[0] == '/' && ::stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return run;
    std::string own = "/tmp/" + std::string(kAppIdentifier) + "-" + std::to_string(::getuid());
    ::mkdir(own.c_str(), 0700);
    // Someone else's folder, or one others can enter, is not ours to trust.
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077))
        return {};
    return own;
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

gboolean on_connection(gint listen_fd, GIOCondition, gpointer) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return G_SOURCE_CONTINUE;
    if (peer_is_us(fd)) {
        // Drain what the new start sent; its arguments are not used.
        timeval tv{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        if (second_launch) second_launch();
        (void)!::write(fd, "ok\n", 3);
    }
    ::close(fd);
    return G_SOURCE_CONTINUE;
}

bool hand_over(const std::string& socket_path, const std::vector<std::string>& args) {
    // The running instance may still be starting: try for a few seconds.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un addr = socket_address(socket_path);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && peer_is_us(fd)) {
            std::string message;
            for (auto& a : args) message += a + '\0';
            (void)!::write(fd, message.data(), message.size());
            ::shutdown(fd, SHUT_WR);
            char reply[8];
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            bool ok = ::read(fd, reply, sizeof reply) > 0;
            ::close(fd);
            if (ok) return true;
        } else {
            ::close(fd);
        }
        g_usleep(100 * 1000);
    }
    return false;
}

}  // namespace

InstanceRole claim_single_instance(const std::vector<std::string>& args, std::function<void()> on_second_launch) {
    std::string folder = runtime_folder();
    if (folder.empty()) return InstanceRole::Failed;
    std::string base = folder + "/" + kAppIdentifier;
    std::string socket_path = base + ".sock";
    if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) return InstanceRole::Failed;

    int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return InstanceRole::Failed;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        if (errno != EWOULDBLOCK) return InstanceRole::Failed;
        return hand_over(socket_path, args) ? InstanceRole::HandedOver : InstanceRole::Failed;
    }
    // The lock stays held (fd kept open) for the life of the process.
    ::unlink(socket_path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr = socket_address(socket_path);
    mode_t old = ::umask(0077);
    bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0;
    ::umask(old);
    if (!ok) {
        if (fd >= 0) ::close(fd);
        return InstanceRole::Primary;  // still the only one; later starts just fail to hand over
    }
    second_launch = std::move(on_second_launch);
    g_unix_fd_add(fd, G_IO_IN, on_connection, nullptr);
    return InstanceRole::Primary;
}

}  // namespace wendo
