#pragma once
// Port: where Wendo keeps its data.

#include <filesystem>
#include <optional>

namespace wendo {

inline constexpr const char* kAppIdentifier = "app.wendo.desktop";

// The user's data folder for Wendo (not created here); none when the OS gives
// no place for it.
std::optional<std::filesystem::path> data_folder();

}  // namespace wendo
