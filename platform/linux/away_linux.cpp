// Away detection on Linux.
//
// - input_idle_seconds: the longest idle time among the X server's
//   MIT-SCREEN-SAVER count (X11 sessions, and XWayland's own input) and
//   GNOME's org.gnome.Mutter.IdleMonitor on the session bus (native Wayland
//   on GNOME). None when neither answers.
// - screen_locked: org.freedesktop.ScreenSaver GetActive (KDE, Xfce,
//   Cinnamon, MATE and others), org.gnome.ScreenSaver GetActive, and logind's
//   LockedHint for our own session on the system bus.
// Each source is asked afresh within its deadline (busy_probes_linux.h) and
// is a no when missing; the buses are asked in one round each.
// - watch_away_events: the screen savers' ActiveChanged, logind's
//   PrepareForSleep and its session's LockedHint changes.
// Lacks: native Wayland input on compositors other than GNOME's is not seen
// (their idle protocols tell of a timeout, not of an idle time).

#include "platform/away.h"

#include <algorithm>

#include "platform/linux/busy_probes_linux.h"

namespace wendo {

std::optional<int64_t> input_idle_seconds() {
    using namespace linux_busy;
    std::optional<int64_t> ms = x11_idle_ms();
    if (std::optional<int64_t> mutter = ask_away_buses().mutter_idle_ms) ms = std::max(ms.value_or(0), *mutter);
    if (!ms) return std::nullopt;
    return *ms / 1000;
}

void watch_away_events(std::function<void()> on_return, std::function<void()> on_resume) {
    linux_busy::watch_away_signals(std::move(on_return), std::move(on_resume));
}

bool screen_locked() {
    linux_busy::AwayBusAnswers bus = linux_busy::ask_away_buses();
    return bus.screensaver_active || bus.gnome_screensaver_active || bus.logind_locked;
}

}  // namespace wendo
