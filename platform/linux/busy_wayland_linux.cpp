// Native Wayland windows in fullscreen, which X11 cannot see: on compositors
// that offer zwlr_foreign_toplevel_manager_v1 (sway, labwc, Wayfire, Hyprland
// and other wlroots compositors) an activated toplevel whose state includes
// fullscreen.
//
// - A connection of its own per question, to the socket that WAYLAND_DISPLAY
//   names, opened here rather than by libwayland, which would take (and
//   unset) WAYLAND_SOCKET from the environment of a threaded process.
// - Two round trips (globals, then the toplevels with their states), both
//   within one deadline; a compositor that does not answer in time is a no.
// - The protocol's interfaces are written out below from the protocol's
//   definition (version 3), so no generated code is needed.
// Lacks: compositors without the protocol (GNOME's, KDE's) are not asked
// here; their fullscreen windows are seen through XWayland only when they are
// X11 windows. Our own windows are X11 windows that are never fullscreen.

#include "platform/linux/busy_probes_linux.h"

#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace wendo::linux_busy {
namespace {

extern const wl_interface toplevel_handle_interface;

// Requests and events of zwlr_foreign_toplevel_manager_v1 and
// zwlr_foreign_toplevel_handle_v1, in protocol order.
const wl_interface* manager_types[] = {&toplevel_handle_interface};
const wl_message manager_requests[] = {{"stop", "", nullptr}};
const wl_message manager_events[] = {{"toplevel", "n", manager_types}, {"finished", "", nullptr}};
const wl_interface manager_interface = {"zwlr_foreign_toplevel_manager_v1", 3, 1, manager_requests, 2,
                                        manager_events};

const wl_interface* none_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* seat_types[] = {&wl_seat_interface};
const wl_interface* rectangle_types[] = {&wl_surface_interface, nullptr, nullptr, nullptr, nullptr};
const wl_interface* output_types[] = {&wl_output_interface};
const wl_interface* parent_types[] = {&toplevel_handle_interface};
const wl_message handle_requests[] = {
    {"set_maximized", "", none_types},   {"unset_maximized", "", none_types},
    {"set_minimized", "", none_types},   {"unset_minimized", "", none_types},
    {"activate", "o", seat_types},       {"close", "", none_types},
    {"set_rectangle", "oiiii", rectangle_types}, {"destroy", "", none_types},
    {"set_fullscreen", "2?o", output_types}, {"unset_fullscreen", "2", none_types},
};
const wl_message handle_events[] = {
    {"title", "s", none_types},        {"app_id", "s", none_types},
    {"output_enter", "o", output_types}, {"output_leave", "o", output_types},
    {"state", "a", none_types},        {"done", "", none_types},
    {"closed", "", none_types},        {"parent", "3?o", parent_types},
};
const wl_interface toplevel_handle_interface = {"zwlr_foreign_toplevel_handle_v1", 3, 10, handle_requests, 8,
                                                handle_events};

constexpr uint32_t kActivated = 2;
constexpr uint32_t kFullscreen = 3;
constexpr uint32_t kHandleDestroy = 7;
constexpr uint32_t kManagerStop = 0;

struct Toplevel {
    wl_proxy* handle = nullptr;
    bool activated = false;
    bool fullscreen = false;
};

struct Session {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_proxy* manager = nullptr;
    std::vector<Toplevel> toplevels;
};

// Handlers in event order; unused events still need a slot.
struct HandleListener {
    void (*title)(void*, wl_proxy*, const char*);
    void (*app_id)(void*, wl_proxy*, const char*);
    void (*output_enter)(void*, wl_proxy*, wl_proxy*);
    void (*output_leave)(void*, wl_proxy*, wl_proxy*);
    void (*state)(void*, wl_proxy*, wl_array*);
    void (*done)(void*, wl_proxy*);
    void (*closed)(void*, wl_proxy*);
    void (*parent)(void*, wl_proxy*, wl_proxy*);
};

struct HandleData {
    Session* session;
    size_t index;
};

const HandleListener handle_listener = {
    [](void*, wl_proxy*, const char*) {},
    [](void*, wl_proxy*, const char*) {},
    [](void*, wl_proxy*, wl_proxy*) {},
    [](void*, wl_proxy*, wl_proxy*) {},
    [](void* data, wl_proxy*, wl_array* states) {
        auto* d = static_cast<HandleData*>(data);
        Toplevel& t = d->session->toplevels[d->index];
        t.activated = t.fullscreen = false;
        size_t n = states->size / sizeof(uint32_t);
        const auto* items = static_cast<const uint32_t*>(states->data);
        for (size_t i = 0; i < n; ++i) {
            if (items[i] == kActivated) t.activated = true;
            if (items[i] == kFullscreen) t.fullscreen = true;
        }
    },
    [](void*, wl_proxy*) {},
    [](void* data, wl_proxy*) {
        auto* d = static_cast<HandleData*>(data);
        Toplevel& t = d->session->toplevels[d->index];
        t.activated = t.fullscreen = false;
    },
    [](void*, wl_proxy*, wl_proxy*) {},
};

struct ManagerListener {
    void (*toplevel)(void*, wl_proxy*, wl_proxy*);
    void (*finished)(void*, wl_proxy*);
};

const ManagerListener manager_listener = {
    [](void* data, wl_proxy*, wl_proxy* handle) {
        auto* s = static_cast<Session*>(data);
        s->toplevels.push_back({handle});
        wl_proxy_add_listener(handle, reinterpret_cast<void (**)(void)>(const_cast<HandleListener*>(&handle_listener)),
                              new HandleData{s, s->toplevels.size() - 1});
    },
    [](void*, wl_proxy*) {},
};

const wl_registry_listener registry_listener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* s = static_cast<Session*>(data);
        if (s->manager || std::strcmp(interface, manager_interface.name) != 0) return;
        // Version 2 brought the fullscreen state.
        if (version < 2) return;
        uint32_t v = version < 3 ? version : 3;
        s->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &manager_interface, v));
        wl_proxy_add_listener(s->manager, reinterpret_cast<void (**)(void)>(const_cast<ManagerListener*>(&manager_listener)), s);
    },
    [](void*, wl_registry*, uint32_t) {},
};

}  // namespace

int wayland_connect_socket() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) return -1;
    std::string path = name;
    if (path[0] != '/') {
        const char* run = std::getenv("XDG_RUNTIME_DIR");
        if (!run || !*run) return -1;
        path = std::string(run) + "/" + path;
    }
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    // Non-blocking: a compositor that stopped accepting has a full backlog,
    // where a blocking connect would wait for good.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One round trip, within the deadline.
bool wayland_round_trip(wl_display* display, std::chrono::steady_clock::time_point deadline) {
    bool done = false;
    wl_callback* sync = wl_display_sync(display);
    static const wl_callback_listener sync_listener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(sync, &sync_listener, &done);
    bool ok = true;
    while (!done) {
        if (wl_display_dispatch_pending(display) < 0) {
            ok = false;
            break;
        }
        if (done) break;
        if (wl_display_prepare_read(display) != 0) continue;
        wl_display_flush(display);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR) continue;
            ok = false;
            break;
        }
        if (wl_display_read_events(display) < 0) {
            ok = false;
            break;
        }
    }
    // Destroyed here, so that a late answer cannot touch `done`.
    wl_callback_destroy(sync);
    return ok && done;
}

bool wayland_activated_fullscreen() {
    int fd = wayland_connect_socket();
    if (fd < 0) return false;
    Session s;
    s.display = wl_display_connect_to_fd(fd);
    if (!s.display) {
        close(fd);
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaylandDeadlineMs);
    s.registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(s.registry, &registry_listener, &s);
    bool busy = false;
    if (wayland_round_trip(s.display, deadline) && s.manager && wayland_round_trip(s.display, deadline)) {
        for (const Toplevel& t : s.toplevels)
            if (t.activated && t.fullscreen) busy = true;
    }
    for (Toplevel& t : s.toplevels) {
        delete static_cast<HandleData*>(wl_proxy_get_user_data(t.handle));
        wl_proxy_marshal(t.handle, kHandleDestroy);
        wl_proxy_destroy(t.handle);
    }
    if (s.manager) {
        wl_proxy_marshal(s.manager, kManagerStop);
        wl_proxy_destroy(s.manager);
    }
    wl_registry_destroy(s.registry);
    wl_display_flush(s.display);
    wl_display_disconnect(s.display);  // closes fd
    return busy;
}

}  // namespace wendo::linux_busy
