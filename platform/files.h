#pragma once
// Port: durable, private file writes. A save must leave either the old or the
// new file behind after a crash or power cut, never a truncated one, and must
// never write through a link planted under the temporary name.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace wendo {

// Creates `path` afresh, readable and writable by the owner only: an old file
// or link of that name is removed first and never followed. Writes all of
// `bytes` (retrying interrupted writes) and flushes them to the disk.
Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` over `to` in one step (same folder) and flushes the folder so
// that the new name survives a power cut.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `folder` and its missing parents for the owner only, and takes group
// and other access away from `folder` itself when it already exists.
Result<void> make_private_folder(const std::filesystem::path& folder);

}  // namespace wendo
