#pragma once
// The separate answers behind fullscreen_busy on Linux, each asked afresh and
// each a "no" when its service is missing, slow or answers nonsense. Tests
// ask them one by one against real services.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

struct wl_display;

namespace wendo::linux_busy {

// Deadline of one round of questions to the session bus, all sent at once.
inline constexpr int kBusDeadlineMs = 50;
// Deadline of the whole exchange with the X server.
inline constexpr int kX11DeadlineMs = 200;
// Deadline of the whole exchange with the Wayland compositor.
inline constexpr int kWaylandDeadlineMs = 50;

// What the session bus says, from one round of parallel calls.
struct BusAnswers {
    bool notifications_inhibited = false;  // org.freedesktop.Notifications "Inhibited"
    bool session_idle_inhibited = false;   // org.gnome.SessionManager.IsInhibited(idle)
    bool power_inhibited = false;          // org.freedesktop.PowerManagement.Inhibit.HasInhibit
};
BusAnswers ask_session_bus();

// What the session and system buses say about the user's absence, from one
// round of parallel calls on each.
struct AwayBusAnswers {
    bool screensaver_active = false;        // org.freedesktop.ScreenSaver.GetActive
    bool gnome_screensaver_active = false;  // org.gnome.ScreenSaver.GetActive
    bool logind_locked = false;             // logind's LockedHint of our session (system bus)
    std::optional<int64_t> mutter_idle_ms;  // org.gnome.Mutter.IdleMonitor GetIdletime
};
AwayBusAnswers ask_away_buses();

// Listens on a thread of its own: `on_return` for a screen saver's
// ActiveChanged(false) or our logind session's LockedHint going false,
// `on_resume` for logind's PrepareForSleep(false). A bus that is missing or
// goes away is looked for again every 30 s.
void watch_away_signals(std::function<void()> on_return, std::function<void()> on_resume);

// How many times the watch has connected a bus and had the bus confirm its
// subscriptions; a signal sent after the count grew is heard.
int away_watch_subscribed();

// Milliseconds since the last input as the X server's MIT-SCREEN-SAVER
// extension counts them; none without a display or the extension, or while a
// grab holds the server past the deadline.
std::optional<int64_t> x11_idle_ms();

// GNOME's notification banners are switched off (org.gnome.desktop.notifications
// show-banners false); no when the schema is not installed.
bool banners_hidden();

// The active X11 window is fullscreen and not one of ours. No within the
// deadline while a grab holds the server.
bool x11_active_fullscreen();

// In a Wayland session whose compositor offers the wlr foreign-toplevel
// manager: an activated toplevel is fullscreen.
bool wayland_activated_fullscreen();

// A connection of our own to the socket that WAYLAND_DISPLAY names (not
// through libwayland, which would take WAYLAND_SOCKET from the environment of
// a threaded process); -1 when there is none.
int wayland_connect_socket();
// One round trip on `display`, within the deadline.
bool wayland_round_trip(wl_display* display, std::chrono::steady_clock::time_point deadline);

}  // namespace wendo::linux_busy
