#pragma once
// Fetching updates: asking the release manifest whether a newer release is
// offered, and bringing one in, checked against its signature while it
// downloads. Where the download is written, how the new program proves it
// starts and how it replaces this one is the platform's (platform/updater.h).

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/updater.h"
#include "update/release.h"

namespace wendo {

struct UpdateConfig {
    std::string endpoint;    // the release manifest "latest.json"
    std::string public_key;  // minisign key, Base64 of the key file
    std::string platform;    // the manifest's platform entry, e.g. "linux-x86_64"
    std::string current_version;
    std::string test_ca_file;  // tests only, see HttpRequest
};

// Blocking: the newer release the manifest offers, or none.
Result<std::optional<UpdateOffer>> check_for_update(const UpdateConfig& config);

// Blocking: downloads the release into `program` (begin_new_program() for
// this one), refusing it unless its signature holds, and puts it in place.
// `progress` gets {"event":"Started","data":{"contentLength":null}},
// {"event":"Progress","data":{"chunkLength":N}} and {"event":"Finished"}.
// One install at a time: another meanwhile is refused.
Result<void> install_update(const UpdateConfig& config, const UpdateOffer& offer,
                            const std::function<void(std::string json_event)>& progress,
                            const std::function<Result<NewProgram>()>& program = begin_new_program);

}  // namespace wendo
