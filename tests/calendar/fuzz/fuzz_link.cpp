// Fuzz target: the link checks and the split into request parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calendar/link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parts = wendo::split_calendar_link(text);
    // Arbitrary bytes may well fail to split, but a split that succeeds must give a host and a
    // path beginning with a slash. The empty check comes first, so path[0] reads a real character.
    if (parts && (parts->host.empty() || parts->path.empty() || parts->path[0] != '/')) std::abort();
    if (auto link = wendo::normalize_calendar_link(text)) {
        if (link->size() > wendo::kMaxLinkBytes) std::abort();
        (void)wendo::split_calendar_link(*link);
    }
    return 0;
}
