#pragma once
// Port: protection of calendar links in the data file. A link lets anyone who
// has it read the calendar, so it never reaches the disk in the clear.

#include <optional>
#include <string>
#include <string_view>

namespace wendo {

// The protected form of `link`, as standard Base64 text; none when the
// protection is not available (the caller must then not write the link).
std::optional<std::string> protect_link(std::string_view link);

// The link back from its protected form; the empty text when it cannot be
// recovered (key missing, another user's file, damaged text). The data file
// then keeps the protected text as it was, so a key that comes back works.
std::string unprotect_link(std::string_view stored);

}  // namespace wendo
