#include "core/updater.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace wendo {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string base64(const std::string& s) {
    std::string out(sodium_base64_encoded_len(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

TEST(Versions, Comparison) {
    struct Row { const char* a; const char* b; std::optional<int> sign; };
    const Row rows[] = {
        {"0.1.1", "0.1.1", 0}, {"0.2.0", "0.1.1", 1}, {"0.1.10", "0.1.9", 1}, {"1.0.0", "0.99.99", 1},
        {"v0.1.2", "0.1.1", 1}, {"0.1.1-beta.1", "0.1.1", -1}, {"0.1.1+build5", "0.1.1", 0},
        {"0.1", "0.1.1", {}}, {"latest", "0.1.1", {}}, {"0.1.1.1", "0.1.1", {}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        auto c = compare_versions(row.a, row.b);
        ASSERT_EQ(c.has_value(), row.sign.has_value());
        if (c) EXPECT_EQ((*c > 0) - (*c < 0), *row.sign);
    }
}

TEST(Manifest, NeedsUrlAndSignature) {
    const std::string ok = R"({"version":"0.2.0","notes":"Faster","pub_date":"2027-01-05T10:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://u.example/wendo","signature":"c2ln"}}})";
    auto offer = parse_update_manifest(ok, "linux-x86_64");
    ASSERT_TRUE(offer.ok()) << offer.error();
    EXPECT_EQ(offer->version, "0.2.0");
    EXPECT_EQ(offer->body, "Faster");
    EXPECT_EQ(offer->date, "2027-01-05T10:00:00Z");
    EXPECT_EQ(offer->url, "https://u.example/wendo");

    struct Row { const char* name; std::string text; };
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
        if (std::system("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign is not installed";
        char tmpl[] = "/tmp/wendo-minisign-XXXXXX";
        dir_ = mkdtemp(tmpl);
        run("minisign -G -W -p " + (dir_ / "a.pub").string() + " -s " + (dir_ / "a.key").string());
        run("minisign -G -W -p " + (dir_ / "b.pub").string() + " -s " + (dir_ / "b.key").string());
        std::ofstream(dir_ / "update.bin", std::ios::binary) << "new Wendo build \x01\x02";
        run("minisign -S -s " + (dir_ / "a.key").string() + " -m " + (dir_ / "update.bin").string() +
            " -x " + (dir_ / "a.sig").string() + " -t 'file:update.bin'");
        run("minisign -S -s " + (dir_ / "b.key").string() + " -m " + (dir_ / "update.bin").string() +
            " -x " + (dir_ / "b.sig").string());
        run("minisign -S -l -s " + (dir_ / "a.key").string() + " -m " + (dir_ / "update.bin").string() +
            " -x " + (dir_ / "legacy.sig").string());
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    static void run(const std::string& cmd) { ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()), 0) << cmd; }
    std::string b64(const char* name) { return base64(read_file(dir_ / name)); }

    fs::path dir_;
};

TEST_F(Minisign, VerifiesOnlyWhatTheKeySigned) {
    std::string data = read_file(dir_ / "update.bin");
    EXPECT_TRUE(verify_minisign(data, b64("a.sig"), b64("a.pub")).ok());
    EXPECT_TRUE(verify_minisign(data, b64("legacy.sig"), b64("a.pub")).ok());
    EXPECT_FALSE(verify_minisign(data + "x", b64("a.sig"), b64("a.pub")).ok()) << "changed data";
    EXPECT_FALSE(verify_minisign(data, b64("b.sig"), b64("a.pub")).ok()) << "another key";
    EXPECT_FALSE(verify_minisign(data, b64("a.sig"), b64("b.pub")).ok()) << "another key";

    std::string sig = read_file(dir_ / "a.sig");
    auto at = sig.find("file:update.bin");
    ASSERT_NE(at, std::string::npos);
    std::string tampered = sig;
    tampered.replace(at, 15, "file:other.bin!");
    EXPECT_FALSE(verify_minisign(data, base64(tampered), b64("a.pub")).ok()) << "trusted comment changed";
    EXPECT_FALSE(verify_minisign(data, "not base64!", b64("a.pub")).ok());
    EXPECT_FALSE(verify_minisign(data, b64("a.sig"), "bad key").ok());
}

}  // namespace
}  // namespace wendo
