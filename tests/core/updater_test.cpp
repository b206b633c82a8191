/*
 * Checks how versions are ordered, how an update manifest is parsed, how minisign signatures are
 * verified, and how a release is accepted or refused. The first two tests run on literal tables.
 * The others share a fixture that calls the minisign tool in a temporary directory to make two key
 * pairs, a small payload and signatures over it, then pass those files on as base64 text. The last
 * test signs the same payload again under various trusted comments and takes each offer through
 * ReleaseCheck: begin decides on signature, version and platform, update takes the bytes in
 * pieces, and finish gives the verdict on them.
 */
#include "update/release.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/release_files.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

using test::base64;
using test::read_file;

TEST(Versions, Comparison) {
    // An empty sign means the pair cannot be compared, which differs from 0, where the two rank
    // equal.
    struct Row { const char* a; const char* b; std::optional<int> sign; };
    // "0.1.10" against "0.1.9" expects 1, where comparing as text would put '1' before '9' and
    // give -1. Size limits differ by position: 18446744073709551616 is 2^64 and is refused as a
    // major number, while pre-release numbers beyond 64 bits must still be ordered by value.
    const Row rows[] = {
        {"0.1.1", "0.1.1", 0}, {"0.2.0", "0.1.1", 1}, {"0.1.10", "0.1.9", 1}, {"1.0.0", "0.99.99", 1},
        {"v0.1.2", "0.1.1", 1}, {"0.1.1-beta.1", "0.1.1", -1}, {"0.1.1+build5", "0.1.1", 0},
        {"0.1", "0.1.1", {}}, {"latest", "0.1.1", {}}, {"0.1.1.1", "0.1.1", {}},
        // Pre-release identifiers: numbers by value, below words; more fields above a prefix (semver.org, item 11).
        {"1.0.0-rc.10", "1.0.0-rc.9", 1}, {"1.0.0-rc.2", "1.0.0-rc.10", -1}, {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0-beta.11", "1.0.0-rc.1", -1}, {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0-RC.1", "1.0.0-rc.1", -1}, {"1.0.0-x-y.1", "1.0.0-x.1", 1}, {"1.0.0-rc.1+a", "1.0.0-rc.1+b", 0},
        {"1.0.0-99999999999999999999999", "1.0.0-99999999999999999999998", 1},
        {"18446744073709551616.0.0", "1.0.0", {}},
        // Not versions: leading zeros, empty identifiers, stray characters.
        {"01.0.0", "1.0.0", {}}, {"1.0.0-01", "1.0.0", {}}, {"1.0.0-", "1.0.0", {}}, {"1.0.0-a..b", "1.0.0", {}},
        {"1.0.0+", "1.0.0", {}}, {"1.0.0-rc_1", "1.0.0", {}}, {"1.0.0 ", "1.0.0", {}}, {"+1.0.0", "1.0.0", {}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        auto c = compare_versions(row.a, row.b);
        // Stops the test on a mismatch, so that the dereference of row.sign below is reached only
        // when both sides hold a value.
        ASSERT_EQ(c.has_value(), row.sign.has_value());
        if (c) {
            // Reduces the result to -1, 0 or 1, since only its sign matters: 7 gives 1 - 0 = 1,
            // and -3 gives 0 - 1 = -1.
            EXPECT_EQ((*c > 0) - (*c < 0), *row.sign);
        }
    }
}

TEST(Manifest, NeedsUrlAndSignature) {
    // The signature here is just four characters, so parsing has to accept an entry without
    // verifying it; that is left to the signature checks.
    const std::string ok = R"({"version":"0.2.0","notes":"Faster","pub_date":"2027-01-05T10:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://u.example/wendo","signature":"c2ln"}}})";
    auto offer = parse_update_manifest(ok, "linux-x86_64");
    ASSERT_TRUE(offer.ok()) << offer.error();
    EXPECT_EQ(offer->version, "0.2.0");
    EXPECT_EQ(offer->body, "Faster");
    EXPECT_EQ(offer->date, "2027-01-05T10:00:00Z");
    EXPECT_EQ(offer->url, "https://u.example/wendo");

    struct Row { const char* name; std::string text; };
    // The "other platform only" entry has both a url and a signature, so it fails solely because
    // the lookup goes by the platform asked for.
    const Row bad[] = {
        {"no url", R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"c2ln"}}})"},
        {"no signature", R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://u"}}})"},
        {"other platform only", R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"},
        {"no version", R"({"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})"},
        {"not json", "<html>"},
    };
    for (auto& row : bad) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(parse_update_manifest(row.text, "linux-x86_64").ok());
    }
}

// Keys and signatures made by the minisign tool itself.
class Minisign : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here ends SetUp and gtest skips the test body, but TearDown still runs.
        // dir_ is then still empty, which is why TearDown checks it before removing anything.
        ASSERT_EQ(std::system("command -v minisign >/dev/null"), 0) << "minisign is not installed";
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/wendo-minisign-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // -W makes a key without a password; run() takes stdin from /dev/null, so a prompt could
        // not be answered.
        run("minisign -G -W -p " + (dir_ / "a.pub").string() + " -s " + (dir_ / "a.key").string());
        run("minisign -G -W -p " + (dir_ / "b.pub").string() + " -s " + (dir_ / "b.key").string());
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before minisign reads it.
        std::ofstream(dir_ / "update.bin", std::ios::binary) << "new Wendo build \x01\x02";
        run("minisign -S -s " + (dir_ / "a.key").string() + " -m " + (dir_ / "update.bin").string() +
            " -x " + (dir_ / "a.sig").string() + " -t 'file:update.bin'");
        run("minisign -S -s " + (dir_ / "b.key").string() + " -m " + (dir_ / "update.bin").string() +
            " -x " + (dir_ / "b.sig").string());
        // -l asks for the legacy format, which signs the file's bytes directly instead of their
        // hash.
        run("minisign -S -l -s " + (dir_ / "a.key").string() + " -m " + (dir_ / "update.bin").string() +
            " -x " + (dir_ / "legacy.sig").string());
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // ASSERT_EQ returns from this helper alone, so the caller goes on to its next command with the
    // failure recorded.
    static void run(const std::string& cmd) { ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()), 0) << cmd; }
    // Encodes the whole file, comment lines included, which is the form in which keys and
    // signatures are passed to the functions under test.
    std::string b64(const char* name) { return base64(read_file(dir_ / name)); }

    fs::path dir_;
};

TEST_F(Minisign, VerifiesOnlyWhatTheKeySigned) {
    std::string data = read_file(dir_ / "update.bin");
    EXPECT_TRUE(verify_minisign(data, b64("a.sig"), b64("a.pub")).ok());
    // Plain verification takes the legacy format, unlike ReleaseCheck, which refuses it in the
    // test below.
    EXPECT_TRUE(verify_minisign(data, b64("legacy.sig"), b64("a.pub")).ok());
    EXPECT_FALSE(verify_minisign(data + "x", b64("a.sig"), b64("a.pub")).ok()) << "changed data";
    EXPECT_FALSE(verify_minisign(data, b64("b.sig"), b64("a.pub")).ok()) << "another key";
    EXPECT_FALSE(verify_minisign(data, b64("a.sig"), b64("b.pub")).ok()) << "another key";

    std::string sig = read_file(dir_ / "a.sig");
    auto at = sig.find("file:update.bin");
    ASSERT_NE(at, std::string::npos);
    std::string tampered = sig;
    // Both texts are 15 characters long, so nothing but the comment's wording changes and the
    // signature lines stay as they were.
    tampered.replace(at, 15, "file:other.bin!");
    EXPECT_FALSE(verify_minisign(data, base64(tampered), b64("a.pub")).ok()) << "trusted comment changed";
    EXPECT_FALSE(verify_minisign(data, "not base64!", b64("a.pub")).ok());
    EXPECT_FALSE(verify_minisign(data, b64("a.sig"), "bad key").ok());

    auto comment = verify_minisign(data, b64("a.sig"), b64("a.pub"));
    ASSERT_TRUE(comment.ok());
    EXPECT_EQ(*comment, "file:update.bin");
}

// A release is bound to its version and platform by the trusted comment; the
// manifest around it is not signed, so it may claim anything.
TEST_F(Minisign, ReleaseCheckBindsVersionAndPlatform) {
    std::string data = read_file(dir_ / "update.bin");
    // Signs the same update.bin every time, so the results differ only in key, trusted comment and
    // format. The comment goes to the shell in single quotes and therefore must not contain one.
    auto sign = [&](const std::string& name, const std::string& key, const std::string& comment, const char* extra = "") {
        run(std::string("minisign -S ") + extra + " -s " + (dir_ / key).string() + " -m " +
            (dir_ / "update.bin").string() + " -x " + (dir_ / name).string() + " -t '" + comment + "'");
        return b64(name.c_str());
    };
    const std::string good = sign("020.sig", "a.key", "wendo 0.2.0 linux-x86_64");
    const std::string rc10 = sign("rc10.sig", "a.key", "wendo 1.0.0-rc.10 linux-x86_64");
    const std::string other_platform = sign("win.sig", "a.key", "wendo 0.2.0 windows-x86_64");
    const std::string longer = sign("long.sig", "a.key", "wendo 0.2.0 linux-x86_64 beta");
    const std::string with_notes = sign("notes.sig", "a.key", release_comment("0.2.0", "linux-x86_64", "Faster"));
    // "abc" is 3 hex digits, where a SHA-256 digest has 64.
    const std::string bad_digest = sign("digest.sig", "a.key", "wendo 0.2.0 linux-x86_64 notes-sha256=abc");
    const std::string old = sign("010.sig", "a.key", "wendo 0.1.0 linux-x86_64");
    const std::string other_key = sign("b020.sig", "b.key", "wendo 0.2.0 linux-x86_64");
    const std::string legacy = sign("l020.sig", "a.key", "wendo 0.2.0 linux-x86_64", "-l");

    struct Row {
        const char* name;
        std::string offered;  // the version the manifest claims
        std::string signature;
        std::string running;
        const char* refusal;  // nullptr: accepted
    };
    // The offered version must match the signed comment as text: "v0.2.0" is refused against
    // "0.2.0", although compare_versions accepts a leading v. The running version matters as well:
    // the signature for 0.1.0 gives kNotNewerRefused when offered honestly to 0.1.1, but
    // kOtherReleaseRefused when offered as 9.9.9.
    const Row rows[] = {
        {"the release it names", "0.2.0", good, "0.1.1", nullptr},
        {"pre-release numbers by value", "1.0.0-rc.10", rc10, "1.0.0-rc.9", nullptr},
        {"an older signed release offered as newer", "9.9.9", old, "0.1.1", kOtherReleaseRefused},
        {"another version's signature", "0.2.1", good, "0.1.1", kOtherReleaseRefused},
        {"the same version spelled otherwise", "v0.2.0", good, "0.1.1", kOtherReleaseRefused},
        {"another platform", "0.2.0", other_platform, "0.1.1", kOtherReleaseRefused},
        {"with its notes' digest", "0.2.0", with_notes, "0.1.1", nullptr},
        {"more after the platform", "0.2.0", longer, "0.1.1", kOtherReleaseRefused},
        {"a digest that is not one", "0.2.0", bad_digest, "0.1.1", kOtherReleaseRefused},
        {"the running version", "0.2.0", good, "0.2.0", kNotNewerRefused},
        {"older than the running one", "0.1.0", old, "0.1.1", kNotNewerRefused},
        {"a release below its pre-release", "1.0.0-rc.10", rc10, "1.0.0", kNotNewerRefused},
        {"another key", "0.2.0", other_key, "0.1.1", kSignatureRefused},
        {"legacy form, which cannot be streamed", "0.2.0", legacy, "0.1.1", kSignatureRefused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateOffer offer{row.offered, "", "", "https://u.example/wendo", row.signature};
        // The refusals in the table are expected from begin itself, before a byte of the payload
        // has been given.
        auto check = ReleaseCheck::begin(offer, b64("a.pub"), "linux-x86_64", row.running);
        if (row.refusal) {
            ASSERT_FALSE(check.ok());
            EXPECT_EQ(check.error(), row.refusal);
            continue;
        }
        ASSERT_TRUE(check.ok()) << check.error();
        // The payload is 18 bytes, so it arrives as 5, 5, 5 and 3; substr shortens the last piece.
        for (size_t at = 0; at < data.size(); at += 5) check->update(std::string_view(data).substr(at, 5));
        EXPECT_TRUE(check->finish().ok());

        // A fresh check for the same offer, given 17 of the 18 bytes. begin still succeeds, and
        // the missing byte shows only at finish.
        auto changed = ReleaseCheck::begin(offer, b64("a.pub"), "linux-x86_64", row.running);
        ASSERT_TRUE(changed.ok());
        changed->update(data.substr(0, data.size() - 1));
        auto finished = changed->finish();
        ASSERT_FALSE(finished.ok()) << "a cut download";
        EXPECT_EQ(finished.error(), kSignatureRefused);
    }

    // The comment is covered by the global signature: rewriting it is refused.
    std::string sig = read_file(dir_ / "010.sig");
    auto at = sig.find("wendo 0.1.0");
    ASSERT_NE(at, std::string::npos);
    sig.replace(at, 11, "wendo 9.9.9");
    // The offer and the rewritten comment now agree on 9.9.9, which is also newer than 0.1.1, so
    // the version rules have nothing to object to and the refusal must come from the signature.
    UpdateOffer forged{"9.9.9", "", "", "https://u.example/wendo", base64(sig)};
    auto check = ReleaseCheck::begin(forged, b64("a.pub"), "linux-x86_64", "0.1.1");
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error(), kSignatureRefused);
}

}  // namespace
}  // namespace wendo
