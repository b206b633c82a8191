#pragma once
// The data file "wendo.json": read once at start-up, written after every change
// through "wendo.tmp" and a rename. Calendar links are protected on disk.

#include <filesystem>
#include <string>

#include "base/result.h"
#include "store/records.h"

namespace wendo {

struct LoadedData {
    Data data;
    bool from_file = false;  // false: first run, or the file was set aside
};

// Missing file: defaults, quietly. Unreadable or broken file: one stderr line,
// the file renamed to "wendo.broken.json", defaults.
LoadedData load_data(const std::filesystem::path& path);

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
