#include "calendar/fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "platform/http_redirect.h"
#include "tests/support/loopback_server.h"

namespace wendo {
namespace {

using test::Connection;
using test::http_answer;
using test::http_redirect;
using test::LoopbackServer;

const std::string kNoAnswer = "Couldn't reach the calendar (no answer). Check the link and your internet connection.";
const std::string kDropped =
    "Couldn't reach the calendar (connection dropped). Check the link and your internet connection.";
const std::string kTooBig = "That calendar is too big to read.";
const std::string kLoop = "The calendar link redirects in a loop. Try again later, or create a fresh link and paste it in.";
const std::string kTooMany =
    "The calendar link redirects too many times. Try again later, or create a fresh link and paste it in.";
const std::string kInsecure =
    "The calendar link redirects to an address that isn't secure (http), so Wendo doesn't follow it.";
const std::string kFeed = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";

// Short time-outs so that stalls end quickly; generous enough for a loaded machine.
FetchOptions quick() {
    FetchOptions o;
    o.timeouts = {3000, 3000, 500, 1500};
    return o;
}

class Fetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The loopback server must be reached directly, whatever the developer's proxy.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(v);
    }
};

struct StatusRow {
    int status;
    std::string extra_headers;
    std::string expected;  // the sentence; empty means the body comes back
};

TEST_F(Fetch, StatusCodesDecide) {
    const std::string body = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    const StatusRow rows[] = {
        {200, "", ""},
        {203, "", ""},
        {204, "", ""},
        // Redirects that are not followed (see Redirects below for those that are).
        {301, "", "Couldn't reach the calendar (server said 301). Check the link and your internet connection."},
        {300, "Location: /moved.ics\r\n",
         "Couldn't reach the calendar (server said 300). Check the link and your internet connection."},
        {302, "Location: webcal://127.0.0.1/moved.ics\r\n",
         "Couldn't reach the calendar (server said 302). Check the link and your internet connection."},
        {404, "", "The calendar link no longer exists. Create a fresh one and paste it in."},
        {410, "", "The calendar link no longer exists. Create a fresh one and paste it in."},
        {401, "", "The calendar link was refused. Make sure publishing is switched on and use the .ics link."},
        {403, "", "The calendar link was refused. Make sure publishing is switched on and use the .ics link."},
        {418, "", "Couldn't reach the calendar (server said 418). Check the link and your internet connection."},
        {500, "", "Couldn't reach the calendar (server said 500). Check the link and your internet connection."},
        {503, "", "Couldn't reach the calendar (server said 503). Check the link and your internet connection."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        const std::string sent = row.status == 204 ? "" : body;
        LoopbackServer server([&](Connection& c) { c.send(http_answer(row.status, sent, row.extra_headers)); });
        // The link's secret part must never come back in a sentence.
        auto r = fetch_calendar_text(server.base() + "/SECRET-TOKEN/cal.ics", quick());
        if (row.expected.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, sent);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), row.expected);
            EXPECT_EQ(r.error().find("SECRET"), std::string::npos);
        }
        EXPECT_EQ(server.requests().size(), 1u) << "a redirect without a usable Location is not followed";
    }
}

TEST_F(Fetch, InterimHeadsAreNotTheAnswer) {
    struct Row {
        const char* name;
        std::string answer;
        bool ok;
    };
    const Row rows[] = {
        {"100 before 200", "HTTP/1.1 100 Continue\r\n\r\n" + http_answer(200, "BEGIN:VCALENDAR\r\n"), true},
        {"103 before 404", "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + http_answer(404, "gone"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server([&](Connection& c) { c.send(row.answer); });
        auto r = fetch_calendar_text(server.base() + "/cal.ics", quick());
        ASSERT_EQ(r.ok(), row.ok) << (r.ok() ? *r : r.error());
        if (row.ok) {
            EXPECT_EQ(*r, "BEGIN:VCALENDAR\r\n");
        } else {
            EXPECT_EQ(r.error(), "The calendar link no longer exists. Create a fresh one and paste it in.");
        }
    }
}

TEST_F(Fetch, SendsOneGetWithTheProductHeaders) {
    LoopbackServer server([](Connection& c) { c.send(http_answer(200, "BEGIN:VCALENDAR\n")); });
    auto r = fetch_calendar_text("http://me:hunter2@127.0.0.1:" + std::to_string(server.port()) + "?id=7&k=x", quick());
    ASSERT_TRUE(r.ok()) << r.error();
    const auto reqs = server.requests();
    ASSERT_FALSE(reqs.empty());
    const std::string& head = reqs.back();
    EXPECT_EQ(head.rfind("GET /?id=7&k=x HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("User-Agent: Wendo/1.0\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("gzip"), std::string::npos) << head;
    EXPECT_NE(head.find("deflate"), std::string::npos) << head;
    EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
    EXPECT_EQ(head.find("hunter2"), std::string::npos) << head;
    EXPECT_EQ(head.find("me:"), std::string::npos) << head;
}

TEST_F(Fetch, BrokenAnswers) {
    struct Row {
        const char* name;
        test::Handler handler;
        std::string expected;
    };
    const Row rows[] = {
        {"closed before any answer", [](Connection&) {}, kNoAnswer},
        {"head never comes", [](Connection& c) { c.hold(15000); }, kNoAnswer},
        {"head is not HTTP",
         [](Connection& c) { c.send("SSH-2.0-OpenSSH_9.2\r\n\r\nhello"); },
         "Couldn't reach the calendar (unreadable answer). Check the link and your internet connection."},
        {"body stalls",
         [](Connection& c) {
             c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
             c.hold(15000);
         },
         kDropped},
        {"connection dropped in the body",
         [](Connection& c) { c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"); }, kDropped},
        {"chunked body cut off",
         [](Connection& c) { c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"); },
         kDropped},
        {"gzip body that is not gzip",
         [](Connection& c) { c.send(http_answer(200, "this is not compressed", "Content-Encoding: gzip\r\n")); },
         kDropped},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(row.handler);
        auto r = fetch_calendar_text(server.base() + "/cal.ics", quick());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), row.expected);
    }
}

// A byte at a time, each well within the receive time-out, for far longer
// than the whole fetch may take: it ends at the deadline, as a stall does.
TEST_F(Fetch, TricklingServerMeetsTheDeadline) {
    auto trickle = [](Connection& c, const std::string& bytes) {
        for (char b : bytes)
            if (!c.send(std::string(1, b))) return;
            else c.hold(300);
    };
    const std::string head = "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(60, 'a') + "\r\nContent-Length: 60\r\n\r\n";
    struct Row {
        const char* name;
        test::Handler handler;
        std::string expected;
    };
    const Row rows[] = {
        {"the head trickles", [&](Connection& c) { trickle(c, head + std::string(60, 'b')); }, kNoAnswer},
        {"the body trickles",
         [&](Connection& c) {
             c.send(head);
             trickle(c, std::string(60, 'b'));
         },
         kDropped},
    };
    FetchOptions options = quick();
    options.timeouts.total_ms = 3000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(row.handler);
        const auto began = std::chrono::steady_clock::now();
        auto r = fetch_calendar_text(server.base() + "/cal.ics", options);
        const auto took = std::chrono::steady_clock::now() - began;
        ASSERT_FALSE(r.ok()) << "the whole answer came after " << std::chrono::duration<double>(took).count() << " s";
        EXPECT_EQ(r.error(), row.expected);
    }
}

TEST_F(Fetch, NobodyListening) {
    uint16_t port;
    {
        LoopbackServer server([](Connection&) {});
        port = server.port();
    }
    auto r = fetch_calendar_text("http://127.0.0.1:" + std::to_string(port) + "/cal.ics", quick());
    ASSERT_FALSE(r.ok());
    // Connecting happens while the request is sent, so a refusal is "no answer".
    EXPECT_EQ(r.error(), kNoAnswer);
}

TEST_F(Fetch, LinkProblemsNeverReachTheNetwork) {
    struct Row {
        const char* link;
        std::string expected;
    };
    const Row rows[] = {
        {"https://", "That doesn't look like a calendar link."},
        {"https://cal.example:70000/a.ics", "That doesn't look like a calendar link."},
        {"cal.example/a.ics", "Paste the full calendar link, starting with https://"},
        {"https://bad#host.example/cal.ics",
         "Couldn't reach the calendar (could not connect). Check the link and your internet connection."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        auto r = fetch_calendar_text(row.link, quick());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), row.expected);
    }
}

TEST_F(Fetch, SizeLimitAppliesAfterDecompression) {
    const std::string at_limit(kMaxCalendarBytes, 'a');
    const std::string over_limit(kMaxCalendarBytes + 1, 'a');
    const std::string bomb = test::compress(std::string(kMaxCalendarBytes + 4096 * 1024, 'a'), true);
    ASSERT_LT(bomb.size(), 100000u);
    struct Row {
        const char* name;
        std::string answer;
        bool ok;
    };
    const Row rows[] = {
        {"exactly the limit", http_answer(200, at_limit), true},
        {"one byte more", http_answer(200, over_limit), false},
        {"one byte more without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over_limit, false},
        {"small gzip body that inflates past the limit", http_answer(200, bomb, "Content-Encoding: gzip\r\n"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server([&](Connection& c) { c.send(row.answer); });
        auto r = fetch_calendar_text(server.base() + "/big.ics", quick());
        ASSERT_EQ(r.ok(), row.ok);
        if (row.ok) {
            EXPECT_EQ(r->size(), kMaxCalendarBytes);
        } else {
            EXPECT_EQ(r.error(), kTooBig);
        }
    }
}

TEST_F(Fetch, DecodesCompressedBodies) {
    const std::string text = "BEGIN:VCALENDAR\r\nSUMMARY:Grüße\r\nEND:VCALENDAR\r\n";
    for (bool gzip : {true, false}) {
        SCOPED_TRACE(gzip ? "gzip" : "deflate");
        const std::string headers = std::string("Content-Encoding: ") + (gzip ? "gzip" : "deflate") + "\r\n";
        LoopbackServer server([&](Connection& c) { c.send(http_answer(200, test::compress(text, gzip), headers)); });
        auto r = fetch_calendar_text(server.base() + "/cal.ics", quick());
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, text);
    }
}

TEST_F(Fetch, InvalidUtf8IsReplaced) {
    struct Row {
        std::string body;
        std::string expected;
    };
    const Row rows[] = {
        {"a\xff" "b", "a\uFFFD" "b"},
        {"caf\xe9!", "caf\uFFFD!"},
        {"\xe2\x82" "x", "\uFFFD" "x"},                    // a truncated sequence is one replacement
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate is not UTF-8
        {"\xc0\xaf", "\uFFFD\uFFFD"},                      // an overlong form
        {"ok \xf0\x9f\x98\x80", "ok \xf0\x9f\x98\x80"},    // valid four-byte text untouched
        {"end\xf0\x9f\x98", "end\uFFFD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        LoopbackServer server([&](Connection& c) { c.send(http_answer(200, row.body)); });
        auto r = fetch_calendar_text(server.base() + "/cal.ics", quick());
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, row.expected);
    }
}

TEST_F(Fetch, HttpsWithATestAuthority) {
    const auto certs = test::make_test_certificates();
    ASSERT_TRUE(certs.ok) << "the openssl command could not make test certificates";
    LoopbackServer server([](Connection& c) { c.send(http_answer(200, "BEGIN:VCALENDAR\r\n")); }, &certs);
    ASSERT_EQ(server.base().rfind("https://", 0), 0u);

    auto trusted = quick();
    trusted.test_ca_file = certs.ca_file;
    auto r = fetch_calendar_text(server.base() + "/cal.ics", trusted);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "BEGIN:VCALENDAR\r\n");

    // A webcals link is fetched over TLS too.
    r = fetch_calendar_text("webcals://localhost:" + std::to_string(server.port()) + "/cal.ics", trusted);
    ASSERT_TRUE(r.ok()) << r.error();

    // Without the test authority the certificate check fails during the
    // handshake, before any head: no certificate check is relaxed.
    r = fetch_calendar_text(server.base() + "/cal.ics", quick());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kNoAnswer);
    std::filesystem::remove_all(certs.dir);
}

// Every example of RFC 3986 section 5.4 (base "http://a/b/c/d;p?q"), as a
// Location answered to a request for that address.
TEST(RedirectTarget, ResolvesReferencesAsRfc3986) {
    HttpRequest base;
    base.secure = false;
    base.host = "a";
    base.port = 80;
    base.path = "/b/c/d;p?q";
    struct Row {
        const char* location;
        const char* expected;  // empty: not followed
    };
    const Row rows[] = {
        // 5.4.1 normal examples
        {"g:h", ""},  // another scheme
        {"g", "http://a:80/b/c/g"},
        {"./g", "http://a:80/b/c/g"},
        {"g/", "http://a:80/b/c/g/"},
        {"/g", "http://a:80/g"},
        {"//g", "http://g:80/"},
        {"?y", "http://a:80/b/c/d;p?y"},
        {"g?y", "http://a:80/b/c/g?y"},
        {"#s", "http://a:80/b/c/d;p?q"},  // the fragment is never sent
        {"g#s", "http://a:80/b/c/g"},
        {"g?y#s", "http://a:80/b/c/g?y"},
        {";x", "http://a:80/b/c/;x"},
        {"g;x", "http://a:80/b/c/g;x"},
        {"g;x?y#s", "http://a:80/b/c/g;x?y"},
        {"", "http://a:80/b/c/d;p?q"},
        {".", "http://a:80/b/c/"},
        {"./", "http://a:80/b/c/"},
        {"..", "http://a:80/b/"},
        {"../", "http://a:80/b/"},
        {"../g", "http://a:80/b/g"},
        {"../..", "http://a:80/"},
        {"../../", "http://a:80/"},
        {"../../g", "http://a:80/g"},
        // 5.4.2 abnormal examples
        {"../../../g", "http://a:80/g"},
        {"../../../../g", "http://a:80/g"},
        {"/./g", "http://a:80/g"},
        {"/../g", "http://a:80/g"},
        {"g.", "http://a:80/b/c/g."},
        {".g", "http://a:80/b/c/.g"},
        {"g..", "http://a:80/b/c/g.."},
        {"..g", "http://a:80/b/c/..g"},
        {"./../g", "http://a:80/b/g"},
        {"./g/.", "http://a:80/b/c/g/"},
        {"g/./h", "http://a:80/b/c/g/h"},
        {"g/../h", "http://a:80/b/c/h"},
        {"g;x=1/./y", "http://a:80/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a:80/b/c/y"},
        {"g?y/./x", "http://a:80/b/c/g?y/./x"},
        {"g?y/../x", "http://a:80/b/c/g?y/../x"},
        {"g#s/./x", "http://a:80/b/c/g"},
        {"http:g", ""},  // strict parsers read a scheme without a host
        // What servers send besides.
        {"https://Calendar.Example:8443/feed.ics?k=1", "https://Calendar.Example:8443/feed.ics?k=1"},
        {"HTTPS://cal.example", "https://cal.example:443/"},
        {"  /spaced.ics  ", "http://a:80/spaced.ics"},
        {"/with space/\xC3\xA4.ics", "http://a:80/with%20space/%C3%A4.ics"},
        {"https://user:secret@cal.example/x", "https://cal.example:443/x"},  // credentials are never sent
        {"https://[::1]:8443/x", "https://[::1]:8443/x"},
        {"//cal.example:99999/x", ""},
        {"//cal.example:0/x", ""},
        {"//:80/x", ""},
        {"//bad host/x", ""},
        {"/a\r\nSet-Cookie: x", ""},
        {"webcal://cal.example/x.ics", ""},
        {"javascript:alert(1)", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.location);
        const auto target = redirect_target(base, row.location);
        if (!*row.expected) {
            EXPECT_FALSE(target) << request_url(*target);
            continue;
        }
        ASSERT_TRUE(target);
        EXPECT_EQ(request_url(*target), row.expected);
    }
}

// Which answers are followed: RFC 9110 section 15.4.
TEST(RedirectTarget, FollowedStatuses) {
    for (int status = 100; status < 600; ++status) {
        const bool followed = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        EXPECT_EQ(is_followed_redirect(status), followed) << status;
    }
}

// A feed moved once or several times is read where it now is; the sinks see
// only the final answer; a loop, a chain longer than 5 and a refused step
// each have a sentence of their own.
TEST_F(Fetch, Redirects) {
    LoopbackServer other(test::serve_targets([](const std::string& t) {
        return t == "/elsewhere.ics" ? http_answer(200, "BEGIN:VCALENDAR\r\nX-WHERE:other\r\n") : "";
    }));
    struct Row {
        const char* name;
        std::map<std::string, std::string> answers;  // by target; the fetch asks for /start.ics
        std::string expected;                        // the text, or a sentence
        bool ok;
        std::vector<std::string> asked;              // the targets asked, in order
    };
    const std::string elsewhere = other.base() + "/elsewhere.ics";
    const Row rows[] = {
        {"301 to an absolute path", {{"/start.ics", http_redirect(301, "/moved.ics")}, {"/moved.ics", http_answer(200, kFeed)}},
         kFeed, true, {"/start.ics", "/moved.ics"}},
        {"302 to a relative path",
         {{"/start.ics", http_redirect(302, "feeds/./new.ics?v=2")}, {"/feeds/new.ics?v=2", http_answer(200, kFeed)}},
         kFeed, true, {"/start.ics", "/feeds/new.ics?v=2"}},
        {"303 to an absolute address", {{"/start.ics", http_redirect(303, "http://127.0.0.1:PORT/see.ics")},
                                        {"/see.ics", http_answer(200, kFeed)}},
         kFeed, true, {"/start.ics", "/see.ics"}},
        {"307 to another host", {{"/start.ics", http_redirect(307, elsewhere)}}, "BEGIN:VCALENDAR\r\nX-WHERE:other\r\n",
         true, {"/start.ics"}},
        {"308, then the final answer's own sentence",
         {{"/start.ics", http_redirect(308, "/gone.ics")}, {"/gone.ics", http_answer(410, "gone")}},
         "The calendar link no longer exists. Create a fresh one and paste it in.", false, {"/start.ics", "/gone.ics"}},
        {"five in a row",
         {{"/start.ics", http_redirect(301, "/1")}, {"/1", http_redirect(302, "/2")}, {"/2", http_redirect(307, "/3")},
          {"/3", http_redirect(308, "/4")}, {"/4", http_redirect(301, "/5")}, {"/5", http_answer(200, kFeed)}},
         kFeed, true, {"/start.ics", "/1", "/2", "/3", "/4", "/5"}},
        {"six in a row",
         {{"/start.ics", http_redirect(301, "/1")}, {"/1", http_redirect(301, "/2")}, {"/2", http_redirect(301, "/3")},
          {"/3", http_redirect(301, "/4")}, {"/4", http_redirect(301, "/5")}, {"/5", http_redirect(301, "/6")},
          {"/6", http_answer(200, kFeed)}},
         kTooMany, false, {"/start.ics", "/1", "/2", "/3", "/4", "/5"}},
        {"back to itself", {{"/start.ics", http_redirect(302, "/start.ics")}}, kLoop, false, {"/start.ics"}},
        {"round two addresses",
         {{"/start.ics", http_redirect(302, "/b.ics")}, {"/b.ics", http_redirect(302, "http://127.0.0.1:PORT/start.ics")}},
         kLoop, false, {"/start.ics", "/b.ics"}},
        {"an empty Location is the same address", {{"/start.ics", http_redirect(301, "")}}, kLoop, false, {"/start.ics"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::map<std::string, std::string> answers;
        LoopbackServer server(test::serve_targets([&](const std::string& t) {
            auto found = answers.find(t);
            return found == answers.end() ? std::string() : found->second;
        }));
        for (auto [target, answer] : row.answers) {
            if (auto at = answer.find("PORT"); at != std::string::npos)
                answer.replace(at, 4, std::to_string(server.port()));
            answers[target] = answer;
        }
        const auto r = fetch_calendar_text(server.base() + "/start.ics", quick());
        ASSERT_EQ(r.ok(), row.ok) << (r.ok() ? *r : r.error());
        EXPECT_EQ(r.ok() ? *r : r.error(), row.expected);
        std::vector<std::string> asked;
        for (const auto& head : server.requests()) asked.push_back(head.substr(4, head.find(' ', 4) - 4));
        EXPECT_EQ(asked, row.asked);
    }
}

// Over TLS a chain may stay on TLS or step up to it, never step down: the
// plain server is never asked.
TEST_F(Fetch, RedirectsNeverLeaveTls) {
    const auto certs = test::make_test_certificates();
    ASSERT_TRUE(certs.ok) << "the openssl command could not make test certificates";
    std::string tls_base, plain_base;
    LoopbackServer tls(test::serve_targets([&](const std::string& t) -> std::string {
                           if (t == "/moved.ics") return http_redirect(301, "/feed.ics");
                           if (t == "/feed.ics") return http_answer(200, kFeed);
                           if (t == "/to-plain.ics") return http_redirect(302, plain_base + "/feed.ics");
                           if (t == "/to-plain-by-host.ics") return http_redirect(308, "http://localhost:" +
                                                                                      plain_base.substr(plain_base.rfind(':') + 1) + "/feed.ics");
                           return "";
                       }),
                       &certs);
    LoopbackServer plain(test::serve_targets([&](const std::string& t) -> std::string {
        if (t == "/up.ics") return http_redirect(301, tls_base + "/moved.ics");
        if (t == "/up-and-down.ics") return http_redirect(301, tls_base + "/to-plain.ics");
        if (t == "/feed.ics") return http_answer(200, kFeed);
        return "";
    }));
    tls_base = tls.base();
    plain_base = plain.base();
    auto trusted = quick();
    trusted.test_ca_file = certs.ca_file;
    struct Row {
        const char* name;
        std::string link;
        std::string expected;
        size_t plain_asked;
    };
    const Row rows[] = {
        {"https to https", tls_base + "/moved.ics", kFeed, 0},
        {"http up to https", plain_base + "/up.ics", kFeed, 1},
        {"https down to http", tls_base + "/to-plain.ics", kInsecure, 0},
        {"https down to http by name", tls_base + "/to-plain-by-host.ics", kInsecure, 0},
        {"http up to https, then down to http", plain_base + "/up-and-down.ics", kInsecure, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = plain.requests().size();
        const auto r = fetch_calendar_text(row.link, trusted);
        EXPECT_EQ(r.ok() ? *r : r.error(), row.expected);
        EXPECT_EQ(plain.requests().size() - before, row.plain_asked);
    }
    std::filesystem::remove_all(certs.dir);
}

// The deadline is the whole chain's: five slow hops that each fit in it get
// no more than it together.
TEST_F(Fetch, TheDeadlineCoversTheWholeChain) {
    LoopbackServer server([](Connection& c) {
        const std::string t = c.target();
        c.hold(700);
        c.send(t == "/5" ? http_answer(200, kFeed) : http_redirect(302, "/" + std::to_string(t.back() - '0' + 1)));
    });
    FetchOptions options = quick();
    options.timeouts.total_ms = 2500;
    const auto r = fetch_calendar_text(server.base() + "/0", options);
    ASSERT_FALSE(r.ok()) << "the chain of about 4 s came within a deadline of 2.5 s";
    EXPECT_EQ(r.error(), kNoAnswer);
    EXPECT_LT(server.requests().size(), 6u);
}

}  // namespace
}  // namespace wendo
