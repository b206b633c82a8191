#pragma once
// Updates: the release manifest "latest.json", version comparison and the
// minisign signature of a download. The download, replacement and restart are
// the platform's (platform/updater.h).
//
// Manifest:
//   { "version": "0.2.0", "notes": "...", "pub_date": "2027-01-05T10:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://...", "signature": "<Base64 of the .minisig file>" } } }

#include <optional>
#include <string>
#include <string_view>

#include "store/result.h"

namespace wendo {

struct UpdateOffer {
    std::string version;
    std::string date;
    std::string body;
    std::string url;
    std::string signature;
};

// Reads the manifest for one platform; a missing url or signature is an error.
Result<UpdateOffer> parse_update_manifest(std::string_view text, std::string_view platform);

// Semantic versions: negative, zero or positive as a is older, equal or newer
// than b. None when either does not read as a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Checks a minisign signature (the Base64 of the .minisig file) of `data`
// against a public key (the Base64 of the key file), trusted comment included.
Result<void> verify_minisign(std::string_view data, std::string_view signature_b64, std::string_view public_key_b64);

}  // namespace wendo
