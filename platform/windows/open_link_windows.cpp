// Opening a meeting link on Windows: ShellExecuteW with the "open" verb hands
// an https URL to the user's default browser.

#include "platform/open_link.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/text_windows.h"

namespace wendo {

bool open_link(std::string_view url) {
    if (url.size() < 8 || CompareStringOrdinal(utf16_from_utf8(url.substr(0, 8)).c_str(), 8, L"https://", 8, TRUE) !=
                              CSTR_EQUAL)
        return false;
    const std::wstring wide = utf16_from_utf8(url);
    // Success is any value above 32 (documented for ShellExecute).
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

}  // namespace wendo
