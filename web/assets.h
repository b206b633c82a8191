#pragma once
// The web assets compiled into the executable, by URL path ("/overlay/index.html").

#include <optional>
#include <string_view>

namespace wendo {

struct Asset {
    std::string_view mime;
    std::string_view bytes;
};

std::optional<Asset> find_asset(std::string_view path);

}  // namespace wendo
