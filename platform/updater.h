#pragma once
// Port: putting a new program in place of this one and restarting into it.
// Which release is offered, and whether a download may be trusted, is decided
// in update/ (release_fetch.h, release.h); the platform writes the download,
// proves the new program starts, swaps the files and rolls back a new program
// that never finished starting.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace wendo {

// The version this program runs as: kVersion (a build for tests may be told
// another, to be offered its own program as an update).
std::string running_version();

// A new program on its way in: a fresh file beside this program, removed
// again unless put in place. Copies share the file.
struct NewProgram {
    // Appends a piece of the download; fails with a sentence (a full disk).
    std::function<Result<void>(std::string_view piece)> write;
    // Proves the complete program starts (its self-test says
    // "wendo <version> ok"), then puts it in place of this one, keeping this
    // program beside it until the new one has started.
    std::function<Result<void>(std::string_view version)> put_in_place;
};

// Blocking: clears downloads a crash left behind and opens a new one.
Result<NewProgram> begin_new_program();

// Replaces this process with the program now at its path. When that fails,
// the previous program is put back and this one goes on running.
void restart_into_update();

// Call first thing at start (after the self-test option). Remembers where
// this program lies, and finishes an update in progress: the first start of a
// new program keeps the previous one until it has run for a while; a later
// start that finds the new one never got that far goes back to the previous.
void note_own_executable();

// The self-test option: loads the built-in pages and packs without a display
// or the data file, prints "wendo <version> ok" and answers the exit status.
int run_self_test();

}  // namespace wendo
