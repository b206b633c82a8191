// Data folder on Windows: the RoamingAppData known folder (SHGetKnownFolderPath
// with FOLDERID_RoamingAppData, not created here) joined with
// "app.wendo.desktop". No fallback to %APPDATA%: when the shell has no such
// folder for the user there is none.

#include "platform/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace wendo {

std::optional<std::filesystem::path> data_folder() {
    PWSTR folder = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &folder);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && folder && *folder) result = std::filesystem::path(folder) / kAppIdentifier;
    CoTaskMemFree(folder);  // also on failure, as the documentation asks
    return result;
}

}  // namespace wendo
