// Away detection on Linux.
//
// - input_idle_seconds: on native Wayland, the compositor's idle
//   notifications (ext_idle_notifier_v1, else KDE's org_kde_kwin_idle; see
//   idle_wayland_linux.h), which see all input; else the X server's
//   MIT-SCREEN-SAVER count (X11 sessions). The longest of that and GNOME's
//   org.gnome.Mutter.IdleMonitor on the session bus (GNOME offers neither
//   protocol). None when no source answers.
// - screen_locked: org.freedesktop.ScreenSaver GetActive (KDE, Xfce,
//   Cinnamon, MATE and others), org.gnome.ScreenSaver GetActive, and logind's
//   LockedHint for our own session on the system bus.
// Each source is asked afresh within its deadline (busy_probes_linux.h) and
// is a no when missing; the buses are asked in one round each. The Wayland
// connection is kept once made, its events read on a thread of its own.
// - watch_away_events: the screen savers' ActiveChanged, logind's
//   PrepareForSleep and its session's LockedHint changes, and the
//   compositor's first input after a minute or more without.
// Lacks: XWayland's count is not asked when the compositor answers (it sees
// only the input to X11 windows).

#include "platform/away.h"

#include <algorithm>

#include "platform/linux/busy_probes_linux.h"
#include "platform/linux/idle_wayland_linux.h"

namespace wendo {

std::optional<int64_t> input_idle_seconds() {
    using namespace linux_busy;
    std::optional<int64_t> ms = wayland_idle_ms();
    if (!ms) ms = x11_idle_ms();
    if (std::optional<int64_t> mutter = ask_away_buses().mutter_idle_ms) ms = std::max(ms.value_or(0), *mutter);
    if (!ms) return std::nullopt;
    return *ms / 1000;
}

void watch_away_events(std::function<void()> on_return, std::function<void()> on_resume) {
    linux_busy::watch_wayland_return(on_return);
    linux_busy::watch_away_signals(std::move(on_return), std::move(on_resume));
}

bool screen_locked() {
    linux_busy::AwayBusAnswers bus = linux_busy::ask_away_buses();
    return bus.screensaver_active || bus.gnome_screensaver_active || bus.logind_locked;
}

}  // namespace wendo
