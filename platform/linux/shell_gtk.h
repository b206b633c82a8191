#pragma once
// The Linux desktop shell: GTK 3 + WebKitGTK 4.1 on X11.
//
// Implements: the two windows ("overlay": transparent, undecorated, kept
// above, not in the taskbar, never focused, pages never throttled;
// "reminders": 460 x 720, at least 380 x 520, centred), pages served from the
// executable through the "wendo" URI scheme with the content security policy on
// every response, navigation kept on the app origin, close hides, events sent
// to one window by label, the page bridge (script message handler with reply)
// accepting messages from the app origin only, dispatch to the main thread.
// Both windows exist from the start; their web views do not: a view is made
// when its page is needed (the overlay's for a fire event, the settings page
// when its window opens) and released once its window has stayed hidden for
// a while (overlay 30 s, settings 5 min), so an idle Wendo keeps no web process.
// Requests for a page that is still loading wait for its first call; the
// settings window maps once its page is built. Small web caches.
// Missing: Wayland without XWayland (GDK is limited to X11).
// Known issue: without a compositor the overlay is black, not transparent; a
// line on stderr says so once. Under weston's XWayland the overlay is placed
// by weston, not kept above windows raised later, and takes the clicks on its
// transparent part (the input shape stays inside XWayland).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace wendo {

inline constexpr const char* kAppOrigin = "wendo://app";

// Answers one page call: either a JSON value text or an error text.
struct BridgeReply {
    bool ok = true;
    std::string text;
};
using BridgeHandler = std::function<BridgeReply(std::string_view command, std::string_view args_json)>;

// Further "shell:<op>" operations served outside the windows (version,
// autostart, updates). Returns false when the op is not theirs; otherwise
// calls `reply` exactly once, on the main thread, possibly later.
using ReplyFn = std::function<void(BridgeReply)>;
using ShellOps = std::function<bool(std::string_view op, std::string_view args_json, ReplyFn reply)>;

// Creates both windows hidden and loads their pages. Call after gtk_init.
// `automation` lets WebKitWebDriver drive the pages; only test builds honour it.
void gtk_shell_init(BridgeHandler handler, ShellOps ops, bool automation = false);
void gtk_shell_shutdown();

// The Shell port backed by the GTK windows.
Shell gtk_shell_port();

// Headers sent with every page and asset.
std::string content_security_policy();

}  // namespace wendo
