#pragma once
// Which GDK backend Wendo runs on, decided before GTK starts: native Wayland
// where the compositor offers wlr layer shell (the overlay becomes a layer
// surface there), else X11 (XWayland in a Wayland session), unless the user
// set GDK_BACKEND.
// The probe is one registry round trip over a socket of its own, bounded by a
// deadline: a compositor that never answers delays start-up by that much and
// no more. Missing: WAYLAND_SOCKET (a connection handed over by a launcher) is
// not probed, since reading the registry would use up the one connection GDK
// needs; such a start runs on X11.

#include <chrono>
#include <string_view>

namespace wendo::platform {

struct WaylandOffer {
    bool reached = false;      // a compositor answered the round trip
    bool layer_shell = false;  // zwlr_layer_shell_v1
    bool activation = false;   // xdg_activation_v1
};

enum class DisplayBackend { AsUserSet, Wayland, X11 };

// `user_gdk_backend` is GDK_BACKEND as set (empty when unset).
DisplayBackend choose_display_backend(std::string_view user_gdk_backend, const WaylandOffer& offer);

// What gdk_set_allowed_backends takes for a choice; null: leave GDK's own list.
const char* allowed_gdk_backends(DisplayBackend choice);

// Reads the registry of the compositor named by WAYLAND_DISPLAY (an absolute
// path, or a name in XDG_RUNTIME_DIR; "wayland-0" when unset), as GDK would
// find it. Nothing reached when there is none or it does not answer in time.
WaylandOffer probe_wayland(std::chrono::milliseconds deadline);

}  // namespace wendo::platform
