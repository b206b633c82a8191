// Lookups in CLDR's Windows zone table (generated at build time).

#include <cctype>

#include "platform/time_zone.h"

namespace wendo {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    // Equal lengths keep b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::optional<std::string_view> zone_name_for_windows_id(std::string_view windows_id) {
    for (size_t i = 0; i < kWindowsZoneRowCount; ++i) {
        const WindowsZoneRow& row = kWindowsZoneRows[i];
        // Windows ids match in any letter case, and a row for another territory is passed over
        // even when its id matches.
        if (std::string_view(row.territory) != "001" || !same_ignoring_case(row.windows_id, windows_id)) continue;
        const std::string_view names = row.names;
        // With a single name find gives npos, and substr then returns the whole text.
        return names.substr(0, names.find(' '));
    }
    return std::nullopt;
}

// Searches the rows of every territory, case-sensitively; the first hit wins. On nullopt find_zone
// tries the name itself as a Windows id.
std::optional<std::string_view> windows_id_for_zone_name(std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (size_t i = 0; i < kWindowsZoneRowCount; ++i) {
        std::string_view names = kWindowsZoneRows[i].names;
        while (!names.empty()) {
            const size_t space = names.find(' ');
            if (names.substr(0, space) == name) return std::string_view(kWindowsZoneRows[i].windows_id);
            // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would drop nothing and
            // the last name would be compared forever.
            if (space == std::string_view::npos) break;
            names.remove_prefix(space + 1);
        }
    }
    return std::nullopt;
}

}  // namespace wendo
