#pragma once
// Port: fetching, installing and restarting into an update. What is offered
// and whether a download may be trusted is decided in core/updater.h.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/updater.h"
#include "store/result.h"

namespace wendo {

struct UpdateConfig {
    std::string endpoint;    // the release manifest "latest.json"
    std::string public_key;  // minisign key, Base64 of the key file
    std::string platform;    // the manifest's platform entry, e.g. "linux-x86_64"
    std::string current_version;
};

// Blocking: the newer release the manifest offers, or none.
Result<std::optional<UpdateOffer>> check_for_update(const UpdateConfig& config);

// Blocking: downloads, verifies and puts the new program in place of this one.
// `progress` gets {"event":"Started","data":{"contentLength":null}},
// {"event":"Progress","data":{"chunkLength":N}} and {"event":"Finished"}.
Result<void> install_update(const UpdateConfig& config, const UpdateOffer& offer,
                            const std::function<void(std::string json_event)>& progress);

// Replaces this process with the program now at its path.
void restart_into_update();

// Remembers where this program lies; call at start, before any update.
void note_own_executable();

}  // namespace wendo
