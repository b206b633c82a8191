// The WinHTTP client: its calling order, settings and failure steps through
// a table of fake calls, then real requests to a loopback server (through
// the calendar fetch, so the user's sentences are checked too).

#include <winsock2.h>  // before windows.h

#include "platform/windows/http_winhttp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calendar/fetch.h"
#include "tests/support/loopback_http_windows.h"

namespace wendo {
namespace {

// ---- Fake WinHTTP: records each call and fails the one named in `fail`.
struct FakeState {
    std::vector<std::string> calls;
    std::string fail;
    DWORD fail_error = ERROR_WINHTTP_TIMEOUT;
    DWORD access_type_refused = 0xffffffff;  // an access type WinHttpOpen refuses
    std::wstring agent, host, verb, path;
    std::vector<DWORD> access_types;
    int timeouts[4] = {};
    INTERNET_PORT port = 0;
    DWORD request_flags = 0;
    std::vector<std::pair<DWORD, DWORD>> options;
    std::vector<DWORD> read_sizes;
    std::vector<std::string> body;  // pieces the fake server returns
    size_t next_piece = 0;
    DWORD status = 200;
    std::optional<DWORD> content_length;
    std::optional<std::wstring> location;
    int connects = 0;
};
FakeState fake;

HINTERNET const kSession = reinterpret_cast<HINTERNET>(0x10);
HINTERNET const kConnection = reinterpret_cast<HINTERNET>(0x20);
HINTERNET const kRequest = reinterpret_cast<HINTERNET>(0x30);

bool failing(const char* name) {
    fake.calls.emplace_back(name);
    if (fake.fail != name) return false;
    SetLastError(fake.fail_error);
    return true;
}

std::string handle_name(HINTERNET h) {
    return h == kSession ? "session" : h == kConnection ? "connection" : h == kRequest ? "request" : "?";
}

HINTERNET WINAPI fake_open(LPCWSTR agent, DWORD access, LPCWSTR, LPCWSTR, DWORD) {
    fake.agent = agent;
    fake.access_types.push_back(access);
    if (access == fake.access_type_refused) {
        fake.calls.emplace_back("open");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return failing("open") ? nullptr : kSession;
}
BOOL WINAPI fake_set_timeouts(HINTERNET, int resolve, int connect, int send, int receive) {
    fake.timeouts[0] = resolve, fake.timeouts[1] = connect, fake.timeouts[2] = send, fake.timeouts[3] = receive;
    return !failing("set_timeouts");
}
HINTERNET WINAPI fake_connect(HINTERNET, LPCWSTR host, INTERNET_PORT port, DWORD) {
    fake.host = host;
    fake.port = port;
    ++fake.connects;
    return failing("connect") ? nullptr : kConnection;
}
HINTERNET WINAPI fake_open_request(HINTERNET, LPCWSTR verb, LPCWSTR path, LPCWSTR version, LPCWSTR referrer,
                                   LPCWSTR* accept, DWORD flags) {
    fake.verb = verb;
    fake.path = path;
    fake.request_flags = flags;
    EXPECT_TRUE(version == nullptr);
    EXPECT_TRUE(referrer == WINHTTP_NO_REFERER);
    EXPECT_TRUE(accept == WINHTTP_DEFAULT_ACCEPT_TYPES);
    return failing("open_request") ? nullptr : kRequest;
}
BOOL WINAPI fake_set_option(HINTERNET, DWORD option, LPVOID value, DWORD size) {
    EXPECT_EQ(size, sizeof(DWORD));
    fake.options.emplace_back(option, *static_cast<DWORD*>(value));
    return !failing(option == WINHTTP_OPTION_DECOMPRESSION ? "set_decompression" : "set_option");
}
BOOL WINAPI fake_send(HINTERNET, LPCWSTR headers, DWORD headers_length, LPVOID body, DWORD body_length, DWORD total,
                      DWORD_PTR) {
    EXPECT_TRUE(headers == WINHTTP_NO_ADDITIONAL_HEADERS);
    EXPECT_EQ(headers_length, 0u);
    EXPECT_TRUE(body == WINHTTP_NO_REQUEST_DATA);
    EXPECT_EQ(body_length + total, 0u);
    return !failing("send");
}
BOOL WINAPI fake_receive(HINTERNET, LPVOID) { return !failing("receive"); }
BOOL WINAPI fake_query(HINTERNET, DWORD level, LPCWSTR name, LPVOID out, LPDWORD size, LPDWORD index) {
    EXPECT_TRUE(name == WINHTTP_HEADER_NAME_BY_INDEX);
    EXPECT_TRUE(index == WINHTTP_NO_HEADER_INDEX);
    if (level == (WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER) && fake.content_length) {
        fake.calls.emplace_back("query length");
        *static_cast<DWORD*>(out) = *fake.content_length;
        return TRUE;
    }
    if (level == WINHTTP_QUERY_LOCATION && fake.location) {
        fake.calls.emplace_back("query location");
        const DWORD bytes = static_cast<DWORD>(fake.location->size() * sizeof(wchar_t));
        if (!out || *size < bytes + sizeof(wchar_t)) {
            *size = bytes + sizeof(wchar_t);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        memcpy(out, fake.location->c_str(), bytes + sizeof(wchar_t));
        *size = bytes;
        return TRUE;
    }
    if (level != (WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER)) {
        fake.calls.emplace_back("query other");
        SetLastError(ERROR_WINHTTP_HEADER_NOT_FOUND);
        return FALSE;
    }
    EXPECT_EQ(*size, sizeof(DWORD));
    if (failing("query")) return FALSE;
    *static_cast<DWORD*>(out) = fake.status;
    return TRUE;
}
BOOL WINAPI fake_read(HINTERNET, LPVOID out, DWORD size, LPDWORD got) {
    fake.read_sizes.push_back(size);
    if (failing("read")) return FALSE;
    *got = 0;
    if (fake.next_piece < fake.body.size()) {
        const std::string& piece = fake.body[fake.next_piece++];
        memcpy(out, piece.data(), piece.size());
        *got = static_cast<DWORD>(piece.size());
    }
    return TRUE;
}
BOOL WINAPI fake_close(HINTERNET h) {
    fake.calls.push_back("close " + handle_name(h));
    return TRUE;
}

WinHttpCalls fake_calls() {
    WinHttpCalls c;
    c.open = fake_open;
    c.set_timeouts = fake_set_timeouts;
    c.connect = fake_connect;
    c.open_request = fake_open_request;
    c.set_option = fake_set_option;
    c.send_request = fake_send;
    c.receive_response = fake_receive;
    c.query_headers = fake_query;
    c.read_data = fake_read;
    c.close_handle = fake_close;
    return c;
}

HttpRequest calendar_request() {
    HttpRequest r;
    r.secure = true;
    r.host = "calendar.example.test";
    r.port = 8443;
    r.path = "/feeds/\xC3\xA4.ics?x=1";
    r.user_agent = "Wendo/1.0";
    return r;
}

class WinHttpOrder : public ::testing::Test {
protected:
    void SetUp() override { fake = FakeState{}; }
    HttpOutcome get(const HttpRequest& r = calendar_request()) {
        return http_get_with(
            fake_calls(), r, [this](int status) { head_ = status; return keep_; },
            [this](std::string_view piece) { body_ += piece; return true; });
    }
    int head_ = 0;
    bool keep_ = true;
    std::string body_;
};

TEST_F(WinHttpOrder, CallsInOrderWithTheFixedSettings) {
    fake.body = {"BEGIN:", "VCALENDAR"};
    const HttpOutcome out = get();
    EXPECT_EQ(out.step, HttpStep::done);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(body_, "BEGIN:VCALENDAR");
    const std::vector<std::string> expected = {
        "open", "set_timeouts", "connect", "open_request", "set_decompression", "set_option", "send", "receive",
        "query", "query other", "read", "read", "read", "close request", "close connection", "close session"};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(fake.agent, L"Wendo/1.0");
    EXPECT_EQ(fake.access_types, std::vector<DWORD>{WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY});
    EXPECT_EQ(std::vector<int>(fake.timeouts, fake.timeouts + 4), (std::vector<int>{10000, 10000, 15000, 30000}));
    EXPECT_EQ(fake.host, L"calendar.example.test");
    EXPECT_EQ(fake.port, 8443);
    EXPECT_EQ(fake.verb, L"GET");
    EXPECT_EQ(fake.path, L"/feeds/\u00e4.ics?x=1");
    EXPECT_EQ(fake.request_flags, static_cast<DWORD>(WINHTTP_FLAG_SECURE));
    ASSERT_EQ(fake.options.size(), 2u);
    EXPECT_EQ(fake.options[0], std::make_pair(DWORD{WINHTTP_OPTION_DECOMPRESSION}, DWORD{3}));
    EXPECT_EQ(fake.options[1],
              std::make_pair(DWORD{WINHTTP_OPTION_REDIRECT_POLICY}, DWORD{WINHTTP_OPTION_REDIRECT_POLICY_NEVER}));
    for (DWORD size : fake.read_sizes) EXPECT_EQ(size, 16384u);

    fake = FakeState{};
    HttpRequest plain = calendar_request();
    plain.secure = false;
    plain.port = 80;
    get(plain);
    EXPECT_EQ(fake.request_flags, 0u);
    EXPECT_EQ(fake.port, 80);
}

// Each failing call ends at its step, whatever the error code (Wine and
// Windows report time-outs with different codes), and closes what it opened.
TEST_F(WinHttpOrder, EachFailureGivesItsStepAndClosesWhatWasOpened) {
    struct Row {
        const char* fail;
        HttpStep step;
        std::vector<std::string> closes;
    };
    const std::vector<std::string> all = {"close request", "close connection", "close session"};
    const Row rows[] = {
        {"open", HttpStep::open, {}},
        {"set_timeouts", HttpStep::open, {"close session"}},
        {"connect", HttpStep::connect, {"close session"}},
        {"open_request", HttpStep::request, {"close connection", "close session"}},
        {"send", HttpStep::answer, all},
        {"receive", HttpStep::answer, all},
        {"query", HttpStep::status, all},
        {"read", HttpStep::read, all},
        // Wine and Windows before 8.1 lack the decompression option: go on.
        {"set_decompression", HttpStep::done, all},
    };
    for (DWORD code : {DWORD{ERROR_WINHTTP_TIMEOUT}, DWORD{WAIT_TIMEOUT}, DWORD{ERROR_WINHTTP_CANNOT_CONNECT}}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.fail) + " with error " + std::to_string(code));
            fake = FakeState{};
            fake.fail = row.fail;
            fake.fail_error = code;
            fake.body = {"x"};
            EXPECT_EQ(get().step, row.step);
            std::vector<std::string> closes;
            for (const auto& c : fake.calls)
                if (c.rfind("close", 0) == 0) closes.push_back(c);
            EXPECT_EQ(closes, row.closes);
        }
    }
}

// A plain body shorter than its Content-Length broke off, even when the
// client reports a clean end (Wine does).
TEST_F(WinHttpOrder, PlainBodyShorterThanItsLengthIsARead) {
    fake.body = {"BEGIN"};
    fake.content_length = 100;
    EXPECT_EQ(get().step, HttpStep::read);
    fake = FakeState{};
    fake.body = {"BEGIN"};
    fake.content_length = 5;
    EXPECT_EQ(get().step, HttpStep::done);
}

TEST_F(WinHttpOrder, RefusedAutomaticProxyFallsBackToTheDefault) {
    fake.access_type_refused = WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
    EXPECT_EQ(get().step, HttpStep::done);
    EXPECT_EQ(fake.access_types,
              (std::vector<DWORD>{WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY}));
}

// From https a redirect to http is refused before anything is sent there:
// one connection only, every handle closed, the sinks never told.
TEST_F(WinHttpOrder, NoRedirectFromHttpsToHttp) {
    fake.status = 301;
    fake.location = L"http://calendar.example.test/feeds/a.ics";
    const HttpOutcome out = get();
    EXPECT_EQ(out.step, HttpStep::redirect_insecure);
    EXPECT_EQ(out.status, 301);
    EXPECT_EQ(fake.connects, 1);
    EXPECT_EQ(head_, 0) << "the redirect reached the head sink";
    EXPECT_TRUE(fake.read_sizes.empty());
    EXPECT_EQ(fake.calls.back(), "close session");
}

// A deadline holds each time-out to what is left of it (a few milliseconds
// may have gone by the time the request starts).
TEST_F(WinHttpOrder, TimeoutsHeldToTheDeadline) {
    HttpRequest r = calendar_request();
    r.timeouts.total_ms = 12000;
    get(r);
    EXPECT_EQ(fake.timeouts[0], 10000);
    EXPECT_EQ(fake.timeouts[1], 10000);
    for (int i : {2, 3}) {
        EXPECT_LE(fake.timeouts[i], 12000);
        EXPECT_GT(fake.timeouts[i], 11000);
    }
}

TEST_F(WinHttpOrder, HeadSinkStopsBeforeTheBody) {
    fake.status = 404;
    keep_ = false;
    const HttpOutcome out = get();
    EXPECT_EQ(out.step, HttpStep::stopped);
    EXPECT_EQ(out.status, 404);
    EXPECT_TRUE(fake.read_sizes.empty());
    EXPECT_EQ(fake.calls.back(), "close session");
}

// ---- Real WinHTTP against a loopback server.

using test::LoopbackHttp;

std::string answer(int status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

FetchOptions quick() {
    FetchOptions o;
    o.timeouts.receive_ms = 1500;
    o.timeouts.send_ms = 1500;
    return o;
}

const std::string kWrappedPrefix = "Couldn't reach the calendar (";

TEST(WinHttpLoopback, StatusesAndBodies) {
    struct Row {
        const char* name;
        std::string reply;
        std::string expected;  // the text, or the sentence
        bool ok;
    };
    const std::string big(kMaxCalendarBytes, 'a');
    const Row rows[] = {
        {"200", answer(200, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", true},
        {"chunked with invalid UTF-8",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nab\xff\r\n2\r\ncd\r\n0\r\n\r\n",
         "ab\xEF\xBF\xBD" "cd", true},
        {"exactly the limit", answer(200, big), big, true},
        {"one byte over the limit", answer(200, big + "a"), "That calendar is too big to read.", false},
        {"410", answer(410, "gone"), "The calendar link no longer exists. Create a fresh one and paste it in.", false},
        {"403", answer(403, ""),
         "The calendar link was refused. Make sure publishing is switched on and use the .ics link.", false},
        {"500",
         answer(500, "oops"),
         "Couldn't reach the calendar (server said 500). Check the link and your internet connection.", false},
        {"a redirect without a Location", answer(301, ""),
         "Couldn't reach the calendar (server said 301). Check the link and your internet connection.", false},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nBEGIN",
         "Couldn't reach the calendar (connection dropped). Check the link and your internet connection.", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackHttp server([&](SOCKET s, const std::string&) { LoopbackHttp::send_all(s, row.reply); });
        auto r = fetch_calendar_text("http://127.0.0.1:" + std::to_string(server.port()) + "/cal.ics", quick());
        ASSERT_EQ(r.ok(), row.ok) << (r.ok() ? r->substr(0, 80) : r.error());
        if (row.ok) {
            EXPECT_TRUE(*r == row.expected);
        } else {
            EXPECT_EQ(r.error(), row.expected);
        }
    }
}

// Redirects followed by hand: where they lead, and a loop and a long chain
// told apart from a bare 3xx.
TEST(WinHttpLoopback, Redirects) {
    const std::string feed = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    struct Row {
        const char* name;
        std::map<std::string, std::string> answers;  // by target; the fetch asks for /start.ics
        std::string expected;
        bool ok;
        size_t asked;
    };
    const Row rows[] = {
        {"relative, then absolute",
         {{"/start.ics", answer(302, "", "Location: feeds/./a.ics?v=1\r\n")},
          {"/feeds/a.ics?v=1", answer(301, "", "Location: http://127.0.0.1:PORT/b.ics\r\n")},
          {"/b.ics", answer(200, feed)}},
         feed, true, 3},
        {"five in a row",
         {{"/start.ics", answer(301, "", "Location: /1\r\n")}, {"/1", answer(302, "", "Location: /2\r\n")},
          {"/2", answer(303, "", "Location: /3\r\n")}, {"/3", answer(307, "", "Location: /4\r\n")},
          {"/4", answer(308, "", "Location: /5\r\n")}, {"/5", answer(200, feed)}},
         feed, true, 6},
        {"six in a row",
         {{"/start.ics", answer(301, "", "Location: /1\r\n")}, {"/1", answer(301, "", "Location: /2\r\n")},
          {"/2", answer(301, "", "Location: /3\r\n")}, {"/3", answer(301, "", "Location: /4\r\n")},
          {"/4", answer(301, "", "Location: /5\r\n")}, {"/5", answer(301, "", "Location: /6\r\n")},
          {"/6", answer(200, feed)}},
         "The calendar link redirects too many times. Try again later, or create a fresh link and paste it in.", false,
         6},
        {"a loop",
         {{"/start.ics", answer(302, "", "Location: /b.ics\r\n")},
          {"/b.ics", answer(302, "", "Location: /start.ics\r\n")}},
         "The calendar link redirects in a loop. Try again later, or create a fresh link and paste it in.", false, 2},
        {"the final answer's own sentence",
         {{"/start.ics", answer(308, "", "Location: /gone.ics\r\n")}, {"/gone.ics", answer(404, "")}},
         "The calendar link no longer exists. Create a fresh one and paste it in.", false, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::map<std::string, std::string> answers;
        size_t asked = 0;
        LoopbackHttp server([&](SOCKET s, const std::string& head) {
            ++asked;
            const std::string target = head.substr(4, head.find(' ', 4) - 4);
            auto found = answers.find(target);
            LoopbackHttp::send_all(s, found == answers.end() ? answer(404, "") : found->second);
        });
        for (auto [target, reply] : row.answers) {
            if (auto at = reply.find("PORT"); at != std::string::npos) reply.replace(at, 4, std::to_string(server.port()));
            answers[target] = reply;
        }
        auto r = fetch_calendar_text("http://127.0.0.1:" + std::to_string(server.port()) + "/start.ics", quick());
        ASSERT_EQ(r.ok(), row.ok) << (r.ok() ? *r : r.error());
        EXPECT_EQ(r.ok() ? *r : r.error(), row.expected);
        EXPECT_EQ(asked, row.asked);
    }
}

TEST(WinHttpLoopback, SendsTheRequestAsSpecifiedAndNoCredentials) {
    LoopbackHttp server([](SOCKET s, const std::string&) { LoopbackHttp::send_all(s, answer(200, "x")); });
    auto r = fetch_calendar_text("http://someone:secret@127.0.0.1:" + std::to_string(server.port()) + "?feed=1", quick());
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string head = server.last_head();
    EXPECT_EQ(head.rfind("GET /?feed=1 HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("User-Agent: Wendo/1.0\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("secret"), std::string::npos);
    EXPECT_EQ(head.find("Authorization"), std::string::npos);
}

// gzip is asked for and undone where WinHTTP can (Windows 8.1 and later);
// where it cannot (Wine), nothing is asked for and the body comes plain.
TEST(WinHttpLoopback, CompressedOnlyWhenAskedForAndAlwaysUndone) {
    // "BEGIN:VCALENDAR\r\n" gzip-compressed.
    const unsigned char gz[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x73, 0x72, 0x75,
                                0xf7, 0xf4, 0xb3, 0x0a, 0x73, 0x76, 0xf4, 0x71, 0xf5, 0x73, 0x71, 0x0c, 0xe2,
                                0xe5, 0x02, 0x00, 0x76, 0xe6, 0x76, 0xd6, 0x11, 0x00, 0x00, 0x00};
    bool asked = false;
    LoopbackHttp server([&](SOCKET s, const std::string& head) {
        asked = head.find("gzip") != std::string::npos;
        if (asked)
            LoopbackHttp::send_all(s, answer(200, std::string(reinterpret_cast<const char*>(gz), sizeof gz),
                                             "Content-Encoding: gzip\r\n"));
        else
            LoopbackHttp::send_all(s, answer(200, "BEGIN:VCALENDAR\r\n"));
    });
    auto r = fetch_calendar_text("http://127.0.0.1:" + std::to_string(server.port()) + "/", quick());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "BEGIN:VCALENDAR\r\n") << (asked ? "gzip was asked for" : "gzip was not asked for");
}

TEST(WinHttpLoopback, SilenceAndRefusalEndAtTheirSteps) {
    {
        // Windows gives up after the receive time-out; Wine waits for the head
        // regardless (WINE.md), so the server also hangs up after 5 s.
        SCOPED_TRACE("no answer to the request");
        LoopbackHttp server([](SOCKET s, const std::string&) { LoopbackHttp::wait_for_close(s, 5000); });
        auto r = fetch_calendar_text("http://127.0.0.1:" + std::to_string(server.port()) + "/", quick());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kWrappedPrefix + "no answer). Check the link and your internet connection.");
    }
    {
        SCOPED_TRACE("the body stalls");
        LoopbackHttp server([](SOCKET s, const std::string&) {
            LoopbackHttp::send_all(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nBEGIN");
            LoopbackHttp::wait_for_close(s);
        });
        auto r = fetch_calendar_text("http://127.0.0.1:" + std::to_string(server.port()) + "/", quick());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kWrappedPrefix + "connection dropped). Check the link and your internet connection.");
    }
    {
        SCOPED_TRACE("nobody listens");
        uint16_t port;
        { LoopbackHttp gone([](SOCKET, const std::string&) {}); port = gone.port(); }
        auto r = fetch_calendar_text("http://127.0.0.1:" + std::to_string(port) + "/", quick());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kWrappedPrefix + "no answer). Check the link and your internet connection.");
    }
}

}  // namespace
}  // namespace wendo
