/*
 * Works on the raw bytes of UTF-8 text rather than on decoded characters. space_at matches the
 * byte patterns of white space and has_space tries it at each offset; the two number readers share
 * one template that differs in sign and range. repair_utf8 yields well-formed text, which is what
 * utf8_prefix needs to count characters by their first bytes.
 */
#include "calendar/text.h"

namespace wendo {
namespace {

// Length of the White_Space character at the start of `t`, 0 when none.
size_t space_at(std::string_view t) {
    if (t.empty()) return 0;
    auto b = static_cast<unsigned char>(t[0]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0d)) return 1;
    // U+0085 and U+00A0 take two bytes, so they are settled before the length check that the
    // three-byte forms need.
    if (b == 0xc2 && t.size() >= 2) {
        auto c = static_cast<unsigned char>(t[1]);
        return (c == 0x85 || c == 0xa0) ? 2 : 0;
    }
    if (t.size() < 3) return 0;
    auto c1 = static_cast<unsigned char>(t[1]);
    auto c2 = static_cast<unsigned char>(t[2]);
    if (b == 0xe1) return (c1 == 0x9a && c2 == 0x80) ? 3 : 0;  // U+1680
    if (b == 0xe2 && c1 == 0x80)                                // U+2000..U+202F
        return ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf) ? 3 : 0;
    if (b == 0xe2 && c1 == 0x81) return c2 == 0x9f ? 3 : 0;  // U+205F
    if (b == 0xe3) return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;  // U+3000
    return 0;
}

// Without allow_minus a "-" is not taken as a sign and fails the digit test, so "-5" gives none
// instead of wrapping round.
template <class T>
std::optional<T> read_decimal(std::string_view t, bool allow_minus) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || (allow_minus && t[0] == '-'))) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    // Also catches a sign with nothing after it.
    if (t.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Stopping here keeps v at most 2^32 before the next multiplication, so no run of digits
        // can overflow 64 bits; the exact range is checked after the loop.
        if (v > (uint64_t{1} << 32)) return std::nullopt;
    }
    if (allow_minus) {
        int64_t s = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
        if (s < INT32_MIN || s > INT32_MAX) return std::nullopt;
        return static_cast<T>(s);
    }
    if (v > UINT32_MAX) return std::nullopt;
    return static_cast<T>(v);
}

}  // namespace

bool has_space(std::string_view t) {
    for (size_t i = 0; i < t.size(); ++i) {
        // Offsets inside a character cannot match by accident, because no pattern starts with a
        // continuation byte (0x80 to 0xbf).
        if (space_at(t.substr(i))) return true;
    }
    return false;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

std::optional<uint32_t> read_u32(std::string_view text) { return read_decimal<uint32_t>(text, false); }
std::optional<int32_t> read_i32(std::string_view text) { return read_decimal<int32_t>(text, true); }

std::string repair_utf8(std::string text) {
    // Length of the well-formed sequence at i, or 0 with `bad` set to the
    // length of the maximal ill-formed subpart.
    auto check = [&](size_t i, size_t& bad) -> size_t {
        // Past the end this gives 0x100, above every upper bound, so a sequence cut off by the end
        // of the text fails the range test.
        auto at = [&](size_t k) -> unsigned { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0x100; };
        unsigned b = at(i);
        if (b < 0x80) return 1;
        size_t need;
        // Only the second byte has narrower bounds: they shut out overlong forms (E0, F0),
        // surrogates (ED) and values above U+10FFFF (F4).
        unsigned lo = 0x80, hi = 0xbf;
        if (b >= 0xc2 && b <= 0xdf) need = 1;
        else if (b == 0xe0) need = 2, lo = 0xa0;
        else if (b >= 0xe1 && b <= 0xec) need = 2;
        else if (b == 0xed) need = 2, hi = 0x9f;
        else if (b >= 0xee && b <= 0xef) need = 2;
        else if (b == 0xf0) need = 3, lo = 0x90;
        else if (b >= 0xf1 && b <= 0xf3) need = 3;
        else if (b == 0xf4) need = 3, hi = 0x8f;
        else {
            bad = 1;
            return 0;
        }
        for (size_t k = 1; k <= need; ++k) {
            unsigned c = at(i + k);
            unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xbf;
            if (c < l || c > h) {
                // The k bytes before the failing one become one replacement, and the failing byte
                // is read again as a possible start: E2 82 41 gives one U+FFFD and then "A".
                bad = k;
                return 0;
            }
        }
        return need + 1;
    };
    size_t i = 0, bad = 0;
    while (i < text.size()) {
        size_t n = check(i, bad);
        if (n == 0) break;
        i += n;
    }
    if (i == text.size()) return text;  // the common case: nothing to mend, no copy
    std::string out;
    out.reserve(text.size() + 16);
    out.append(text, 0, i);
    while (i < text.size()) {
        size_t n = check(i, bad);
        if (n) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, size_t count) {
    size_t i = 0;
    while (i < text.size() && count > 0) {
        // The first byte is taken whatever it is, so each round moves forward; a count beyond the
        // text's length gives the whole text.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
        --count;
    }
    return text.substr(0, i);
}

}  // namespace wendo
