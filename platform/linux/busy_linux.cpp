// Busy detection on Linux.
//
// - fullscreen_busy: the user's notification state, as the Windows shell's is
//   meant. Yes, with the reason Do Not Disturb, when the notification server
//   says Inhibited or GNOME hides banners; yes, fullscreen, when the active X11
//   window is fullscreen, when an activated native Wayland toplevel is
//   (wlroots compositors), or when a presentation or video inhibits idle
//   (busy_desktop_linux.cpp, busy_wayland_linux.cpp). Every source that is
//   missing or late answers no; each is asked afresh on every call.
// - The X11 part: the active window (_NET_ACTIVE_WINDOW on the root) carries
//   _NET_WM_STATE_FULLSCREEN. Asked over XCB, whose errors are values, so no
//   process-wide Xlib error handler fights GTK's. Windows of this process
//   (_NET_WM_PID) and the registered overlay never count. No display: no.
//   While another client grabs the server the question would block until the
//   grab ends, so it runs on a thread of its own and is answered no at its
//   deadline; the next question waits no longer while that one still hangs.
//   One connection is kept for all questions (see x11_connection).
// - microphone_in_use: an uncorked recording stream on a source that is not a
//   monitor of a sink, through the PulseAudio client API (PipeWire serves it
//   too). No sound server: no.
// Lacks: recording through ALSA directly is not seen. The sound server is
// connected afresh, within 500 ms.

#include "platform/busy.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <set>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

#include "platform/linux/busy_probes_linux.h"
#include "platform/linux/pulse_client_linux.h"

namespace wendo {
namespace {

constexpr pa_usec_t kPulseDeadline = 500 * PA_USEC_PER_MSEC;

std::atomic<uint64_t> overlay_window{0};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
}

// The 32-bit items of a property; empty when it is missing or of another type.
std::vector<uint32_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    std::vector<uint32_t> out;
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr);
    if (r && r->type == type && r->format == 32) {
        auto* items = static_cast<uint32_t*>(xcb_get_property_value(r));
        out.assign(items, items + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
}

bool active_window_fullscreen(xcb_connection_t* c, int screen_number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    xcb_window_t root = it.data->root;

    xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    xcb_atom_t state = atom(c, "_NET_WM_STATE");
    xcb_atom_t fullscreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
    xcb_atom_t pid = atom(c, "_NET_WM_PID");
    if (active == XCB_ATOM_NONE || state == XCB_ATOM_NONE || fullscreen == XCB_ATOM_NONE) return false;

    std::vector<uint32_t> window = property(c, root, active, XCB_ATOM_WINDOW);
    if (window.empty() || window[0] == XCB_WINDOW_NONE) return false;
    if (window[0] == overlay_window.load()) return false;
    if (pid != XCB_ATOM_NONE) {
        std::vector<uint32_t> owner = property(c, window[0], pid, XCB_ATOM_CARDINAL);
        if (!owner.empty() && owner[0] == static_cast<uint32_t>(getpid())) return false;
    }
    for (uint32_t a : property(c, window[0], state, XCB_ATOM_ATOM))
        if (a == fullscreen) return true;
    return false;
}

}  // namespace

namespace linux_busy {

namespace {

// One question to the X server, shared by the asker and the thread that asks.
struct X11Question {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    int64_t value = -1;
};

using X11Ask = int64_t (*)(xcb_connection_t*, int screen);

// The last question of one kind, until it is answered.
struct X11Slot {
    std::mutex lock;
    std::shared_ptr<X11Question> pending;
};

// One connection for every question, kept: connecting costs round trips on
// every tick. Made again when DISPLAY changes or the server went away.
std::mutex x11_connection_lock;
xcb_connection_t* x11_shared = nullptr;
std::string x11_shared_display;
int x11_shared_screen = 0;

// Under x11_connection_lock; null when there is no server.
xcb_connection_t* x11_connection(const std::string& display, int* screen) {
    if (x11_shared && (display != x11_shared_display || xcb_connection_has_error(x11_shared))) {
        xcb_disconnect(x11_shared);
        x11_shared = nullptr;
    }
    if (!x11_shared) {
        xcb_connection_t* c = xcb_connect(display.c_str(), &x11_shared_screen);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return nullptr;
        }
        x11_shared = c;
        x11_shared_display = display;
    }
    *screen = x11_shared_screen;
    return x11_shared;
}

// `ask`'s answer within the deadline, or -1. A question still held by a grab
// is not asked again until it has its answer.
int64_t ask_x11(X11Slot& slot, X11Ask ask) {
    const char* env = std::getenv("DISPLAY");
    if (!env || !*env) return -1;
    std::string display = env;
    auto q = std::make_shared<X11Question>();
    {
        std::lock_guard guard(slot.lock);
        if (slot.pending) {
            std::lock_guard pending(slot.pending->lock);
            if (!slot.pending->done) return -1;
        }
        slot.pending = q;
    }
    try {
        std::thread([display, q, ask] {
            int64_t value = -1;
            {
                std::lock_guard connection(x11_connection_lock);
                int screen = 0;
                if (xcb_connection_t* c = x11_connection(display, &screen)) value = ask(c, screen);
            }
            std::lock_guard guard(q->lock);
            q->value = value;
            q->done = true;
            q->answered.notify_all();
        }).detach();
    } catch (...) {
        return -1;
    }
    std::unique_lock guard(q->lock);
    q->answered.wait_for(guard, std::chrono::milliseconds(kX11DeadlineMs), [&] { return q->done; });
    return q->done ? q->value : -1;
}

X11Slot fullscreen_slot;
X11Slot idle_slot;

// MIT-SCREEN-SAVER's QueryInfo, sent raw: XCB's binding of the extension is
// not everywhere, and Xlib's would bring its process-wide error handler.
int64_t screen_saver_idle_ms(xcb_connection_t* c, int screen_number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return -1;
    static xcb_extension_t extension = {"MIT-SCREEN-SAVER", 0};
    const xcb_query_extension_reply_t* present = xcb_get_extension_data(c, &extension);
    if (!present || !present->present) return -1;
    struct {
        uint8_t major;  // filled in by XCB
        uint8_t minor;
        uint16_t length;
        uint32_t drawable;
    } request = {0, 1 /* QueryInfo */, 2, it.data->root};
    // XCB writes the two parts before the ones it is given.
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t protocol = {2, &extension, 1, 0};
    unsigned int sequence = xcb_send_request(c, 0, parts + 2, &protocol);
    xcb_generic_error_t* error = nullptr;
    auto* reply = static_cast<uint8_t*>(xcb_wait_for_reply(c, sequence, &error));
    free(error);
    if (!reply) return -1;
    uint32_t idle;  // ms-since-user-input, after the saver window and the saver's own time
    std::memcpy(&idle, reply + 16, sizeof idle);
    free(reply);
    return idle;
}

}  // namespace

bool x11_active_fullscreen() {
    return ask_x11(fullscreen_slot, [](xcb_connection_t* c, int screen) -> int64_t {
               return active_window_fullscreen(c, screen) ? 1 : 0;
           }) == 1;
}

std::optional<int64_t> x11_idle_ms() {
    int64_t ms = ask_x11(idle_slot, screen_saver_idle_ms);
    if (ms < 0) return std::nullopt;
    return ms;
}

}  // namespace linux_busy

BusyReason fullscreen_busy_reason() {
    using namespace linux_busy;
    // The bus is asked first, in one round: it also says whether Do Not
    // Disturb is what holds, which the user is told by name.
    BusAnswers bus = ask_session_bus();
    if (bus.notifications_inhibited || banners_hidden()) return BusyReason::DoNotDisturb;
    if (x11_active_fullscreen() || wayland_activated_fullscreen()) return BusyReason::Fullscreen;
    if (bus.session_idle_inhibited || bus.power_inhibited) return BusyReason::Fullscreen;
    return BusyReason::None;
}

bool fullscreen_busy() { return fullscreen_busy_reason() != BusyReason::None; }

void set_overlay_native_window(uint64_t id) { overlay_window.store(id); }

bool microphone_in_use() {
    PulseClient pulse;
    if (!pulse.connect("Wendo", kPulseDeadline)) return false;

    std::set<uint32_t> monitors;
    auto on_source = [](pa_context*, const pa_source_info* info, int eol, void* out) {
        if (eol == 0 && info && info->monitor_of_sink != PA_INVALID_INDEX)
            static_cast<std::set<uint32_t>*>(out)->insert(info->index);
    };
    if (!pulse.wait(pa_context_get_source_info_list(pulse.context(), on_source, &monitors))) return false;

    std::vector<uint32_t> recording;  // sources of uncorked recording streams
    auto on_output = [](pa_context*, const pa_source_output_info* info, int eol, void* out) {
        if (eol == 0 && info && !info->corked) static_cast<std::vector<uint32_t>*>(out)->push_back(info->source);
    };
    if (!pulse.wait(pa_context_get_source_output_info_list(pulse.context(), on_output, &recording))) return false;

    for (uint32_t source : recording)
        if (!monitors.count(source)) return true;
    return false;
}

}  // namespace wendo
