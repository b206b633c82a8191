#include "calendar/fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "tests/support/loopback_server.h"

namespace wendo {
namespace {

using test::Connection;
using test::http_answer;
using test::LoopbackServer;

const std::string kNoAnswer = "Couldn't reach the calendar (no answer). Check the link and your internet connection.";
const std::string kDropped =
    "Couldn't reach the calendar (connection dropped). Check the link and your internet connection.";
const std::string kTooBig = "That calendar is too big to read.";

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
        {301, "Location: https://elsewhere.example/\r\n",
         "Couldn't reach the calendar (server said 301). Check the link and your internet connection."},
        {302, "Location: /moved.ics\r\n",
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
        EXPECT_EQ(server.requests().size(), 1u) << "a redirect is not followed";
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

}  // namespace
}  // namespace wendo
