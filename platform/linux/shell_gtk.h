#pragma once
// The Linux desktop shell: GTK 3 + WebKitGTK 4.1 on X11 or native Wayland.
//
// Implements: the two windows ("overlay": transparent, undecorated, kept
// above, not in the taskbar, never focused, pages never throttled;
// "reminders": 460 x 720, at least 380 x 520, centred), pages served from the
// executable through the "wendo" URI scheme with the content security policy on
// every response, navigation kept on the app origin, close hides, events sent
// to one window by label, the page bridge (script message handler with reply)
// accepting messages from the app origin only and passing every call to the
// one command table, the pages' window operations registered there,
// dispatch to the main thread.
// Both windows exist from the start; their web views do not: a view is made
// when its page is needed (the overlay's for a fire event, the settings page
// when its window opens) and released once its window has stayed hidden for
// a while (overlay 30 s, settings 5 min), so an idle Wendo keeps no web process.
// Requests for a page that is still loading wait for its first call; the
// settings window maps once its page is built. Small web caches.
// On native Wayland (where the compositor offers layer shell, see
// wayland_probe_linux.h) the overlay is a layer surface (overlay_layer_linux.h).
// Clicks reach the overlay only inside the rectangles its page reports (the
// bubble and the character) as the window's input shape; through XWayland the
// window is also no larger than what the page shows.
// Known issue: without a compositor the overlay is black, not transparent; a
// line on stderr says so once. Under weston's XWayland the overlay is placed
// by weston and not kept above windows raised later.

#include <string>

#include "platform/shell.h"
#include "state/app_state.h"
#include "state/command_table.h"

namespace wendo {

inline constexpr const char* kAppOrigin = "wendo://app";

// Creates both windows hidden; their pages are made when needed. Call after
// gtk_init. `automation` lets WebKitWebDriver drive the pages; only test
// builds honour it.
void gtk_shell_init(bool automation = false);
// From now on the pages' calls go to `commands`, run with `state`; until
// then a call is answered "Wendo is still starting.". Both outlive the shell.
void gtk_shell_serve(const CommandTable& commands, AppState& state);
void gtk_shell_shutdown();

// Registers the window operations pages ask of their own window
// (kWindowOperations, as "shell:<name>").
void add_window_commands(CommandTable& table);

// The Shell port backed by the GTK windows.
Shell gtk_shell_port();

// Headers sent with every page and asset.
std::string content_security_policy();

}  // namespace wendo
