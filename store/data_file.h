#pragma once
// The data file "wendo.json": read once at start-up, written after every change
// through "wendo.tmp" and a rename. Calendar links are protected on disk.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "store/records.h"

namespace wendo {

struct LoadedData {
    Data data;
    bool from_file = false;  // false: first run, the file was set aside, or it cannot be read
    std::optional<std::string> unreadable;  // why the file cannot be read: it must not be written
};

// Missing file: defaults, quietly. A file that reads but does not parse: one
// stderr line, the file set aside under the first free name of
// "wendo.broken.json", "wendo.broken-2.json", "wendo.broken-3.json", ... (an
// earlier one is never replaced), defaults. A file that cannot be read
// (permission, I/O error, not a file): one stderr line, the file left where it
// is, defaults and the reason in `unreadable`.
LoadedData load_data(const std::filesystem::path& path);

// The name a broken file in `folder` is set aside under: the first of the
// names above that is free.
std::filesystem::path set_aside_name(const std::filesystem::path& folder);

// Failures go to stderr as "wendo: could not save data (<reason>)"; the result
// tells the caller too.
Result<void> save_data(const std::filesystem::path& path, const Data& data);

// The file's text, with every calendar link protected.
Result<std::string> data_file_text(const Data& data);

// Reads a file's text, turning protected links back into links; a link this
// computer cannot read keeps its protected text in `locked_link`.
Result<Data> data_from_file_text(std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace wendo
