/*
 * Reads update manifests and decides, from a minisign public key, whether an offered release and
 * its download are accepted. parse_update_manifest turns JSON into an offer; verify_offer and
 * ReleaseCheck::begin both pass it through signed_release, which checks the key, the signature
 * file, the release named in the signed comment and the version. The download then goes piece by
 * piece through update, and finish compares its hash with the signature. verify_minisign does the
 * signature work in one call for data already in memory. Refusals come back as Error values.
 */
#include "update/release.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "base/json.h"
#include "platform/translate.h"

namespace wendo {
namespace {

// Decodes standard Base64, skipping spaces and line breaks, into raw bytes that may include zeros.
// A buffer as long as the text is enough, since four characters give at most three bytes. With no
// end pointer passed, libsodium fails on trailing characters it cannot decode.
std::optional<std::string> from_base64(std::string_view text) {
    std::string out(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// Drops empty lines and a carriage return at a line's end, so the callers' indexes count non-empty
// lines: "a\r\n\nb" gives "a" and "b". The views point into text, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// --- Versions -------------------------------------------------------------

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Refuses the empty string, which is how "1.0.0-" and "1.0.0-a..b" fail in read_version.
bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Keeps empty parts and returns at least one: "1..2" gives "1", "" and "2", leaving it to the
// caller to refuse the gap.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

// The pre-release parts are views into the string given to read_version, so that string must
// outlive the Version.
struct Version {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string_view> pre;  // empty: a release
};

std::optional<Version> read_version(std::string_view s) {
    if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
    // Build metadata comes off first because it may hold dashes: "1.0.0+a-b" has no pre-release.
    // It is checked for form, then dropped, so it has no say in comparisons.
    if (auto plus = s.find('+'); plus != std::string_view::npos) {
        for (auto id : split_dots(s.substr(plus + 1)))
            if (!is_identifier(id)) return std::nullopt;
        s = s.substr(0, plus);
    }
    Version v;
    // Only the first dash splits, so "1.0.0-a-b" has the single identifier "a-b". Numbers with a
    // leading zero are refused, and compare_pre relies on that.
    if (auto dash = s.find('-'); dash != std::string_view::npos) {
        v.pre = split_dots(s.substr(dash + 1));
        for (auto id : v.pre)
            if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
        s = s.substr(0, dash);
    }
    auto core = split_dots(s);
    if (core.size() != 3) return std::nullopt;
    unsigned long long* parts[] = {&v.major, &v.minor, &v.patch};
    for (size_t i = 0; i < 3; ++i) {
        auto part = core[i];
        if (!is_digits(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        // from_chars reports a number too large for the type instead of wrapping, so such a
        // version is refused as a whole.
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
        if (ec != std::errc() || p != part.data() + part.size()) return std::nullopt;
    }
    return v;
}

int sign_of(int c) { return (c > 0) - (c < 0); }

// Pre-release identifiers: numbers by value and below words, words in ASCII
// order, and a longer list above its own prefix.
int compare_pre(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool an = is_digits(a[i]), bn = is_digits(b[i]);
        if (an && bn) {
            // No leading zeros, so the longer number is the larger.
            if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
            // At equal length, text order is number order. Nothing is converted, so identifiers
            // with very many digits cannot overflow.
            if (int c = a[i].compare(b[i])) return sign_of(c);
        } else if (an != bn) {
            return an ? -1 : 1;
        } else if (int c = a[i].compare(b[i])) {
            return sign_of(c);
        }
    }
    // All shared identifiers are equal here, so the count decides: "alpha" is below "alpha.1".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// --- Signatures -----------------------------------------------------------

struct PublicKey {
    // Eight raw bytes, not readable text; read_signature matches them with the id in the
    // signature.
    std::string key_id;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
};

// Filled by read_signature once the global signature has passed. That says nothing yet about the
// data, which sig still has to be checked against.
struct Signature {
    bool prehashed = true;
    std::string key_id;
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    std::string comment;
};

// The key is a whole key file in Base64, so it is decoded twice: first the file, then its second
// non-empty line. That line must hold 42 bytes: "Ed", 8 of key id and 32 of key.
Result<PublicKey> read_key(std::string_view public_key_b64) {
    const Error bad_key{"The update key is not valid."};
    auto key_file = from_base64(public_key_b64);
    if (!key_file) return bad_key;
    auto key_lines = lines_of(*key_file);
    if (key_lines.size() < 2) return bad_key;
    auto key = from_base64(key_lines[1]);
    if (!key || key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || key->substr(0, 2) != "Ed") return bad_key;
    PublicKey out;
    out.key_id = key->substr(2, 8);
    std::memcpy(out.pk.data(), key->data() + 10, out.pk.size());
    return out;
}

// Reads the signature file and checks its global signature, which covers the
// data signature and the trusted comment; the data itself is checked later.
Result<Signature> read_signature(std::string_view signature_b64, const PublicKey& key) {
    const Error refused{tr(kSignatureRefused)};
    auto sig_file = from_base64(signature_b64);
    if (!sig_file) return refused;
    auto sig_lines = lines_of(*sig_file);
    if (sig_lines.size() < 4) return refused;
    auto sig = from_base64(sig_lines[1]);
    const std::string_view trusted_prefix = "trusted comment: ";
    if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || sig_lines[2].substr(0, trusted_prefix.size()) != trusted_prefix)
        return refused;
    Signature out;
    // The two marks differ only in case: "ED" signs a hash of the data, "Ed" the data itself.
    std::string alg = sig->substr(0, 2);
    if (alg == "ED") {
        out.prehashed = true;
    } else if (alg == "Ed") {
        out.prehashed = false;
    } else {
        return refused;
    }
    out.key_id = sig->substr(2, 8);
    if (out.key_id != key.key_id) return refused;  // made with another key
    std::memcpy(out.sig.data(), sig->data() + 10, out.sig.size());
    out.comment = std::string(sig_lines[2].substr(trusted_prefix.size()));

    auto global = from_base64(sig_lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return refused;
    // The signed text is the 64 signature bytes followed by the comment without its prefix. This
    // ties the two together: a comment moved to another signature fails here.
    std::string signed_text(reinterpret_cast<const char*>(out.sig.data()), out.sig.size());
    signed_text += out.comment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                    key.pk.data()) != 0)
        return refused;
    return out;
}

// Gives 64 lower-case hex digits, the form read_release_comment accepts. The extra byte in the
// buffer is for the terminating zero.
std::string notes_sha256(std::string_view notes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(notes.data()), notes.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

struct SignedRelease {
    PublicKey key;
    Signature sig;
    ReleaseComment comment;
};

// What the signature alone decides about an offer: the key and the global
// signature first, then the release its comment names and the signature's
// form; only a version the key vouched for is compared with the running one.
Result<SignedRelease> signed_release(const UpdateOffer& offer, std::string_view public_key_b64,
                                     std::string_view platform, std::string_view running_version) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) return Error{tr("The signature check is not available.")};
    auto key = read_key(public_key_b64);
    if (!key) return Error{key.error()};
    auto sig = read_signature(offer.signature, *key);
    if (!sig) return Error{sig.error()};
    // Verified above: the key's owner wrote this comment for this signature.
    auto comment = read_release_comment(sig->comment);
    // The versions must match as text: an offer of "v1.2.0" is refused against a comment naming
    // "1.2.0", though compare_versions would call them equal.
    if (!comment || comment->version != offer.version || comment->platform != platform)
        return Error{tr(kOtherReleaseRefused)};
    // ReleaseCheck hashes the download as it arrives and finish verifies only that hash, so a
    // signature over the plain data could not be checked there.
    if (!sig->prehashed) return Error{tr(kSignatureRefused)};
    // An unreadable version on either side gives no result and is refused like an older or equal
    // one.
    auto newer = compare_versions(offer.version, running_version);
    if (!newer || *newer <= 0) return Error{tr(kNotNewerRefused)};
    return SignedRelease{*key, *sig, std::move(*comment)};
}

}  // namespace

// Returns -1, 0 or 1, or nothing if either version is malformed. Numbers compare by value, so
// 1.10.0 is above 1.9.0.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    auto x = read_version(a), y = read_version(b);
    if (!x || !y) return std::nullopt;
    for (auto [p, q] : {std::pair{x->major, y->major}, {x->minor, y->minor}, {x->patch, y->patch}})
        if (p != q) return p < q ? -1 : 1;
    // With equal numbers a release is above its pre-releases: 1.0.0 beats 1.0.0-rc.1.
    if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
    return compare_pre(x->pre, y->pre);
}

// Writes the form read_release_comment splits at spaces, so version and platform must not contain
// a space themselves.
std::string release_comment(std::string_view version, std::string_view platform, std::string_view notes) {
    return "wendo " + std::string(version) + " " + std::string(platform) + " notes-sha256=" + notes_sha256(notes);
}

std::optional<ReleaseComment> read_release_comment(std::string_view comment) {
    std::vector<std::string_view> words;
    for (;;) {
        auto space = comment.find(' ');
        words.push_back(comment.substr(0, space));
        // An empty word means a leading, trailing or doubled space, or an empty comment; all are
        // refused.
        if (words.back().empty()) return std::nullopt;
        if (space == std::string_view::npos) break;
        comment.remove_prefix(space + 1);
    }
    if ((words.size() != 3 && words.size() != 4) || words[0] != "wendo") return std::nullopt;
    ReleaseComment out{std::string(words[1]), std::string(words[2]), std::nullopt};
    // The digest may be absent, but a fourth word that is not a well-formed digest refuses the
    // whole comment.
    if (words.size() == 4) {
        const std::string_view prefix = "notes-sha256=";
        auto digest = words[3].substr(0, prefix.size()) == prefix ? words[3].substr(prefix.size()) : std::string_view();
        if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
            }))
            return std::nullopt;
        out.notes_sha256 = std::string(digest);
    }
    return out;
}

// Needs only the offer, not the downloaded data. A comment without a digest never equals the hash
// of the notes, so the notes are cleared in that case as well, even when they are empty.
Result<UpdateOffer> verify_offer(const UpdateOffer& offer, std::string_view public_key_b64, std::string_view platform,
                                 std::string_view running_version) {
    auto release = signed_release(offer, public_key_b64, platform, running_version);
    if (!release) return Error{release.error()};
    UpdateOffer out = offer;
    // Notes the key did not vouch for are not shown; the release itself is.
    if (release->comment.notes_sha256 != notes_sha256(offer.body)) out.body.clear();
    return out;
}

Result<UpdateOffer> parse_update_manifest(std::string_view text, std::string_view platform) {
    auto json = parse_json(text);
    if (!json) return Error{fill(tr("The update information could not be read: {reason}"), {{"reason", json.error()}})};
    const Json& j = *json;
    // A missing field and one that is not a string both read as empty, so one test for emptiness
    // covers both. Date and notes may stay empty.
    auto text_of = [](const Json& obj, const char* key) -> std::string {
        auto it = obj.find(key);
        return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // The comparison with 0.0.0 only tests that the version can be read; its result is not used.
    if (!j.is_object() || text_of(j, "version").empty() || !compare_versions(text_of(j, "version"), "0.0.0"))
        return Error{tr("The update information has no valid version.")};
    UpdateOffer offer{text_of(j, "version"), text_of(j, "pub_date"), text_of(j, "notes"), "", ""};
    auto platforms = j.find("platforms");
    if (platforms == j.end() || !platforms->is_object() || !platforms->contains(platform) ||
        !(*platforms)[std::string(platform)].is_object())
        return Error{tr("The update is not available for this computer.")};
    const Json& entry = (*platforms)[std::string(platform)];
    offer.url = text_of(entry, "url");
    offer.signature = text_of(entry, "signature");
    if (offer.url.empty()) return Error{tr("The update information has no download address.")};
    if (offer.signature.empty()) return Error{tr("The update information has no signature.")};
    return offer;
}

// Accepts both signature forms and returns the trusted comment, which read_signature has already
// verified. Version and platform are not examined here.
Result<std::string> verify_minisign(std::string_view data, std::string_view signature_b64,
                                    std::string_view public_key_b64) {
    if (sodium_init() < 0) return Error{tr("The signature check is not available.")};
    auto key = read_key(public_key_b64);
    if (!key) return Error{key.error()};
    auto sig = read_signature(signature_b64, *key);
    if (!sig) return Error{sig.error()};
    int ok;
    if (sig->prehashed) {  // the prehashed form signs BLAKE2b-512 of the data
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
        ok = crypto_sign_verify_detached(sig->sig.data(), hash, sizeof hash, key->pk.data());
    } else {
        ok = crypto_sign_verify_detached(sig->sig.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                         data.size(), key->pk.data());
    }
    if (ok != 0) return Error{tr(kSignatureRefused)};
    return sig->comment;
}

// What must last from begin to finish: the key and signature already checked, and the running hash
// of the download.
struct ReleaseCheck::State {
    PublicKey key;
    Signature sig;
    crypto_generichash_state hash;
};

ReleaseCheck::ReleaseCheck(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from ReleaseCheck holds no state, so update and finish must not be called on it.
ReleaseCheck::ReleaseCheck(ReleaseCheck&&) noexcept = default;
ReleaseCheck& ReleaseCheck::operator=(ReleaseCheck&&) noexcept = default;
// Defaulted here, below the definition of State, because unique_ptr needs the complete type to
// delete it.
ReleaseCheck::~ReleaseCheck() = default;

Result<ReleaseCheck> ReleaseCheck::begin(const UpdateOffer& offer, std::string_view public_key_b64,
                                         std::string_view platform, std::string_view running_version) {
    auto release = signed_release(offer, public_key_b64, platform, running_version);
    if (!release) return Error{release.error()};
    auto state = std::make_unique<State>();
    state->key = release->key;
    state->sig = release->sig;
    // The digest length is part of BLAKE2b's setup, so it must be the same here and in finish.
    crypto_generichash_init(&state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    return ReleaseCheck(std::move(state));
}

// Where the download is cut does not matter, but the pieces must come in order and without gaps.
void ReleaseCheck::update(std::string_view piece) {
    crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

// Call once, after the last piece: final closes the hash state. Until this succeeds, the
// downloaded bytes have not been matched with the signature.
Result<void> ReleaseCheck::finish() {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state_->hash, hash, sizeof hash);
    if (crypto_sign_verify_detached(state_->sig.sig.data(), hash, sizeof hash, state_->key.pk.data()) != 0)
        return Error{tr(kSignatureRefused)};
    return {};
}

}  // namespace wendo
