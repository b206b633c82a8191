#pragma once
// The desktop's proxy for one address, from GIO's proxy resolver: with
// glib-networking it reads GNOME's proxy settings (manual, or automatic with
// a PAC file, run by its PAC runner service) in a GNOME session and libproxy
// elsewhere (KDE's settings, the environment). The HTTP backend asks it for
// every request; a seam of its own so that tests can ask it directly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendo {

// The proxy as libcurl takes it ("http://host:port", "socks5h://host:port"),
// or none when the desktop says direct, has no resolver, fails or takes
// longer than `timeout_ms`: the environment then decides.
std::optional<std::string> desktop_proxy(const std::string& url, uint32_t timeout_ms);

// The first of GIO's answers ("direct://", "http://h:p", "socks://h:p", ...)
// that libcurl can use, in libcurl's spelling; none for direct.
std::optional<std::string> curl_proxy_from(const std::vector<std::string>& answers);

}  // namespace wendo
