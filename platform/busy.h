#pragma once
// Port: is the user busy? Two questions the scheduler asks before it shows a
// reminder. Each call asks afresh and keeps no state; every failure (no
// display, no sound server, no desktop service) answers no.

#include <cstdint>

namespace wendo {

// Why the fullscreen question answered yes, so that the user can be told.
enum class BusyReason {
    None,          // not busy
    Fullscreen,    // a fullscreen application, game, presentation or video
    DoNotDisturb,  // the desktop's Do Not Disturb is on
};

// A fullscreen application, game or presentation is in front, or the desktop
// asks not to be disturbed. Windows of this process, and the overlay
// registered below, never count.
bool fullscreen_busy();

// The same question with the reason for a yes; Do Not Disturb is named
// whenever it is what holds.
BusyReason fullscreen_busy_reason();

// Some application records from a microphone: taken as a call.
bool microphone_in_use();

// The overlay's native window (an X window id on Linux; 0 for none), so that
// our own overlay is never taken for a fullscreen application.
void set_overlay_native_window(uint64_t id);

}  // namespace wendo
