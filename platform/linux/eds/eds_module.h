#pragma once
// The table the calendar-service module (wendo-eds.so, built against libecal)
// hands to desktop_calendars_linux.cpp, which loads it with dlopen only when
// it is installed, so that the program and its package never depend on the
// calendar service. Both sides are built together: the table carries C++
// types, and a version that does not match is not used.

#include "platform/desktop_calendars.h"

namespace wendo {

inline constexpr int kEdsModuleVersion = 1;
inline constexpr const char* kEdsModuleFile = "wendo-eds.so";
inline constexpr const char* kEdsModuleEntry = "wendo_eds_module";

struct EdsModule {
    int version;
    Result<std::vector<DesktopCalendarInfo>> (*list)();
    Result<std::vector<DesktopEventInstance>> (*instances)(std::string_view id, int64_t from, int64_t to);
    void (*watch)(std::vector<std::string> ids, DesktopCalendarChanged changed);
};

}  // namespace wendo

extern "C" const wendo::EdsModule* wendo_eds_module();
