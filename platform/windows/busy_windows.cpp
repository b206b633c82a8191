// Busy detection on Windows.
// - Fullscreen: SHQueryUserNotificationState; a fullscreen application (2), a
//   fullscreen Direct3D game (3) and presentation mode (4) are busy, a failed
//   call is not. The shell does not say whose window is fullscreen, so our own
//   overlay is kept out by asking for QUNS_BUSY whether the foreground window
//   is one of ours (the port's rule that our windows never count).
// - Microphone: the capability access manager's consent store under
//   HKEY_CURRENT_USER, read only. Every subkey is an application, except
//   "NonPackaged" (exact case), whose subkeys are the desktop programs. An
//   application records while its LastUsedTimeStart is a non-zero QWORD and
//   its LastUsedTimeStop a zero one. The whole list of names is read before a
//   subkey is opened, and every key opened is closed on every path.
// Known issues: Wine's SHQueryUserNotificationState is a stub that answers
// "accepts notifications", and Wine keeps no consent store, so both answer no
// there (see tests/windows/WINE.md).

#include "platform/busy.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <vector>

#include "platform/windows/busy_windows.h"

namespace wendo {
namespace {

std::atomic<uint64_t> overlay_window{0};

constexpr DWORD kNameUnits = 512;

// Subkey names of an open key, each decoded from UTF-16 as it stands; the
// listing ends at the first call that is not a success.
std::vector<std::wstring> subkey_names(HKEY key, const RegistryCalls& calls) {
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[kNameUnits];
        DWORD length = kNameUnits;
        if (calls.enum_key(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

bool read_qword(HKEY key, const wchar_t* value, const RegistryCalls& calls, uint64_t& out) {
    DWORD type = 0;
    BYTE data[8] = {};
    DWORD size = sizeof data;
    if (calls.query(key, value, nullptr, &type, data, &size) != ERROR_SUCCESS || type != REG_QWORD || size != 8)
        return false;
    out = 0;
    for (int i = 7; i >= 0; --i) out = (out << 8) | data[i];
    return true;
}

bool key_in_use(HKEY key, const RegistryCalls& calls) {
    uint64_t start = 0, stop = 0;
    const bool got_start = read_qword(key, L"LastUsedTimeStart", calls, start);
    const bool got_stop = read_qword(key, L"LastUsedTimeStop", calls, stop);
    return got_start && got_stop && start != 0 && stop == 0;
}

bool desktop_program_in_use(HKEY non_packaged, const RegistryCalls& calls) {
    for (const std::wstring& name : subkey_names(non_packaged, calls)) {
        HKEY program = nullptr;
        if (calls.open(non_packaged, name.c_str(), 0, KEY_READ, &program) != ERROR_SUCCESS) continue;
        const bool in_use = key_in_use(program, calls);
        calls.close(program);
        if (in_use) return true;
    }
    return false;
}

bool foreground_is_ours() {
    HWND foreground = GetForegroundWindow();
    if (!foreground) return false;
    if (reinterpret_cast<uint64_t>(foreground) == overlay_window.load()) return true;
    DWORD process = 0;
    GetWindowThreadProcessId(foreground, &process);
    return process == GetCurrentProcessId();
}

}  // namespace

bool notification_state_busy(HRESULT result, int state) {
    if (FAILED(result)) return false;
    return state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE;
}

bool microphone_in_use_under(HKEY root, const std::wstring& path, const RegistryCalls& calls) {
    HKEY store = nullptr;
    if (calls.open(root, path.c_str(), 0, KEY_READ, &store) != ERROR_SUCCESS) return false;
    bool in_use = false;
    for (const std::wstring& name : subkey_names(store, calls)) {
        HKEY app = nullptr;
        if (calls.open(store, name.c_str(), 0, KEY_READ, &app) != ERROR_SUCCESS) continue;
        in_use = name == L"NonPackaged" ? desktop_program_in_use(app, calls) : key_in_use(app, calls);
        calls.close(app);
        if (in_use) break;
    }
    calls.close(store);
    return in_use;
}

bool fullscreen_busy() {
    QUERY_USER_NOTIFICATION_STATE state = static_cast<QUERY_USER_NOTIFICATION_STATE>(0);
    const HRESULT result = SHQueryUserNotificationState(&state);
    if (!notification_state_busy(result, state)) return false;
    return !(state == QUNS_BUSY && foreground_is_ours());
}

// Only the fullscreen, game and presentation states count, so every yes is a
// fullscreen one.
BusyReason fullscreen_busy_reason() { return fullscreen_busy() ? BusyReason::Fullscreen : BusyReason::None; }

bool microphone_in_use() { return microphone_in_use_under(HKEY_CURRENT_USER, kMicrophoneConsentStore); }

void set_overlay_native_window(uint64_t id) { overlay_window.store(id); }

}  // namespace wendo
