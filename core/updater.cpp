/*
 * Decides whether an update is offered and whether its bytes may be accepted.
 * parse_update_manifest turns the JSON manifest into an offer for one platform, using
 * compare_versions to check that the version can be read. verify_minisign then takes the data, the
 * signature text and the public key, and succeeds only when both signatures in the minisign file
 * verify. Parsing an offer does not check its signature, so a caller has to run both.
 */
#include "core/updater.h"

#include <sodium.h>

#include <charconv>
#include <optional>
#include <vector>

#include "store/records_json.h"

namespace wendo {
namespace {

// Decoded data is never longer than its base64 text, so the text's size is enough room. Spaces and
// line ends are skipped; with no end pointer given, libsodium fails on any other stray character
// instead of stopping there.
std::optional<std::string> from_base64(std::string_view text) {
    std::string out(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// Blank lines are dropped, so an index counts only lines with content. The views point into the
// caller's text, which must outlive them.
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

struct Version {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::string pre;
};

std::optional<Version> read_version(std::string_view s) {
    if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
    // Build metadata goes first because it may hold a dash itself: "1.2.3+a-b" has no pre-release
    // part.
    auto plus = s.find('+');
    if (plus != std::string_view::npos) s = s.substr(0, plus);
    Version v;
    auto dash = s.find('-');
    if (dash != std::string_view::npos) {
        v.pre = std::string(s.substr(dash + 1));
        if (v.pre.empty()) return std::nullopt;
        s = s.substr(0, dash);
    }
    unsigned long long* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *parts[i]);
        // A number too large for the type is refused here as well as a missing one.
        if (ec != std::errc() || p == s.data()) return std::nullopt;
        s.remove_prefix(static_cast<size_t>(p - s.data()));
        if (i < 2) {
            if (s.empty() || s[0] != '.') return std::nullopt;
            s.remove_prefix(1);
        }
    }
    if (!s.empty()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    // An unreadable version gives none rather than an order, so callers must handle that apart
    // from 0.
    auto x = read_version(a), y = read_version(b);
    if (!x || !y) return std::nullopt;
    for (auto [p, q] : {std::pair{x->major, y->major}, {x->minor, y->minor}, {x->patch, y->patch}})
        if (p != q) return p < q ? -1 : 1;
    if (x->pre == y->pre) return 0;
    if (x->pre.empty()) return 1;  // a release is newer than its pre-releases
    if (y->pre.empty()) return -1;
    return x->pre < y->pre ? -1 : 1;
}

Result<UpdateOffer> parse_update_manifest(std::string_view text, std::string_view platform) {
    auto json = parse_json(text);
    if (!json) return Error{"The update information could not be read: " + json.error()};
    const Json& j = *json;
    // A missing key and a value that is not a string both read as empty, so the emptiness tests
    // below cover both.
    auto text_of = [&j](const Json& obj, const char* key) -> std::string {
        auto it = obj.find(key);
        return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // The comparison with "0.0.0" only tests that the version can be read; its result is not used.
    if (!j.is_object() || text_of(j, "version").empty() || !compare_versions(text_of(j, "version"), "0.0.0"))
        return Error{"The update information has no valid version."};
    // Date and notes may stay empty; version, address and signature may not.
    UpdateOffer offer{text_of(j, "version"), text_of(j, "pub_date"), text_of(j, "notes"), "", ""};
    auto platforms = j.find("platforms");
    if (platforms == j.end() || !platforms->is_object() || !platforms->contains(platform) ||
        !(*platforms)[std::string(platform)].is_object())
        return Error{"The update is not available for this computer."};
    const Json& entry = (*platforms)[std::string(platform)];
    offer.url = text_of(entry, "url");
    offer.signature = text_of(entry, "signature");
    if (offer.url.empty()) return Error{"The update information has no download address."};
    if (offer.signature.empty()) return Error{"The update information has no signature."};
    return offer;
}

Result<void> verify_minisign(std::string_view data, std::string_view signature_b64, std::string_view public_key_b64) {
    // libsodium returns 1 when it was already initialised, so only a negative result is a failure.
    if (sodium_init() < 0) return Error{"The signature check is not available."};
    const Error bad_key{"The update key is not valid."};
    const Error refused{"The update's signature does not match; it was not installed."};

    auto key_file = from_base64(public_key_b64);
    if (!key_file) return bad_key;
    auto key_lines = lines_of(*key_file);
    if (key_lines.size() < 2) return bad_key;
    auto key = from_base64(key_lines[1]);
    // The second line decodes to 42 bytes: a 2-byte algorithm tag, an 8-byte key id and the
    // 32-byte Ed25519 key.
    if (!key || key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || key->substr(0, 2) != "Ed") return bad_key;
    auto key_id = key->substr(2, 8);
    // Points into key's own buffer, so key must stay unchanged until the last check.
    auto pk = reinterpret_cast<const unsigned char*>(key->data() + 10);

    auto sig_file = from_base64(signature_b64);
    if (!sig_file) return refused;
    auto sig_lines = lines_of(*sig_file);
    if (sig_lines.size() < 4) return refused;
    auto sig = from_base64(sig_lines[1]);
    const std::string_view trusted_prefix = "trusted comment: ";
    // The prefix test also guards the substr further down, which would throw on a line shorter
    // than the prefix.
    if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || sig_lines[2].substr(0, trusted_prefix.size()) != trusted_prefix)
        return refused;
    std::string alg = sig->substr(0, 2);
    if (sig->substr(2, 8) != key_id) return refused;  // made with another key
    auto signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

    int ok;
    if (alg == "ED") {  // the prehashed form signs BLAKE2b-512 of the data
        // The maximum is 64 bytes, which gives the 512 bits this form needs; another length would
        // produce a different hash.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
        ok = crypto_sign_verify_detached(signature, hash, sizeof hash, pk);
    } else if (alg == "Ed") {
        ok = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk);
    } else {
        return refused;
    }
    if (ok != 0) return refused;

    // The global signature covers the signature and the trusted comment.
    auto global = from_base64(sig_lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return refused;
    // The signed message is the 64 raw signature bytes, without tag and key id, followed directly
    // by the comment's text without its prefix. Changing the comment alone therefore makes this
    // check fail.
    std::string signed_text(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
    signed_text += sig_lines[2].substr(trusted_prefix.size());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(), pk) != 0)
        return refused;
    return {};
}

}  // namespace wendo
