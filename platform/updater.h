#pragma once
// Port: fetching, installing and restarting into an update. What is offered
// and whether a download may be trusted is decided in update/release.h.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/release.h"

namespace wendo {

struct UpdateConfig {
    std::string endpoint;    // the release manifest "latest.json"
    std::string public_key;  // minisign key, Base64 of the key file
    std::string platform;    // the manifest's platform entry, e.g. "linux-x86_64"
    std::string current_version;
};

// The version this program runs as: kVersion (a build for tests may be told
// another, to be offered its own program as an update).
std::string running_version();

// Blocking: the newer release the manifest offers, or none.
Result<std::optional<UpdateOffer>> check_for_update(const UpdateConfig& config);

// Blocking: downloads and verifies the release, proves the new program
// starts (its self-test), then puts it in place of this one, keeping this
// program beside it until the new one has started.
// `progress` gets {"event":"Started","data":{"contentLength":null}},
// {"event":"Progress","data":{"chunkLength":N}} and {"event":"Finished"}.
Result<void> install_update(const UpdateConfig& config, const UpdateOffer& offer,
                            const std::function<void(std::string json_event)>& progress);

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
