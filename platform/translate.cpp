/*
 * Fills named markers in translated texts and parses compiled gettext catalogues held in memory.
 * Parsing goes through a bounds-checked reader that yields views into the caller's bytes; the
 * strings are copied out of them, so the resulting catalogue does not depend on that buffer.
 * Header fields are then looked up in the parsed catalogue, in the entry whose id is empty.
 */
#include "platform/translate.h"

#include <cstring>

namespace wendo {

std::string fill(std::string_view text, Fill values) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    // One pass: a value that holds a marker is not filled again.
    while (at < text.size()) {
        size_t open = text.find('{', at);
        // Without a complete marker ahead, the loop ends and the rest, lone brace included, is
        // copied as it stands.
        if (open == std::string_view::npos) break;
        size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        std::string_view name = text.substr(open + 1, close - open - 1);
        const std::string_view* value = nullptr;
        // No early exit: when a name is given twice, the last value wins.
        for (const auto& [key, v] : values)
            if (key == name) value = &v;
        out.append(text.substr(at, open - at));
        if (value) {
            out.append(*value);
        } else {
            out.append(text.substr(open, close + 1 - open));
        }
        at = close + 1;
    }
    out.append(text.substr(at));
    return out;
}

namespace {

// A compiled catalogue begins with its magic number, written in the byte
// order of the machine that made it.
constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kMagicSwapped = 0xde120495;

struct MoReader {
    std::string_view bytes;
    bool swapped = false;

    std::optional<uint32_t> word(size_t offset) const {
        // Subtracting after the first test keeps a huge offset from wrapping round the check.
        if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
        uint32_t v;
        // Copied rather than cast, since an offset from the file need not be aligned.
        std::memcpy(&v, bytes.data() + offset, 4);
        if (swapped) v = (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
        return v;
    }

    // The string of table entry `index` (length, then offset).
    std::optional<std::string_view> text(uint32_t table, uint32_t index) const {
        // Each entry takes 8 bytes: with the table at 28, entry 2 has its length at 44 and its
        // offset at 48.
        auto length = word(size_t(table) + size_t(index) * 8);
        auto offset = word(size_t(table) + size_t(index) * 8 + 4);
        if (!length || !offset || *offset > bytes.size() || bytes.size() - *offset < *length) return std::nullopt;
        return bytes.substr(*offset, *length);
    }
};

// Gives at least one part, even for an empty text, so callers may take element 0; "day\0days"
// gives "day" and "days".
std::vector<std::string> split_nul(std::string_view text) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        size_t nul = text.find('\0', at);
        parts.emplace_back(text.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
        if (nul == std::string_view::npos) break;
        at = nul + 1;
    }
    return parts;
}

}  // namespace

std::optional<Catalogue> read_catalogue(std::string_view bytes) {
    MoReader mo{bytes};
    auto magic = mo.word(0);
    if (!magic || (*magic != kMagic && *magic != kMagicSwapped)) return std::nullopt;
    // Must be set before any further word is read, as it decides their byte order.
    mo.swapped = *magic == kMagicSwapped;
    auto revision = mo.word(4);
    auto count = mo.word(8);
    auto originals = mo.word(12);
    auto translations = mo.word(16);
    // The upper 16 bits are the major revision, which must be 0; any minor one is accepted.
    if (!revision || (*revision >> 16) != 0 || !count || !originals || !translations) return std::nullopt;
    Catalogue catalogue;
    for (uint32_t i = 0; i < *count; ++i) {
        auto id = mo.text(*originals, i);
        auto forms = mo.text(*translations, i);
        // One unreadable entry rejects the whole catalogue, which also ends the loop early when
        // the count is too large.
        if (!id || !forms) return std::nullopt;
        std::vector<std::string> ids = split_nul(*id);
        CatalogueMessage message;
        message.id = ids[0];
        if (ids.size() > 1) message.plural_id = ids[1];
        message.forms = split_nul(*forms);
        catalogue.push_back(std::move(message));
    }
    return catalogue;
}

std::string catalogue_header(const Catalogue& catalogue, std::string_view name) {
    for (const CatalogueMessage& m : catalogue) {
        if (!m.id.empty() || m.forms.empty()) continue;
        std::string_view header = m.forms[0];
        size_t at = 0;
        while (at < header.size()) {
            size_t end = header.find('\n', at);
            std::string_view line = header.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            // The longer-than-name test comes first so that the colon's index exists.
            if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
                std::string_view value = line.substr(name.size() + 1);
                while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                return std::string(value);
            }
            if (end == std::string_view::npos) break;
            at = end + 1;
        }
    }
    return {};
}

}  // namespace wendo
