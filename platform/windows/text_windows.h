#pragma once
// UTF-8 and UTF-16 conversions for the Windows backend. Invalid input is not
// an error: each bad sequence (an unpaired surrogate, a stray byte) becomes
// U+FFFD.

#include <string>
#include <string_view>

namespace wendo {

std::wstring utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::wstring_view text);

}  // namespace wendo
