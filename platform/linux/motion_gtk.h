#pragma once
// Less motion on the Linux desktop: GTK's gtk-enable-animations (set by
// GNOME's and Xfce's settings through XSETTINGS or the settings portal, or by
// settings.ini), handed to the overlay's page as "wendo://motion" with
// { "reduced": true | false }: first thing when its page is made, and again
// whenever the setting changes while the page exists. The page also honours
// its own prefers-reduced-motion query. Main thread only.

#include <string>

#include "platform/linux/shell_data_gtk.h"

namespace wendo::gtk_shell {

inline constexpr const char* kMotionEvent = "wendo://motion";

bool desktop_wants_less_motion();
std::string motion_payload(bool reduced);

// Queues the event for `slot`'s page, ahead of any request made after it.
void tell_motion(WindowSlot& slot);

// Follows the setting for the overlay's page; unwatch undoes watch.
void watch_motion();
void unwatch_motion();

}  // namespace wendo::gtk_shell
