// Opening a meeting link on Windows: ShellExecuteW with the "open" verb hands
// an https URL to the user's default browser.

#include "platform/open_link.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/text_windows.h"

namespace wendo {

bool open_link(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
        if (c != scheme[i]) return false;
    }
    const std::wstring wide = utf16_from_utf8(url);
    // Success is any value above 32 (documented for ShellExecute).
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

}  // namespace wendo
