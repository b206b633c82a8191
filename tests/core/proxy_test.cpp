// Calendars and updates through real proxies on loopback (tinyproxy for
// HTTP and CONNECT, microsocks for SOCKS5), in front of a plain and a TLS
// server on loopback whose private authority the tests trust. The proxy is
// found the ways desktops publish it: GNOME's proxy settings (manual, or
// automatic with a PAC file, run by glib-networking's PAC runner on a private
// session bus), read through GIO in this process with GSettings' in-memory
// backend, and the environment (https_proxy) where the desktop says direct.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <sodium.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <vector>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "calendar/calendar_sync.h"
#include "calendar/fetch.h"
#include "calendar/civil.h"
#include "platform/clock.h"
#include "platform/linux/proxy_glib.h"
#include "tests/support/daemons.h"
#include "tests/support/loopback_server.h"
#include "tests/support/release_files.h"
#include "update/release_fetch.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;
using testing_support::SessionBus;
using test::Connection;
using test::LoopbackServer;
using test::base64;
using test::read_file;

std::string ics_stamp(int64_t t) {
    const int64_t days = t / 86400;
    const CivilDate c = civil_of_day(days);
    const int64_t s = t - days * 86400;
    char b[64];
    std::snprintf(b, sizeof b, "%04lld%02d%02dT%02lld%02lld%02lldZ", static_cast<long long>(c.year), c.month, c.day,
                  static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return b;
}

// GNOME's settings held in this process (set before GIO reads any), and a
// GNOME session, in which glib-networking answers from them.
const bool gnome_session = [] {
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    return true;
}();

bool can_connect(uint16_t port) {
    if (port == 0) return false;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

uint16_t free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// A proxy daemon on a free loopback port, stopped with the test; it must
// start and listen, or the test fails.
struct ProxyDaemon {
    uint16_t port = 0;
    testing_support::Child child;

    void start(const std::vector<std::string>& argv, const fs::path& log) {
        ASSERT_TRUE(testing_support::on_path(argv[0])) << argv[0] << " is not installed (tools/apt/proxy.txt)";
        ASSERT_TRUE(child.start(argv, {}, log.string())) << argv[0] << " did not start";
        ASSERT_TRUE(testing_support::eventually([&] { return can_connect(port) || !child.running(); }, 20));
        ASSERT_TRUE(child.running()) << argv[0] << " ended at start: " << read_file(log);
    }
};

// The servers and the proxies; the fixtures below choose how the proxy is found.
class Proxies : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"})
            unsetenv(v);
        ASSERT_GE(sodium_init(), 0);
        char tmpl[] = "/tmp/wendo-proxy-XXXXXX";
        dir_ = mkdtemp(tmpl);
        certs_ = test::make_test_certificates();
        ASSERT_TRUE(certs_.ok) << "the openssl command could not make test certificates";
        server_ = std::make_unique<LoopbackServer>([this](Connection& c) { serve(c); }, &certs_);
        plain_ = std::make_unique<LoopbackServer>([this](Connection& c) { serve(c); });

        // tinyproxy: anyone on loopback may CONNECT to any port.
        tinyproxy_.port = free_port();
        std::ofstream(dir_ / "tinyproxy.conf") << "Port " << tinyproxy_.port << "\nListen 127.0.0.1\nTimeout 30\n"
                                               << "LogFile \"" << (dir_ / "proxy.log").string() << "\"\n"
                                               << "LogLevel Info\nMaxClients 8\nAllow 127.0.0.1\n";
        tinyproxy_.start({"tinyproxy", "-d", "-c", (dir_ / "tinyproxy.conf").string()}, dir_ / "tinyproxy.out");
        if (HasFatalFailure()) return;
        // microsocks connects out from 127.0.0.2, so a server knows who came through it.
        microsocks_.port = free_port();
        microsocks_.start({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(microsocks_.port), "-b", "127.0.0.2"},
                          dir_ / "microsocks.log");
    }

    void TearDown() override {
        tinyproxy_.child.stop();
        microsocks_.child.stop();
        server_.reset();
        plain_.reset();
        if (!certs_.dir.empty()) fs::remove_all(certs_.dir);
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    void serve(Connection& c) {
        const std::string target = c.target();
        std::lock_guard lock(mutex_);
        auto found = files_.find(target);
        if (found == files_.end()) {
            c.send(test::http_answer(404, "not here"));
        } else {
            c.send(test::http_answer(200, found->second, found->second.rfind("function", 0) == 0
                                                             ? "Content-Type: application/x-ns-proxy-autoconfig\r\n"
                                                             : ""));
        }
    }
    void put(const std::string& target, std::string body) {
        std::lock_guard lock(mutex_);
        files_[target] = std::move(body);
    }

    // Whether tinyproxy carried a tunnel to the TLS server.
    bool tunnelled() {
        return read_file(dir_ / "proxy.log").find("CONNECT 127.0.0.1:" + std::to_string(server_->port())) !=
               std::string::npos;
    }
    // Whether the plain server's last request came through tinyproxy, which
    // names itself in a Via header (RFC 9110 section 7.6.3).
    bool forwarded() {
        const auto heads = plain_->requests();
        return !heads.empty() && heads.back().find("\r\nVia: 1.1 ") != std::string::npos &&
               heads.back().find("(tinyproxy/") != std::string::npos;
    }
    // Whether the plain server's last client was microsocks.
    bool socksed() {
        const auto peers = plain_->peers();
        return !peers.empty() && peers.back() == "127.0.0.2";
    }

    static void run(const std::string& cmd) {
        ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()), 0) << cmd;
    }

    fs::path dir_;
    test::TestCertificates certs_;
    std::unique_ptr<LoopbackServer> server_;  // TLS
    std::unique_ptr<LoopbackServer> plain_;
    ProxyDaemon tinyproxy_, microsocks_;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
};

// The proxy in the environment, as a terminal or a desktop without proxy
// settings publishes it: GNOME's settings say direct here, so it decides.
class ThroughProxy : public Proxies {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system("command -v minisign >/dev/null"), 0) << "minisign is not installed (tools/apt)";
        Proxies::SetUp();
        if (HasFatalFailure()) return;
        setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(tinyproxy_.port)).c_str(), 1);
    }
    void TearDown() override {
        unsetenv("https_proxy");
        Proxies::TearDown();
    }
    uint16_t proxy_port() const { return tinyproxy_.port; }
};

TEST_F(ThroughProxy, CalendarSyncs) {
    const int64_t start = (now_seconds() / 60 + 180) * 60;
    put("/SECRET/cal.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:proxied-1\r\nDTSTART:" +
                               ics_stamp(start) + "\r\nSUMMARY:Behind the proxy\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");

    AppState state;
    setenv("XDG_DATA_HOME", (dir_ / "share").c_str(), 1);
    state.data_path = dir_ / "app.wendo.desktop" / "wendo.json";
    fs::create_directories(state.data_path.parent_path());
    state.shell.emit = [](std::string_view, std::string_view, std::string_view) {};

    // The sync that connecting starts knows nothing of the test authority; the
    // one that follows trusts it.
    auto added = add_calendar(state, server_->base() + "/SECRET/cal.ics", std::string("Work"), 10);
    ASSERT_TRUE(added.ok()) << added.error();
    const std::string id = added->calendars[0].id;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (calendar_syncs_running() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(calendar_syncs_running(), 0);

    SyncSettings settings;
    settings.zone = find_zone("Europe/Berlin");
    settings.fetch.timeouts = {5000, 5000, 5000, 10000};
    settings.fetch.test_ca_file = certs_.ca_file;
    sync_calendar(state, id, settings);

    const Data d = snapshot_data(state);
    ASSERT_EQ(d.calendars.size(), 1u);
    EXPECT_FALSE(d.calendars[0].last_error) << *d.calendars[0].last_error;
    EXPECT_TRUE(d.calendars[0].last_sync);
    EXPECT_EQ(d.calendars[0].meetings, 1u);
    EXPECT_TRUE(tunnelled()) << read_file(dir_ / "proxy.log");
}

TEST_F(ThroughProxy, UpdateChecksAndDownloads) {
    run("minisign -G -W -p " + (dir_ / "a.pub").string() + " -s " + (dir_ / "a.key").string());
    const std::string program = "#!/bin/sh\necho the next build\n";
    std::ofstream(dir_ / "wendo", std::ios::binary) << program;
    run(std::string(WENDO_SOURCE_DIR) + "/tools/release.sh -k " + (dir_ / "a.key").string() + " -v 0.2.0 -u " +
        server_->base() + "/releases/wendo -n 'Through the proxy' -d 2027-01-05T10:00:00Z -o " +
        (dir_ / "latest.json").string() + " " + (dir_ / "wendo").string());
    put("/latest.json", read_file(dir_ / "latest.json"));
    put("/releases/wendo", program);

    UpdateConfig config{server_->base() + "/latest.json", base64(read_file(dir_ / "a.pub")), "linux-x86_64", "0.1.0"};
    config.test_ca_file = certs_.ca_file;
    auto offer = check_for_update(config);
    ASSERT_TRUE(offer.ok()) << offer.error();
    ASSERT_TRUE(offer->has_value());
    EXPECT_EQ((*offer)->version, "0.2.0");
    EXPECT_EQ((*offer)->body, "Through the proxy");

    std::string written;
    std::string placed;
    auto installed = install_update(config, **offer, [](std::string) {}, [&]() -> Result<NewProgram> {
        return NewProgram{[&](std::string_view piece) -> Result<void> {
                              written.append(piece);
                              return {};
                          },
                          [&](std::string_view version) -> Result<void> {
                              placed = version;
                              return {};
                          }};
    });
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(written, program);
    EXPECT_EQ(placed, "0.2.0");
    EXPECT_TRUE(tunnelled()) << read_file(dir_ / "proxy.log");
}


// A plain http link through an HTTP proxy is asked for by its whole address
// (RFC 9112 section 3.2.2), or the proxy cannot tell where it goes.
TEST_F(ThroughProxy, PlainHttpCalendar) {
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy_port())).c_str(), 1);
    put("/SECRET/cal.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    auto text = fetch_calendar_text(plain_->base() + "/SECRET/cal.ics");
    unsetenv("http_proxy");
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_TRUE(forwarded()) << plain_->requests().back();
}

// GIO's answers in libcurl's spelling.
TEST(CurlProxyFrom, TakesTheFirstAnswerLibcurlCanUse) {
    struct Row {
        std::vector<std::string> answers;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {{}, std::nullopt},
        {{"direct://"}, std::nullopt},
        {{"direct://", "http://proxy.example:3128"}, std::nullopt},
        {{"http://proxy.example:3128"}, "http://proxy.example:3128"},
        {{"HTTP://proxy.example:3128"}, "http://proxy.example:3128"},
        {{"http://user:pw@proxy.example:3128"}, "http://user:pw@proxy.example:3128"},
        {{"https://proxy.example:443"}, "https://proxy.example:443"},
        // GNOME's and libproxy's "socks" and GIO's socks5 send host names: socks5h.
        {{"socks://proxy.example:1080"}, "socks5h://proxy.example:1080"},
        {{"socks5://proxy.example:1080"}, "socks5h://proxy.example:1080"},
        {{"socks4a://proxy.example:1080"}, "socks4a://proxy.example:1080"},
        {{"socks4://proxy.example:1080"}, "socks4://proxy.example:1080"},
        {{"ftp://proxy.example:21", "http://proxy.example:3128"}, "http://proxy.example:3128"},
        {{"http://", "direct://"}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answers.empty() ? "none" : row.answers.front());
        EXPECT_EQ(curl_proxy_from(row.answers), row.expected);
    }
}

// GNOME's proxy settings, written in this process as the settings panel
// writes them.
class DesktopProxy : public Proxies {
protected:
    // The PAC runner is a service that the session bus starts. One bus for
    // all the tests of the process: GIO keeps its connection to the runner.
    static void SetUpTestSuite() {
        bus_dir_ = testing_support::make_temp_dir("wendo-proxy-bus");
        bus_ = new SessionBus;
        bus_started_ = bus_->start(bus_dir_);
    }
    static void TearDownTestSuite() {
        bus_->stop();
        delete bus_;
        fs::remove_all(bus_dir_);
    }

    void SetUp() override {
        ASSERT_TRUE(gnome_session);
        ASSERT_TRUE(bus_started_) << "dbus-daemon did not start";
        Proxies::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(g_settings_schema_source_lookup(g_settings_schema_source_get_default(), "org.gnome.system.proxy", TRUE),
                  nullptr)
            << "GNOME's proxy schema is not installed (gsettings-desktop-schemas)";
        GProxyResolver* resolver = g_proxy_resolver_get_default();
        ASSERT_STREQ(G_OBJECT_TYPE_NAME(resolver), "GProxyResolverGnome") << "glib-networking is not installed";
    }
    void TearDown() override {
        set_proxy({{"mode", "none"}});
        Proxies::TearDown();
    }

    // Keys of org.gnome.system.proxy and its children ("http/host"); ports as
    // numbers, the rest as strings; the others as they are by default. No
    // address is left out (GNOME's default leaves out loopback, where the
    // servers are).
    void set_proxy(std::map<std::string, std::string> keys) {
        GSettings* root = g_settings_new("org.gnome.system.proxy");
        const char* none[] = {nullptr};
        g_settings_set_strv(root, "ignore-hosts", none);
        for (const char* key : {"autoconfig-url", "http/host", "https/host", "socks/host"}) keys.try_emplace(key, "");
        for (const auto& [key, value] : keys) {
            const size_t slash = key.find('/');
            GSettings* s = slash == std::string::npos
                               ? G_SETTINGS(g_object_ref(root))
                               : g_settings_new(("org.gnome.system.proxy." + key.substr(0, slash)).c_str());
            const std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
            if (name == "port") g_settings_set_int(s, name.c_str(), std::stoi(value));
            else g_settings_set_string(s, name.c_str(), value.c_str());
            g_object_unref(s);
        }
        g_settings_sync();
        g_object_unref(root);
        // The resolver hears of changes on the default main context, which
        // the core's main loop runs.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    std::string tinyproxy() const { return "http://127.0.0.1:" + std::to_string(tinyproxy_.port); }

    static inline fs::path bus_dir_;
    static inline SessionBus* bus_ = nullptr;
    static inline bool bus_started_ = false;
};

// A calendar through each kind of proxy the desktop can name, with the
// resolver's own answer checked too; the PAC file sends anything that shows
// the link's secret path to a proxy that does not exist.
TEST_F(DesktopProxy, CalendarsGoThroughTheDesktopsProxy) {
    const std::string feed = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";
    put("/SECRET/cal.ics", feed);
    const std::string pac = "function FindProxyForURL(url, host) {\n"
                            "  if (url.indexOf('SECRET') >= 0) return 'PROXY 127.0.0.1:1';\n"
                            "  return 'PROXY 127.0.0.1:" + std::to_string(tinyproxy_.port) + "';\n}\n";
    put("/proxy.pac", pac);
    std::ofstream(dir_ / "proxy.pac") << pac;
    const std::string pac_file = "file://" + (dir_ / "proxy.pac").string();
    const std::string socks = std::to_string(microsocks_.port);
    const std::string tiny = std::to_string(tinyproxy_.port);
    enum class Via { tinyproxy, microsocks };
    struct Row {
        const char* name;
        std::map<std::string, std::string> settings;
        bool tls;
        std::string answer;  // desktop_proxy() for the feed's address
        Via via;
    };
    const Row rows[] = {
        {"manual, http", {{"mode", "manual"}, {"http/host", "127.0.0.1"}, {"http/port", tiny}}, false, tinyproxy(),
         Via::tinyproxy},
        {"manual, https", {{"mode", "manual"}, {"https/host", "127.0.0.1"}, {"https/port", tiny}}, true, tinyproxy(),
         Via::tinyproxy},
        {"manual, SOCKS", {{"mode", "manual"}, {"socks/host", "127.0.0.1"}, {"socks/port", socks}}, false,
         "socks5h://127.0.0.1:" + socks, Via::microsocks},
        {"automatic, PAC file served over http",
         {{"mode", "auto"}, {"autoconfig-url", plain_->base() + "/proxy.pac"}}, true, tinyproxy(), Via::tinyproxy},
        {"automatic, PAC file on disk", {{"mode", "auto"}, {"autoconfig-url", pac_file}}, false, tinyproxy(),
         Via::tinyproxy},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        set_proxy(row.settings);
        LoopbackServer& server = row.tls ? *server_ : *plain_;
        const std::string link = server.base() + "/SECRET/cal.ics";
        EXPECT_EQ(desktop_proxy(link, 10000).value_or("direct"), row.answer);

        FetchOptions options;
        options.timeouts = {5000, 5000, 5000, 10000};
        options.test_ca_file = certs_.ca_file;
        const size_t before = server.requests().size();
        auto text = fetch_calendar_text(link, options);
        ASSERT_TRUE(text.ok()) << text.error();
        EXPECT_EQ(*text, feed);
        ASSERT_EQ(server.requests().size(), before + 1);
        if (row.via == Via::microsocks) {
            EXPECT_TRUE(socksed()) << read_file(dir_ / "microsocks.log");
        } else if (row.tls) {
            EXPECT_TRUE(tunnelled()) << read_file(dir_ / "proxy.log");
        } else {
            EXPECT_TRUE(forwarded()) << plain_->requests().back();
        }
        set_proxy({{"mode", "none"}});
    }
}

// A redirect's next address asks the desktop again: here the PAC file sends
// only the second server through the proxy.
TEST_F(DesktopProxy, EachRedirectAsksForItsOwnProxy) {
    put("/cal.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    LoopbackServer moved(test::serve_targets([&](const std::string& t) {
        return t == "/old.ics" ? test::http_redirect(301, plain_->base() + "/cal.ics") : std::string();
    }));
    put("/proxy.pac", "function FindProxyForURL(url, host) {\n"
                      "  return url.indexOf(':" + std::to_string(plain_->port()) + "/') >= 0 ? 'PROXY 127.0.0.1:" +
                          std::to_string(tinyproxy_.port) + "' : 'DIRECT';\n}\n");
    set_proxy({{"mode", "auto"}, {"autoconfig-url", plain_->base() + "/proxy.pac"}});
    auto text = fetch_calendar_text(moved.base() + "/old.ics");
    ASSERT_TRUE(text.ok()) << text.error();
    ASSERT_EQ(moved.requests().size(), 1u);
    EXPECT_EQ(moved.requests().back().find("Via:"), std::string::npos) << "the first server is reached directly";
    EXPECT_TRUE(forwarded()) << "the second server through the proxy: " << plain_->requests().back();
}

// Direct, or no answer in time (a PAC file that never comes), is no proxy
// from the desktop: the environment decides then (ThroughProxy).
TEST_F(DesktopProxy, DirectOrNoAnswerLeavesItToTheEnvironment) {
    EXPECT_EQ(desktop_proxy(server_->base() + "/x.ics", 5000), std::nullopt);
    LoopbackServer stuck([](Connection& c) { c.hold(60000); });
    set_proxy({{"mode", "auto"}, {"autoconfig-url", stuck.base() + "/never.pac"}});
    EXPECT_EQ(desktop_proxy(server_->base() + "/x.ics", 1000), std::nullopt);
}

}  // namespace
}  // namespace wendo
