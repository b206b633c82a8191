#pragma once
// Updates: the release manifest "latest.json", version order and the minisign
// signature of a release. The download, replacement and restart are the
// platform's (platform/updater.h).
//
// Manifest (tools/release.sh writes it):
//   { "version": "0.2.0", "notes": "...", "pub_date": "2027-01-05T10:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://...", "signature": "<Base64 of the .minisig file>" } } }
//
// The manifest itself is not signed. What binds it to a release is the
// signature's trusted comment, which minisign signs along with the program and
// which its global signature covers, so it can be checked without the program:
//   trusted comment: wendo <version> <platform> notes-sha256=<hex>
//   e.g. "wendo 0.2.0 linux-x86_64 notes-sha256=9f86d0…" (64 lowercase hex digits)
// where the digest is SHA-256 of the manifest's "notes" as UTF-8. Releases
// signed before the digest was added end after the platform. A release is
// offered and installed only when that comment names exactly the offered
// version and this platform, and the version is newer than the running one;
// its notes are shown only when their digest is the signed one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/translate.h"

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

// Semantic versioning 2.0.0 precedence (an optional leading "v" allowed):
// negative, zero or positive as a is older, equal or newer than b. None when
// either does not read as a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The trusted comment a release of `version` for `platform` with the release
// notes `notes` is signed with.
std::string release_comment(std::string_view version, std::string_view platform, std::string_view notes);

// What a trusted comment says, or none when it is not a release's comment.
struct ReleaseComment {
    std::string version;
    std::string platform;
    std::optional<std::string> notes_sha256;  // none: signed without the digest
};
std::optional<ReleaseComment> read_release_comment(std::string_view comment);

// At check time, before anything is downloaded: the offer as far as its
// signature vouches for it, refused as ReleaseCheck::begin refuses it. Its
// notes are kept only when the signed digest matches them; otherwise they are
// left out and the rest is offered.
Result<UpdateOffer> verify_offer(const UpdateOffer& offer, std::string_view public_key_b64, std::string_view platform,
                                 std::string_view running_version);

// Checks a minisign signature (the Base64 of the .minisig file) of `data`
// against a public key (the Base64 of the key file); answers the verified
// trusted comment.
Result<std::string> verify_minisign(std::string_view data, std::string_view signature_b64,
                                    std::string_view public_key_b64);

// Checks a release while it downloads, so it is never held whole. begin()
// refuses before any byte is fetched what the signature alone decides: another
// key, a trusted comment that does not name exactly this version and
// platform, a version not newer than `running_version`, and the legacy
// (not prehashed) signature form, which cannot be checked piece by piece.
class ReleaseCheck {
public:
    static Result<ReleaseCheck> begin(const UpdateOffer& offer, std::string_view public_key_b64,
                                      std::string_view platform, std::string_view running_version);
    void update(std::string_view piece);
    // Whether the pieces given to update() are what the key signed.
    Result<void> finish();

    ReleaseCheck(ReleaseCheck&&) noexcept;
    ReleaseCheck& operator=(ReleaseCheck&&) noexcept;
    ~ReleaseCheck();

private:
    struct State;
    explicit ReleaseCheck(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The sentences of a refused release.
inline constexpr const char* kSignatureRefused = N_("The update's signature does not match; it was not installed.");
inline constexpr const char* kOtherReleaseRefused =
    N_("The update's signature is for another version; it was not installed.");
inline constexpr const char* kNotNewerRefused = N_("The update is not newer than this version; it was not installed.");

}  // namespace wendo
