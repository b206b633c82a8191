// Opening a meeting link on Linux: GIO's default handler for the URI, which
// is the desktop's browser (x-scheme-handler/https in mimeapps.list) and,
// inside a sandbox, the OpenURI portal. No shell is involved, so the link is
// one argument whatever it holds.

#include "platform/open_link.h"

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace wendo {

bool open_link(std::string_view url) {
    if (url.size() < 8 || g_ascii_strncasecmp(url.data(), "https://", 8) != 0) return false;
    const std::string uri(url);
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (!ok) {
        // The link itself stays out of the log.
        std::fprintf(stderr, "wendo: could not open the meeting link (%s)\n", error ? error->message : "no handler");
        g_clear_error(&error);
    }
    return ok;
}

}  // namespace wendo
