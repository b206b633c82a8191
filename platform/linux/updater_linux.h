#pragma once
// The Linux updater's steps on a given program path, for tests. The port
// (platform/updater.h) runs them on this program's own path. Three files:
// update_download_linux.cpp (the download beside the program and the swap),
// update_self_test_linux.cpp (proving a program starts; the --self-test
// option) and update_restart_linux.cpp (restart, first-start watcher,
// rollback).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/updater.h"

namespace wendo {

// The files an update keeps beside the program "wendo":
//   .wendo.update-<random>   the download, until it replaces the program
//   .wendo.previous          the replaced program, until the new one has started
//   .wendo.trial             the process id of the new program's first start
struct ProgramFiles {
    std::filesystem::path exe, previous, trial;
    std::string temp_prefix;  // file name prefix of downloads
};
ProgramFiles program_files(const std::filesystem::path& exe);

using RenameFn = std::function<int(const char* from, const char* to)>;
using ExecFn = std::function<int(const char* path)>;

// begin_new_program() for the program at `exe`, swapping with `rename_file`.
Result<NewProgram> new_program_at(const std::filesystem::path& exe, const RenameFn& rename_file);

// Runs `program --self-test` in a clean environment (no display, its own empty
// folders) and wants exit status 0 and "wendo <version> ok".
Result<void> self_test_program(const std::filesystem::path& program, std::string_view version);

// Marks the trial with this process id, starts the watcher of the new
// program's first start and execs `exe`; when that fails, puts the previous
// program back and answers why.
Result<void> restart_program(const std::filesystem::path& exe, const ExecFn& exec);

enum class UpdateStart {
    none,         // no update in progress, or another process is on trial
    trial,        // this process is the new program's first start
    rolled_back,  // a new program never finished starting: the previous one is back
};
// At start: what the files beside `exe` say about an update in progress. On
// rolled_back, `exec` was called with the restored program (and returned).
UpdateStart settle_update(const std::filesystem::path& exe, const ExecFn& exec);

// The new program has started: the previous one and the trial mark go.
void confirm_update(const std::filesystem::path& exe);

// Shared by the updater's files.
// This program's path, read once: after the swap the link names the previous program.
std::filesystem::path own_executable();
// Flushes a folder's entries (a rename) to disk.
void sync_folder(const std::filesystem::path& folder);
// 0, or the errno of the failed write.
int write_all(int fd, std::string_view bytes);
void log_line(const std::string& text);

}  // namespace wendo
