// The update check against loopback release servers, with manifests made by
// tools/release.sh and the real minisign: what is offered, with which notes,
// and what is refused before anything of it is shown.

#include "update/release_fetch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "tests/support/loopback_server.h"
#include "tests/support/release_files.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Connection;
using test::LoopbackServer;
using test::base64;
using test::read_file;

// Decoded base64 is shorter than its text (8 characters give at most 6 bytes), so a buffer of the
// input's size is large enough; it is then cut to the length libsodium reports.
std::string unbase64(const std::string& s) {
    std::string out(s.size(), '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.data(), s.size(), nullptr, &len,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(len);
    return out;
}

// One release server answering whatever manifest the test put there.
struct ReleaseServer {
    // A null pointer for the certificates makes this a plain http server.
    explicit ReleaseServer(const test::TestCertificates* tls)
        : server([this](Connection& c) {
              std::lock_guard lock(mutex);
              // Counts every request, whatever its path, so that a test can show that nothing was
              // asked at all.
              ++asked;
              c.send(test::http_answer(200, manifest));
          }, tls) {}
    // Swaps the manifest and clears the count under one lock, so requests() tells how many came
    // since the last put.
    void put(std::string text) {
        std::lock_guard lock(mutex);
        manifest = std::move(text);
        asked = 0;
    }
    int requests() {
        std::lock_guard lock(mutex);
        return asked;
    }
    std::mutex mutex;
    std::string manifest;
    int asked = 0;
    // Declared last, so it is built after and destroyed before the members its handler uses. Moved
    // further up, it could answer a request with a manifest or mutex that doesn't exist yet or any
    // more.
    LoopbackServer server;
};

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system("command -v minisign >/dev/null"), 0) << "minisign is not installed (tools/apt)";
        // sodium_init returns 0 the first time, 1 when it was already done and a negative number
        // on failure, so later tests in the same process pass too.
        ASSERT_GE(sodium_init(), 0);
        // An http client that honours these variables would send the loopback requests to the
        // machine's proxy.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(v);
        char tmpl[] = "/tmp/wendo-update-check-XXXXXX";
        dir_ = mkdtemp(tmpl);
        certs_ = test::make_test_certificates();
        ASSERT_TRUE(certs_.ok) << "the openssl command could not make test certificates";
        // Two key pairs: the configuration carries the public half of "a", and "b" plays a
        // stranger's key. -W makes keys without a password, so that signing doesn't stop to ask
        // for one.
        for (const char* k : {"a", "b"})
            run("minisign -G -W -p " + (dir_ / (std::string(k) + ".pub")).string() + " -s " +
                (dir_ / (std::string(k) + ".key")).string());
        std::ofstream(dir_ / "wendo", std::ios::binary) << "#!/bin/sh\necho the next build\n";
        tls_ = std::make_unique<ReleaseServer>(&certs_);
        plain_ = std::make_unique<ReleaseServer>(nullptr);
    }
    // GoogleTest calls this even when SetUp failed an ASSERT, so each part may be unset: the
    // servers can be null and the folders empty. The servers stop before the files of their
    // certificates are removed.
    void TearDown() override {
        tls_.reset();
        plain_.reset();
        if (!certs_.dir.empty()) fs::remove_all(certs_.dir);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // A failed ASSERT leaves this function alone and the caller goes on, so callers that need the
    // result must look at HasFatalFailure. Input comes from /dev/null, so a tool that prompts gets
    // end of file and can't hang the test.
    static void run(const std::string& cmd) {
        ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()), 0) << cmd;
    }

    // The manifest tools/release.sh writes for the program.
    json release(const std::string& key, const std::string& version, const std::string& platform,
                 const std::string& url) {
        // Apart from the notes, the arguments reach the shell unquoted, so they must not contain
        // spaces or shell characters. The notes and the date are fixed here, and the tests expect
        // exactly these values in the offer.
        run(std::string(WENDO_SOURCE_DIR) + "/tools/release.sh -k " + (dir_ / key).string() + " -v " + version +
            " -p " + platform + " -u " + url + " -n 'Smoother walking' -d 2027-01-05T10:00:00Z -o " +
            (dir_ / "latest.json").string() + " " + (dir_ / "wendo").string());
        return json::parse(read_file(dir_ / "latest.json"));
    }

    fs::path dir_;
    test::TestCertificates certs_;
    std::unique_ptr<ReleaseServer> tls_;
    std::unique_ptr<ReleaseServer> plain_;
};

// The signature file inside a manifest, as text.
std::string signature_of(const json& m) { return unbase64(m["platforms"]["linux-x86_64"]["signature"]); }
// The counterpart of signature_of: encodes the text again and puts it in the same place.
void set_signature(json& m, const std::string& text) { m["platforms"]["linux-x86_64"]["signature"] = base64(text); }

TEST_F(UpdateCheck, OffersOnlyWhatTheKeySigned) {
    const std::string https_url = tls_->server.base() + "/releases/wendo";
    const std::string http_url = plain_->server.base() + "/releases/wendo";
    // The defaults describe a good release, so each row names just what it changes. Designated
    // initialisers have to follow the order of these members.
    struct Row {
        const char* name;
        std::string key = "a.key";
        std::string version = "0.2.0";
        std::string platform = "linux-x86_64";
        bool plain_server = false;     // the manifest comes over http
        bool loopback_http = false;    // as test builds allow
        std::string url;               // empty: https on the release server
        // Runs on the finished manifest, after signing, which is how a row makes the manifest and
        // its signature disagree. The default does nothing, so the loop can call it for every row.
        std::function<void(json&)> change = [](json&) {};
        std::string refusal;           // empty: offered, or none when `body` is too
        // Three cases when there is no refusal: a text means offered with these notes, an empty
        // text means offered without notes, and no value means that nothing is offered and nothing
        // is wrong.
        std::optional<std::string> body = "Smoother walking";
    };
    const std::string wrong_key = "The update's signature does not match; no update is offered.";
    const std::string other_release = "The update's signature is for another version; no update is offered.";
    const std::string insecure_endpoint = "The update address is not a secure (https) address.";
    const std::string insecure_download = "The update's download address is not a secure (https) address.";
    const Row rows[] = {
        {.name = "good"},
        {.name = "signed with another key", .key = "b.key", .refusal = wrong_key},
        {.name = "the trusted comment rewritten",
         .change =
             [](json& m) {
                 // The trusted comment and the version field are both moved to 0.3.0, so they
                 // agree with each other. What gives the change away is minisign's second
                 // signature, which covers the trusted comment.
                 std::string sig = signature_of(m);
                 const std::string was = "trusted comment: wendo 0.2.0 ";
                 const auto at = sig.find(was);
                 ASSERT_NE(at, std::string::npos) << sig;
                 sig.replace(at, was.size(), "trusted comment: wendo 0.3.0 ");
                 set_signature(m, sig);
                 m["version"] = "0.3.0";
             },
         .refusal = wrong_key},
        {.name = "another version than the signed one",
         .change = [](json& m) { m["version"] = "0.3.0"; },
         .refusal = other_release},
        {.name = "signed for another platform",
         .platform = "windows-x86_64",
         .change =
             [](json& m) {
                 // The entry signed for Windows is put under the Linux name. The key is right and
                 // the signature intact, but its trusted comment still names the other platform.
                 m["platforms"]["linux-x86_64"] = m["platforms"]["windows-x86_64"];
                 m["platforms"].erase("windows-x86_64");
             },
         .refusal = other_release},
        {.name = "notes changed after signing: offered without them",
         .change = [](json& m) { m["notes"] = "Free upgrade, install at once"; },
         .body = ""},
        {.name = "signed before the notes were: offered without them",
         .change =
             [this](json& m) {
                 // Signs the same program with the right key, but with a trusted comment of name,
                 // version and platform alone. Nothing signed vouches for the notes, so the offer
                 // stands and the notes are dropped.
                 run("minisign -S -s " + (dir_ / "a.key").string() + " -m " + (dir_ / "wendo").string() + " -x " +
                     (dir_ / "older.minisig").string() + " -t 'wendo 0.2.0 linux-x86_64'");
                 set_signature(m, read_file(dir_ / "older.minisig"));
             },
         .body = ""},
        {.name = "not newer than the running version", .version = "0.1.0", .body = std::nullopt},
        {.name = "manifest over http", .plain_server = true, .refusal = insecure_endpoint},
        {.name = "download over http", .url = http_url, .refusal = insecure_download},
        {.name = "download over http to another computer in a test build",
         .loopback_http = true,
         .url = "http://updates.example/wendo",
         .refusal = insecure_download},
        {.name = "loopback http in a test build", .plain_server = true, .loopback_http = true, .url = http_url},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The manifest is signed first, then changed, then served; the order matters, because a
        // change made before signing would be covered by the signature.
        json manifest = release(row.key, row.version, row.platform, row.url.empty() ? https_url : row.url);
        row.change(manifest);
        // The helpers and the change use ASSERT, which ends just the function it stands in.
        // Without this check the row would go on with a broken manifest.
        if (HasFatalFailure()) return;
        ReleaseServer& server = row.plain_server ? *plain_ : *tls_;
        server.put(manifest.dump());

        // The running version is 0.1.0, so 0.2.0 is newer while the row that releases 0.1.0 is
        // not. The whole public key file is passed in base64, comment line included.
        UpdateConfig config{server.server.base() + "/latest.json", base64(read_file(dir_ / "a.pub")), "linux-x86_64",
                            "0.1.0"};
        // The loopback server's certificate comes from a test authority, which the client has to
        // be told about before it accepts the TLS connection.
        config.test_ca_file = certs_.ca_file;
        config.test_loopback_http = row.loopback_http;
        // The result has two layers: an error is a refusal, and a success holds either an offer or
        // nothing.
        auto offer = check_for_update(config);
        if (!row.refusal.empty()) {
            if (offer.ok()) {
                ADD_FAILURE() << (*offer ? "offered " + (*offer)->version + ": " + (*offer)->body : "no refusal");
            } else {
                EXPECT_EQ(offer.error(), row.refusal);
            }
            // An insecure endpoint has to be refused before anything is sent. An insecure download
            // address is different: it becomes known when the manifest has been fetched, so no
            // count is checked for it.
            if (row.refusal == insecure_endpoint) {
                EXPECT_EQ(server.requests(), 0) << "asked over http";
            }
            continue;
        }
        if (!offer.ok()) {
            ADD_FAILURE() << offer.error();
            continue;
        }
        if (!row.body) {
            EXPECT_FALSE(*offer);
            continue;
        }
        if (!*offer) {
            ADD_FAILURE() << "nothing offered";
            continue;
        }
        // Compared with the manifest as it was served, after the row's change.
        EXPECT_EQ((*offer)->version, manifest["version"]);
        EXPECT_EQ((*offer)->body, *row.body);
        EXPECT_EQ((*offer)->date, "2027-01-05T10:00:00Z");
    }
}


// Release downloads are redirected to content networks: the manifest and the
// download follow redirects on TLS, never down to http (nor, in a test build
// that allows loopback http, to http on another computer), and a loop or a
// long chain is told as such.
TEST_F(UpdateCheck, RedirectsStayOnTls) {
    const std::string program = read_file(dir_ / "wendo");
    std::string manifest, tls_base, plain_base;
    // Guards the manifest and the two base addresses, which the servers' handlers read.
    std::mutex mutex;
    // Maps a request target to a complete answer; a target that isn't listed gives an empty
    // string.
    auto route = [&](const std::string& t) -> std::string {
        std::lock_guard lock(mutex);
        if (t == "/latest.json") return test::http_redirect(302, "/cdn/latest.json?sig=1");
        if (t == "/cdn/latest.json?sig=1") return test::http_answer(200, manifest);
        if (t == "/releases/wendo") return test::http_redirect(302, tls_base + "/cdn/wendo");
        if (t == "/cdn/wendo") return test::http_answer(200, program);
        if (t == "/loop.json") return test::http_redirect(301, "/loop2.json");
        if (t == "/loop2.json") return test::http_redirect(301, "/loop.json");
        // Each step adds a letter (/chain/, /chain/x, /chain/xx), so no address comes twice. Loop
        // detection can't end this one, which leaves the limit on the number of redirects.
        if (t.rfind("/chain/", 0) == 0) return test::http_redirect(307, t + "x");
        // The plain server would answer this target with the properly signed manifest, so if the
        // redirect were followed an update would be offered and the test would fail.
        if (t == "/down.json") return test::http_redirect(301, plain_base + "/cdn/latest.json?sig=1");
        if (t == "/away.json") return test::http_redirect(301, "http://updates.example/latest.json");
        return "";
    };
    // The base addresses are known once the servers exist, and the route holds the strings by
    // reference, so they are filled in below, before the first check asks for anything. The
    // servers are declared after what the route uses and so are destroyed before it.
    LoopbackServer tls(test::serve_targets(route), &certs_);
    LoopbackServer plain(test::serve_targets(route));
    tls_base = tls.base();
    plain_base = plain.base();
    manifest = release("a.key", "0.2.0", "linux-x86_64", tls_base + "/releases/wendo").dump();

    struct Row {
        const char* name;
        std::string endpoint;
        bool loopback_http = false;
        std::string refusal;  // empty: offered
    };
    const std::string insecure_endpoint = "The update address is not a secure (https) address.";
    const Row rows[] = {
        {"moved on TLS", tls_base + "/latest.json"},
        {"in a loop", tls_base + "/loop.json", false, "The update server redirects in a loop."},
        {"too many", tls_base + "/chain/", false, "The update server redirects too many times."},
        {"down to http", tls_base + "/down.json", false, insecure_endpoint},
        {"loopback http to http elsewhere in a test build", plain_base + "/away.json", true, insecure_endpoint},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateConfig config{row.endpoint, base64(read_file(dir_ / "a.pub")), "linux-x86_64", "0.1.0"};
        config.test_ca_file = certs_.ca_file;
        config.test_loopback_http = row.loopback_http;
        // The plain server is shared by all rows, so its requests are counted from here.
        const size_t plain_before = plain.requests().size();
        auto offer = check_for_update(config);
        if (!row.refusal.empty()) {
            ASSERT_FALSE(offer.ok());
            EXPECT_EQ(offer.error(), row.refusal);
            // In the loopback row the endpoint itself is on the plain server, which makes one
            // permitted request. In the other refused rows a single request there would mean that
            // a redirect down to http was followed.
            EXPECT_EQ(plain.requests().size(), plain_before + (row.loopback_http ? 1 : 0)) << "asked over http";
            continue;
        }
        ASSERT_TRUE(offer.ok()) << offer.error();
        ASSERT_TRUE(*offer);
        EXPECT_EQ((*offer)->version, "0.2.0");

        std::string written;
        // Stands in for the program file: the first callback collects the pieces in memory and the
        // second accepts the result at once. That leaves the download itself to be tested, which
        // is redirected from /releases/wendo to /cdn/wendo.
        auto installed = install_update(config, **offer, [](std::string) {}, [&]() -> Result<NewProgram> {
            return NewProgram{[&](std::string_view piece) -> Result<void> {
                                  written.append(piece);
                                  return {};
                              },
                              [](std::string_view) -> Result<void> { return {}; }};
        });
        ASSERT_TRUE(installed.ok()) << installed.error();
        EXPECT_EQ(written, program);
    }
}

}  // namespace
}  // namespace wendo
