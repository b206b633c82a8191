// Away detection on Windows: the idle time from GetLastInputInfo, whose tick
// count is of this session's input.
// Lacks: the locked screen is not asked (it would need a session-change
// notification window); the idle time of a locked session answers for it once
// it passes the away minutes.

#include "platform/away.h"

#include <windows.h>

namespace wendo {

std::optional<int64_t> input_idle_seconds() {
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!GetLastInputInfo(&info)) return std::nullopt;
    // Both counts wrap together every 49.7 days; the unsigned difference does not care.
    DWORD idle = GetTickCount() - info.dwTime;
    return static_cast<int64_t>(idle / 1000);
}

bool screen_locked() { return false; }

// Lacks: no events; the scheduler finds the return by asking, and a resume by
// its clocks.
void watch_away_events(std::function<void()>, std::function<void()>) {}

}  // namespace wendo
