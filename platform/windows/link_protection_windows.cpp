// Calendar link protection on Windows: CryptProtectData for the current user,
// no extra entropy, no prompt (CRYPTPROTECT_UI_FORBIDDEN), written as standard
// Base64 on one line (CryptBinaryToStringA). A text that does not decode as
// Base64 or does not unprotect (another user's or another machine's file, a
// damaged text) reads as the empty link, and the data file keeps its text.
// Known issue: under Wine the protection is Wine's own and not bound to the
// user as Windows binds it; the round trip and the failure paths are what can
// be tested there.

#include "platform/link_protection.h"

#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <vector>

namespace wendo {
namespace {

// Base64 as CryptStringToBinaryA reads it, but strict: the Windows decoder
// skips stray characters, and a stored text with any is damaged, not a link.
bool plain_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    size_t pad = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=' && i + 2 >= text.size()) ++pad;
        else if (!letter || pad) return false;
    }
    return pad <= 2;
}

}  // namespace

std::optional<std::string> protect_link(std::string_view link) {
    DATA_BLOB in{static_cast<DWORD>(link.size()), reinterpret_cast<BYTE*>(const_cast<char*>(link.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return std::nullopt;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD chars = 0;
    std::optional<std::string> result;
    if (CryptBinaryToStringA(out.pbData, out.cbData, flags, nullptr, &chars) && chars > 0) {
        std::string text(chars, '\0');
        if (CryptBinaryToStringA(out.pbData, out.cbData, flags, text.data(), &chars)) {
            text.resize(chars);
            // Older systems ignore NOCRLF and end every 64 characters with CR LF.
            std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
            result = std::move(text);
        }
    }
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

std::string unprotect_link(std::string_view stored) {
    if (!plain_base64(stored)) return {};
    DWORD size = 0;
    if (!CryptStringToBinaryA(stored.data(), static_cast<DWORD>(stored.size()), CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr))
        return {};
    std::vector<BYTE> raw(size);
    if (!CryptStringToBinaryA(stored.data(), static_cast<DWORD>(stored.size()), CRYPT_STRING_BASE64, raw.data(), &size,
                              nullptr, nullptr))
        return {};
    DATA_BLOB in{size, raw.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
    std::string link(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return link;
}

}  // namespace wendo
