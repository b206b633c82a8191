// The desktop's wish for less motion, from GtkSettings to the overlay's page
// (see motion_gtk.h). WebKitGTK may map the same setting to the page's
// prefers-reduced-motion query; the event makes it explicit and follows a
// change while the page lives.

#include "platform/linux/motion_gtk.h"

namespace wendo::gtk_shell {
namespace {

gulong notify_handler = 0;

void on_animations_changed(GObject*, GParamSpec*, gpointer) {
    ShellData* shell = shell_data();
    // With no page yet, the page made next hears the setting as it is then.
    if (shell && shell->overlay.view) tell_motion(shell->overlay);
}

}  // namespace

bool desktop_wants_less_motion() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean animations = TRUE;
    g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
    return !animations;
}

std::string motion_payload(bool reduced) {
    return reduced ? R"({"reduced":true})" : R"({"reduced":false})";
}

void tell_motion(WindowSlot& slot) {
    if (!slot.view) return;
    auto send = [&slot, script = event_script(kMotionEvent, motion_payload(desktop_wants_less_motion()))] {
        if (slot.view)
            webkit_web_view_evaluate_javascript(slot.view, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    if (slot.ready) send();
    else slot.waiting.push(std::move(send), kMotionEvent);
}

void watch_motion() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings || notify_handler) return;
    notify_handler =
        g_signal_connect(settings, "notify::gtk-enable-animations", G_CALLBACK(on_animations_changed), nullptr);
}

void unwatch_motion() {
    if (!notify_handler) return;
    if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handler_disconnect(settings, notify_handler);
    notify_handler = 0;
}

}  // namespace wendo::gtk_shell
