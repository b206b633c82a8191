#include "calendar/link.h"

#include <gtest/gtest.h>

namespace wendo {
namespace {

// One shape serves both outcomes: ok decides whether expected is compared with the link or with
// the error text.
struct NormalizeRow {
    const char* name;
    std::string pasted;
    std::string expected;  // the link, or the sentence
    bool ok;
};

TEST(NormalizeCalendarLink, AcceptsRewritesAndRefuses) {
    const std::string refused = kLinkRefused;
    // The prefix is 18 bytes long, so the tail is 1982 and prefix plus tail is exactly 2000, the
    // longest link accepted; the row with one more x has 2001.
    const std::string long_tail(2000 - std::string("https://a.example/").size(), 'x');
    const NormalizeRow rows[] = {
        {"webcal with spaces and a line break around it", "  \r\n webcal://cal.example/a.ics \n ",
         "https://cal.example/a.ics", true},
        {"webcals in capitals keeps the rest as typed", "WEBCALS://Cal.Example/Path/A.ICS",
         "https://Cal.Example/Path/A.ICS", true},
        {"https keeps its case", "HTTPS://Cal.Example/X", "HTTPS://Cal.Example/X", true},
        {"plain http is accepted", "http://cal.example/a.ics", "http://cal.example/a.ics", true},
        {"no-break spaces and ideographic space are trimmed", "\u00a0\u3000https://a.example/\u2003",
         "https://a.example/", true},
        {"exactly 2000 bytes", "https://a.example/" + long_tail, "https://a.example/" + long_tail, true},
        {"2001 bytes", "https://a.example/" + long_tail + "x", refused, false},
        {"a space inside", "https://a.example/my calendar.ics", refused, false},
        {"a no-break space inside", "https://a.example/my\u00a0calendar.ics", refused, false},
        {"no scheme", "cal.example/a.ics", refused, false},
        {"another scheme", "ftp://cal.example/a.ics", refused, false},
        {"webcal without slashes", "webcal:cal.example", refused, false},
        {"empty", "   ", refused, false},
        {"https alone passes the check", "https://", "https://", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = normalize_calendar_link(row.pasted);
        // A wrong outcome ends the whole test here and later rows do not run; a wrong text in the
        // next check is recorded and the loop goes on.
        ASSERT_EQ(r.ok(), row.ok);
        EXPECT_EQ(r.ok() ? *r : r.error(), row.expected);
    }
}

struct SplitRow {
    const char* name;
    const char* link;
    bool secure;
    const char* host;
    uint16_t port;
    const char* path;
};

TEST(SplitCalendarLink, Parts) {
    // The host ends at the first slash or question mark, and a path that lacks its slash gets one:
    // "?id=7&k=2" becomes "/?id=7&k=2". A colon starts a port if digits follow, so
    // "cal.example:8a" is a host with the default port 443.
    const SplitRow rows[] = {
        {"https default port", "https://cal.example/a/b.ics", true, "cal.example", 443, "/a/b.ics"},
        {"http default port", "HTTP://cal.example/b.ics", false, "cal.example", 80, "/b.ics"},
        {"user and password dropped, port kept", "https://me:pw@cal.example:8443/x.ics", true, "cal.example", 8443,
         "/x.ics"},
        {"the last @ ends the user part", "https://a@b@cal.example/x", true, "cal.example", 443, "/x"},
        {"colon without port stays in the host", "https://cal.example:/x", true, "cal.example:", 443, "/x"},
        {"non-digit port stays in the host", "https://cal.example:8a/x", true, "cal.example:8a", 443, "/x"},
        {"query right after the host", "https://cal.example?id=7&k=2", true, "cal.example", 443, "/?id=7&k=2"},
        {"link that ends with its host", "https://cal.example", true, "cal.example", 443, "/"},
        {"port 65535", "http://cal.example:65535", false, "cal.example", 65535, "/"},
        {"leading zeros in the port", "http://cal.example:0080/", false, "cal.example", 80, "/"},
        {"IPv6 literal", "https://[::1]:8443/c", true, "[::1]", 8443, "/c"},
        {"slash in the query stays in the path", "https://h.example/p?x=/y", true, "h.example", 443, "/p?x=/y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = split_calendar_link(row.link);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->secure, row.secure);
        EXPECT_EQ(r->host, row.host);
        EXPECT_EQ(r->port, row.port);
        EXPECT_EQ(r->path, row.path);
    }
}

TEST(SplitCalendarLink, Refusals) {
    // A port made of digits but above 65535 is refused, not left in the host as ":8a" is. The
    // twenty-digit one would not fit in 64 bits either, so reading it must not wrap round to a
    // valid port.
    const char* rows[] = {
        "cal.example/a.ics",            // no "://"
        "ftp://cal.example/a.ics",      // other scheme
        "https://",                     // empty host
        "https:///a.ics",               // empty host before the path
        "https://user@/a.ics",          // only user information
        "https://cal.example:65536/a",  // port too large
        "https://cal.example:99999999999999999999/a",
        "https://:443/a",  // port but no host
    };
    for (const char* link : rows) {
        SCOPED_TRACE(link);
        auto r = split_calendar_link(link);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kLinkUnsplittable);
    }
}

}  // namespace
}  // namespace wendo
