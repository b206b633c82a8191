#pragma once
// Seam of start-with-Windows for tests: the keys and the command line as
// parameters, so a test works under a scratch key of its own.

#include <windows.h>

#include <string>

#include "base/result.h"

namespace wendo {

struct AutostartKeys {
    HKEY root = HKEY_CURRENT_USER;
    std::wstring run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    std::wstring approved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    std::wstring value = L"Wendo";
    std::wstring command;  // the quoted executable; empty: this program
};

Result<bool> autostart_is_enabled_at(const AutostartKeys& keys);
Result<void> autostart_enable_at(const AutostartKeys& keys);
Result<void> autostart_disable_at(const AutostartKeys& keys);

}  // namespace wendo
