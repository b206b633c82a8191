// The Wayland registry probe and the backend choice (wayland_probe_linux.h).
// The socket is connected and read without blocking, so that neither a
// listener that never accepts nor one that never answers holds start-up
// beyond the deadline.

#include "platform/linux/wayland_probe_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace wendo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as no limit. Part milliseconds are cut off,
// so with 0.9 ms left poll only checks and does not wait.
int remaining_ms(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The socket path libwayland-client would connect to; empty when there is none.
std::string socket_path() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) name = "wayland-0";
    if (name[0] == '/') return name;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (!run || !*run) return {};
    return std::string(run) + "/" + name;
}

// Gives a non-blocking descriptor that the caller then owns, or -1 with nothing left open.
int connect_within(const std::string& path, Clock::time_point end) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The size must stay below that of sun_path to leave room for the closing zero byte; an empty
    // path is how socket_path says there is no socket.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (errno == EAGAIN || errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (poll(&p, 1, remaining_ms(end)) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            return fd;
    }
    close(fd);
    return -1;
}

void on_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    auto& offer = *static_cast<WaylandOffer*>(data);
    std::string_view name = interface;
    if (name == "zwlr_layer_shell_v1") offer.layer_shell = true;
    if (name == "xdg_activation_v1") offer.activation = true;
}

// The table needs an entry for this event too: libwayland aborts on an event whose listener
// function is null.
void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

void on_done(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }

const wl_callback_listener kDoneListener = {on_done};

}  // namespace

// The user's setting wins whatever the probe found. A compositor that answered but lacks layer
// shell gives X11, just like one that was not reached.
DisplayBackend choose_display_backend(std::string_view user_gdk_backend, const WaylandOffer& offer) {
    if (!user_gdk_backend.empty()) return DisplayBackend::AsUserSet;
    return offer.reached && offer.layer_shell ? DisplayBackend::Wayland : DisplayBackend::X11;
}

const char* allowed_gdk_backends(DisplayBackend choice) {
    switch (choice) {
        case DisplayBackend::Wayland: return "wayland";
        case DisplayBackend::X11: return "x11";
        case DisplayBackend::AsUserSet: break;
    }
    return nullptr;
}

WaylandOffer probe_wayland(std::chrono::milliseconds deadline) {
    WaylandOffer offer;
    const char* handed = std::getenv("WAYLAND_SOCKET");
    if (handed && *handed) return offer;
    // One end time covers both connecting and the round trip: with a deadline of 500 ms, a connect
    // that takes 200 leaves 300 for the registry.
    Clock::time_point end = Clock::now() + deadline;
    int fd = connect_within(socket_path(), end);
    if (fd < 0) return offer;
    // libwayland-client takes the descriptor and closes it on disconnect.
    wl_display* display = wl_display_connect_to_fd(fd);
    if (!display) {
        close(fd);
        return offer;
    }
    // Filled by on_global as events arrive, and kept apart from the result so that a list cut
    // short by the deadline or an error is not reported.
    WaylandOffer seen;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &seen);
    bool done = false;
    // The compositor handles requests in order, so this callback fires after the globals the
    // registry request announced: once done is set, the list is complete.
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kDoneListener, &done);
    while (!done) {
        // EAGAIN means the socket's buffer is full; the unsent requests stay queued for the next
        // turn.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) break;
        // Nonzero means events are already queued. They must be dispatched before waiting, or poll
        // could sleep while the answer lies in the queue.
        if (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) break;
            continue;
        }
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&p, 1, remaining_ms(end)) != 1) {
            // A successful prepare_read must be followed by either a read or a cancel.
            wl_display_cancel_read(display);
            break;
        }
        // Reading only queues the events; dispatching them runs on_global and on_done, which ends
        // the loop.
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) break;
    }
    if (done) {
        offer = seen;
        offer.reached = true;
    }
    // Both proxies belong to the display, so they go before it is disconnected.
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offer;
}

}  // namespace wendo::platform
