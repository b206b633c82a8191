// Calendars and updates over https through a real CONNECT proxy (tinyproxy)
// on loopback, found the way desktops publish it (https_proxy), in front of
// a TLS server on loopback whose private authority the tests trust.

#include <gtest/gtest.h>

#include <sodium.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "calendar/calendar_sync.h"
#include "calendar/civil.h"
#include "platform/clock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/release_files.h"
#include "update/release_fetch.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;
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

bool can_connect(uint16_t port) {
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

class ThroughProxy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system("command -v tinyproxy >/dev/null"), 0) << "tinyproxy is not installed (tools/apt)";
        ASSERT_EQ(std::system("command -v minisign >/dev/null"), 0) << "minisign is not installed (tools/apt)";
        ASSERT_GE(sodium_init(), 0);
        char tmpl[] = "/tmp/wendo-proxy-XXXXXX";
        dir_ = mkdtemp(tmpl);
        certs_ = test::make_test_certificates();
        ASSERT_TRUE(certs_.ok) << "the openssl command could not make test certificates";
        server_ = std::make_unique<LoopbackServer>([this](Connection& c) { serve(c); }, &certs_);

        // The proxy: anyone on loopback may CONNECT to any port.
        proxy_port_ = free_port();
        std::ofstream(dir_ / "tinyproxy.conf") << "Port " << proxy_port_ << "\nListen 127.0.0.1\nTimeout 30\n"
                                               << "LogFile \"" << (dir_ / "proxy.log").string() << "\"\n"
                                               << "LogLevel Info\nMaxClients 8\nAllow 127.0.0.1\n";
        std::string conf = (dir_ / "tinyproxy.conf").string();
        std::string name = "tinyproxy", foreground = "-d", option = "-c";
        char* argv[] = {name.data(), foreground.data(), option.data(), conf.data(), nullptr};
        ASSERT_EQ(posix_spawnp(&proxy_pid_, "tinyproxy", nullptr, nullptr, argv, environ), 0) << "tinyproxy did not start";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!can_connect(proxy_port_) && std::chrono::steady_clock::now() < until) {
            int status = 0;
            ASSERT_EQ(waitpid(proxy_pid_, &status, WNOHANG), 0) << "tinyproxy ended at start: " << read_file(dir_ / "proxy.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(can_connect(proxy_port_)) << "tinyproxy does not listen";

        for (const char* v : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) unsetenv(v);
        setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy_port_)).c_str(), 1);
    }

    void TearDown() override {
        unsetenv("https_proxy");
        if (proxy_pid_ > 0) {
            kill(proxy_pid_, SIGTERM);
            waitpid(proxy_pid_, nullptr, 0);
        }
        server_.reset();
        if (!certs_.dir.empty()) fs::remove_all(certs_.dir);
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    void serve(Connection& c) {
        const std::string target = c.request.substr(4, c.request.find(' ', 4) - 4);
        std::lock_guard lock(mutex_);
        auto found = files_.find(target);
        if (found == files_.end()) {
            c.send(test::http_answer(404, "not here"));
        } else {
            c.send(test::http_answer(200, found->second));
        }
    }
    void put(const std::string& target, std::string body) {
        std::lock_guard lock(mutex_);
        files_[target] = std::move(body);
    }

    // Whether the proxy carried a tunnel to the TLS server.
    bool tunnelled() {
        return read_file(dir_ / "proxy.log").find("CONNECT 127.0.0.1:" + std::to_string(server_->port())) !=
               std::string::npos;
    }

    static void run(const std::string& cmd) {
        ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()), 0) << cmd;
    }

    fs::path dir_;
    test::TestCertificates certs_;
    std::unique_ptr<LoopbackServer> server_;
    uint16_t proxy_port_ = 0;
    pid_t proxy_pid_ = -1;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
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

}  // namespace
}  // namespace wendo
