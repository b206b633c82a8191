// Windows backend of platform/desktop_calendars.h: none yet. Windows has no
// calendar service that Wendo reads; the settings page then says there are no
// calendars on this computer.

#include "platform/desktop_calendars.h"

namespace wendo {

Result<std::vector<DesktopCalendarInfo>> list_desktop_calendars() { return Error{kNoDesktopCalendars}; }

Result<std::vector<DesktopEventInstance>> desktop_calendar_instances(std::string_view, int64_t, int64_t) {
    return Error{kNoDesktopCalendars};
}

void watch_desktop_calendars(std::vector<std::string>, DesktopCalendarChanged) {}

}  // namespace wendo
