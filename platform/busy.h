#pragma once
// Port: is the user busy? Two questions the scheduler asks before it shows a
// reminder. Each call asks afresh and keeps no state; every failure (no
// display, no sound server) answers no.

#include <cstdint>

namespace wendo {

// A fullscreen application, game or presentation is in front. Windows of this
// process, and the overlay registered below, never count.
bool fullscreen_busy();

// Some application records from a microphone: taken as a call.
bool microphone_in_use();

// The overlay's native window (an X window id on Linux; 0 for none), so that
// our own overlay is never taken for a fullscreen application.
void set_overlay_native_window(uint64_t id);

}  // namespace wendo
