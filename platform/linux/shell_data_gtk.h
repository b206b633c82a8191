#pragma once
// Inside the GTK shell: the state its files share, behind one accessor, and
// the few functions one of them offers the others. Not for use outside
// platform/linux/*_gtk.cpp.
//
//   shell_gtk.cpp           the two windows and their web views' life cycle, the Shell port
//   asset_scheme_gtk.cpp    the "wendo" scheme, the content policy, navigation kept on the app origin
//   page_bridge_gtk.cpp     the page bridge: injected script, page calls into the command table, events
//   window_commands_gtk.cpp the window operations pages ask of their own window

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/page_queue.h"
#include "state/app_state.h"
#include "state/command_table.h"

namespace wendo::gtk_shell {

// A hidden window keeps its page this long before the view is released (and
// with the last view its web process ends). The overlay's page is made again
// for the next reminder; the settings page when the window is opened again.
inline constexpr guint kOverlayKeepSeconds = 30;
inline constexpr guint kSettingsKeepSeconds = 300;

// Both windows exist for the life of the program; a window's web view exists
// only while it is needed (see ensure_view and the release timer).
struct WindowSlot {
    const char* label = nullptr;
    const char* page = nullptr;
    bool overlay = false;
    guint keep_seconds = 0;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool ready = false;  // the page made its first call: its script listens
    PageQueue waiting;  // requests held until ready
    guint release_source = 0;
    bool built = false;           // settings: the page has drawn its content
    bool show_when_built = false;  // settings: shown once built
    guint show_anyway_source = 0;
    // overlay: the rectangles that take clicks and the one holding all the
    // page draws, in page pixels, as the page last said (input_region).
    std::vector<GdkRectangle> input;
    std::optional<GdkRectangle> shown;
    // overlay: the view sits in `frame`, a GtkLayout that does not pass its
    // size on, so the window may show a part of the page. `strip` is where
    // the page asked the window to be (logical pixels); `offset` is where the
    // window's corner is in the page.
    GtkWidget* frame = nullptr;
    GdkRectangle strip{0, 0, 1, 1};
    GdkPoint offset{0, 0};
    GdkRectangle placed{0, 0, 0, 0};  // the window's last asked geometry
};

struct ShellData {
    bool automation = false;  // test builds only: driven by WebKitWebDriver
    // Where page calls go; null until the app has started.
    const CommandTable* commands = nullptr;
    AppState* state = nullptr;
    WebKitWebContext* context = nullptr;
    guint return_memory_source = 0;
    WindowSlot overlay{kOverlayWindow, "index.html", true, kOverlayKeepSeconds};
    WindowSlot settings{kSettingsWindow, "reminders.html", false, kSettingsKeepSeconds};
};

// Null before gtk_shell_init and after gtk_shell_shutdown.
ShellData* shell_data();

WindowSlot* find_window(std::string_view label);
WindowSlot* slot_of_view(WebKitWebView* view);

// shell_gtk.cpp: a page's first call marks it ready and runs what waited for it.
void mark_ready(WindowSlot& slot);
// shell_gtk.cpp: makes the slot's page when it has none.
void ensure_view(WindowSlot& slot);

// asset_scheme_gtk.cpp: the web context with the "wendo" scheme (and, in test
// builds, automation), and the policy that keeps a view on the app origin.
WebKitWebContext* make_context();
bool on_app_origin(const char* uri);
void keep_on_app_origin(WebKitWebView* view);

// page_bridge_gtk.cpp: a content manager that injects the bridge, and its
// handler for the calls of `view`'s page.
WebKitUserContentManager* bridge_content_manager();
void connect_bridge(WebKitUserContentManager* content, WebKitWebView* view);
// The script that hands an event to the page's listeners.
std::string event_script(std::string_view event, std::string_view payload);

// window_commands_gtk.cpp: an empty input shape lets every click through;
// the slot's input region lets clicks through everywhere else.
void set_click_through(GdkWindow* gdk, bool through);
// The same for a slot; the overlay also forgets what its page said takes clicks.
void let_clicks_through(WindowSlot& slot, bool through);
void apply_input_region(WindowSlot& slot, GdkWindow* gdk);
// Moves and sizes the overlay to its strip, or through XWayland to the part
// of it the page shows.
void place_overlay(WindowSlot& slot);
GdkWindow* realized_window(WindowSlot& slot);

}  // namespace wendo::gtk_shell
