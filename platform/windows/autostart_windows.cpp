// Start with Windows: the value "Wendo" in HKCU's Run key holds this program's
// path in quotes, no arguments; its entry in Explorer's StartupApproved\Run
// list says whether the user allowed it (Task Manager's Startup page writes
// it: first byte with bit 0 clear is enabled, set is disabled; a missing entry
// is enabled). On: the Run value names this program and the approval allows
// it. Switching on writes both (an enabled approval, so an earlier "disabled"
// from Task Manager does not keep it off); switching off deletes both.
// Differs from the Linux backend: a Run value naming another copy of Wendo
// reads as off and is overwritten by switching on.

#include "platform/autostart.h"

#include <windows.h>

#include <vector>

#include "platform/windows/autostart_windows.h"

namespace wendo {
namespace {

std::wstring own_command() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return L"\"" + path + L"\"";
}

std::wstring command_of(const AutostartKeys& keys) { return keys.command.empty() ? own_command() : keys.command; }

// Reads a value of the key, or none when the key or value is missing.
LSTATUS read_value(HKEY root, const std::wstring& key, const std::wstring& value, DWORD& type, std::vector<BYTE>& data) {
    HKEY handle = nullptr;
    LSTATUS rc = RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &handle);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD size = 0;
    rc = RegQueryValueExW(handle, value.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        data.resize(size);
        rc = RegQueryValueExW(handle, value.c_str(), nullptr, &type, data.data(), &size);
        data.resize(size);
    }
    RegCloseKey(handle);
    return rc;
}

LSTATUS write_value(HKEY root, const std::wstring& key, const std::wstring& value, DWORD type, const void* data, DWORD size) {
    HKEY handle = nullptr;
    LSTATUS rc = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(handle, value.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(handle);
    return rc;
}

LSTATUS delete_value(HKEY root, const std::wstring& key, const std::wstring& value) {
    HKEY handle = nullptr;
    LSTATUS rc = RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &handle);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegDeleteValueW(handle, value.c_str());
    RegCloseKey(handle);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

bool missing(LSTATUS rc) { return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND; }

}  // namespace

Result<bool> autostart_is_enabled_at(const AutostartKeys& keys) {
    DWORD type = 0;
    std::vector<BYTE> data;
    LSTATUS rc = read_value(keys.root, keys.run, keys.value, type, data);
    if (missing(rc)) return false;
    if (rc != ERROR_SUCCESS) return Error{"Wendo could not read its start-up entry."};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    std::wstring command(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!command.empty() && command.back() == L'\0') command.pop_back();
    if (lstrcmpiW(command.c_str(), command_of(keys).c_str()) != 0) return false;

    rc = read_value(keys.root, keys.approved, keys.value, type, data);
    if (missing(rc)) return true;
    if (rc != ERROR_SUCCESS) return Error{"Wendo could not read its start-up entry."};
    return type != REG_BINARY || data.empty() || (data[0] & 1) == 0;
}

Result<void> autostart_enable_at(const AutostartKeys& keys) {
    const std::wstring command = command_of(keys);
    if (command.empty()) return Error{"Wendo can't find its own program file."};
    const DWORD size = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    if (write_value(keys.root, keys.run, keys.value, REG_SZ, command.c_str(), size) != ERROR_SUCCESS)
        return Error{"Wendo could not write its start-up entry."};
    // Enabled, with no time of the last change (as Explorer writes a fresh entry).
    const BYTE approved[12] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (write_value(keys.root, keys.approved, keys.value, REG_BINARY, approved, sizeof approved) != ERROR_SUCCESS)
        return Error{"Wendo could not write its start-up entry."};
    return {};
}

Result<void> autostart_disable_at(const AutostartKeys& keys) {
    if (delete_value(keys.root, keys.run, keys.value) != ERROR_SUCCESS ||
        delete_value(keys.root, keys.approved, keys.value) != ERROR_SUCCESS)
        return Error{"Wendo could not remove its start-up entry."};
    return {};
}

Result<bool> autostart_is_enabled() { return autostart_is_enabled_at({}); }
Result<void> autostart_enable() { return autostart_enable_at({}); }
Result<void> autostart_disable() { return autostart_disable_at({}); }

}  // namespace wendo
