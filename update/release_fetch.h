#pragma once
// Fetching updates: asking the release manifest whether a newer release is
// offered, and bringing one in, checked against its signature while it
// downloads. Where the download is written, how the new program proves it
// starts and how it replaces this one is the platform's (platform/updater.h).

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/translate.h"
#include "platform/updater.h"
#include "update/release.h"

namespace wendo {

struct UpdateConfig {
    std::string endpoint;    // the release manifest "latest.json"
    std::string public_key;  // minisign key, Base64 of the key file
    std::string platform;    // the manifest's platform entry, e.g. "linux-x86_64"
    std::string current_version;
    std::string test_ca_file;  // tests only, see HttpRequest
    // Test builds only: plain http to this computer passes for https, so a
    // loopback release server needs no certificate.
    bool test_loopback_http = false;
};

// Blocking: the newer release the manifest offers, or none. The manifest and
// the download must come over https, and the offer is checked against its
// signature's trusted comment (release.h) before anything of it is shown:
// no offer unless the key signed that version for this platform, and its
// notes only when the key signed them too.
Result<std::optional<UpdateOffer>> check_for_update(const UpdateConfig& config);

// The sentences of an update refused before anything of it is shown.
inline constexpr const char* kInsecureEndpoint = N_("The update address is not a secure (https) address.");
inline constexpr const char* kInsecureDownload = N_("The update's download address is not a secure (https) address.");
inline constexpr const char* kOfferSignatureRefused = N_("The update's signature does not match; no update is offered.");
inline constexpr const char* kOfferOtherRelease =
    N_("The update's signature is for another version; no update is offered.");

// Blocking: downloads the release into `program` (begin_new_program() for
// this one), refusing it unless its signature holds and its address is
// https, and puts it in place.
// `progress` gets {"event":"Started","data":{"contentLength":null}},
// {"event":"Progress","data":{"chunkLength":N}} and {"event":"Finished"}.
// One install at a time: another meanwhile is refused.
Result<void> install_update(const UpdateConfig& config, const UpdateOffer& offer,
                            const std::function<void(std::string json_event)>& progress,
                            const std::function<Result<NewProgram>()>& program = begin_new_program);

}  // namespace wendo
