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
#include <string>
#include <string_view>
#include <vector>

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
    std::vector<std::function<void()>> waiting;  // requests held until ready
    guint release_source = 0;
    bool built = false;           // settings: the page has drawn its content
    bool show_when_built = false;  // settings: shown once built
    guint show_anyway_source = 0;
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

// window_commands_gtk.cpp: an empty input shape lets every click through.
void set_click_through(GdkWindow* gdk, bool through);
GdkWindow* realized_window(WindowSlot& slot);

}  // namespace wendo::gtk_shell
