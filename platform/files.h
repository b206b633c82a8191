#pragma once
// Port: durable file writes. A save must leave either the old or the new file
// behind after a crash or power cut, never a truncated one.

#include <filesystem>
#include <string_view>

#include "store/result.h"

namespace wendo {

// Creates or truncates `path`, writes all of `bytes` (retrying interrupted
// writes) and flushes them to the disk before returning.
Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` over `to` in one step (same folder) and flushes the folder so
// that the new name survives a power cut.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace wendo
