#pragma once
// Port: the window shell as the core sees it. A backend fills in the
// functions; tests fill them with fakes. Every function may be called from any
// thread: the backend hops to its main thread itself.

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace wendo {

// The operations a page may ask of its own window, in physical pixels. Each
// backend registers them in the command table as "shell:<name>".
// "input_region" takes the rectangles that take clicks, in page pixels.
inline constexpr std::array<std::string_view, 10> kWindowOperations = {
    "cursor_position", "monitor_from_point", "primary_monitor", "set_position",
    "set_size",        "show",               "hide",            "set_ignore_cursor_events",
    "inner_position",  "input_region",
};

struct Shell {
    // Sends an event with a compact JSON payload to the window with that label.
    std::function<void(std::string_view window, std::string_view event, std::string_view payload)> emit;
    std::function<void(std::string_view window)> show_window;
    std::function<void(std::string_view window)> hide_window;
    // Makes the window's page ahead of an event that is about to come, so that
    // the event finds it ready. Does nothing when the page is there.
    std::function<void(std::string_view window)> prepare_window;
    // Un-minimises, shows and focuses the window labelled "reminders".
    std::function<void()> show_settings_window;
    std::function<void(std::string_view window, bool ignore)> set_ignore_cursor_events;
    // Changes the label of the tray's pause item; empty until the tray exists.
    std::function<void(std::string_view label)> set_pause_label;
    // The tray's tooltip line under "Wendo"; empty for none.
    std::function<void(std::string_view text)> set_tray_tooltip;
    // Runs a function on the shell's main thread.
    std::function<void(std::function<void()>)> dispatch;
    std::function<void()> quit;
    // Opens an https link in the user's browser (platform/open_link.h).
    std::function<void(std::string_view url)> open_link;
};

}  // namespace wendo
