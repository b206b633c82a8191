#pragma once
// Seams of the Windows busy detection, for tests: the notification-state rule,
// and the consent-store scan under any key with the registry calls swappable.

#include <windows.h>

#include <string>

namespace wendo {

// Where the microphone consent store lies under HKEY_CURRENT_USER.
inline constexpr wchar_t kMicrophoneConsentStore[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";

// Busy for the result of SHQueryUserNotificationState: QUNS_BUSY (2),
// QUNS_RUNNING_D3D_FULL_SCREEN (3) and QUNS_PRESENTATION_MODE (4).
bool notification_state_busy(HRESULT result, int state);

// The four registry calls of the scan; tests wrap them to count handles.
struct RegistryCalls {
    decltype(&RegOpenKeyExW) open = &RegOpenKeyExW;
    decltype(&RegEnumKeyExW) enum_key = &RegEnumKeyExW;
    decltype(&RegQueryValueExW) query = &RegQueryValueExW;
    decltype(&RegCloseKey) close = &RegCloseKey;
};

// The scan of microphone_in_use, under `root`\`path`.
bool microphone_in_use_under(HKEY root, const std::wstring& path, const RegistryCalls& calls = {});

}  // namespace wendo
