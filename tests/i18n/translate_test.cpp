// The portable half of the translation port: markers filled after the
// translation, and compiled catalogues read for the pages.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/translate.h"

namespace wendo {
namespace {

// The title is "Stretch" in each row and only the reason varies. The row whose reason is "{title}"
// pins a single pass over the text: replacing {reason} first and {title} afterwards would give
// "Stretch: Stretch" instead of "{title}: Stretch".
TEST(Fill, ReplacesNamedMarkersOnce) {
    struct Row {
        const char* name;
        std::string_view text;
        std::string_view reason;
        std::string expected;
    } rows[] = {
        {"one marker", "Waiting: you're away, {title}", "", "Waiting: you're away, Stretch"},
        {"order of the language", "{title} — {reason}", "disk full", "Stretch — disk full"},
        {"twice", "{title}/{title}", "", "Stretch/Stretch"},
        {"unknown marker stays", "{title} {other}", "", "Stretch {other}"},
        {"a value holding a marker is not filled again", "{reason}: {title}", "{title}", "{title}: Stretch"},
        {"unclosed brace", "{title", "", "{title"},
        {"no markers", "Quit Wendo", "", "Quit Wendo"},
        {"empty", "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fill(row.text, {{"title", "Stretch"}, {"reason", row.reason}}), row.expected);
    }
}

// Gives an empty string when the file can't be opened, so each caller asserts on the size before
// it uses the bytes.
std::string read_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReadCatalogue, ReadsTheCompiledGermanCatalogue) {
    std::string bytes = read_bytes(WENDO_TEST_DE_MO);
    ASSERT_FALSE(bytes.empty()) << WENDO_TEST_DE_MO;
    auto catalogue = read_catalogue(bytes);
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue_header(*catalogue, "Language"), "de");
    EXPECT_EQ(catalogue_header(*catalogue, "Plural-Forms"), "nplurals=2; plural=(n != 1);");
    // A header field that isn't there reads as empty text, not as an error.
    EXPECT_EQ(catalogue_header(*catalogue, "X-Nothing"), "");
    // Both pointers reach into *catalogue, which has to stay alive and unchanged until the last
    // check below.
    const CatalogueMessage* quit = nullptr;
    const CatalogueMessage* minutes = nullptr;
    for (const auto& m : *catalogue) {
        if (m.id == "Quit Wendo") quit = &m;
        if (m.id == "{n} minute") minutes = &m;
    }
    ASSERT_TRUE(quit && minutes);
    EXPECT_EQ(quit->forms, std::vector<std::string>{"Wendo beenden"});
    // An empty plural_id marks a message without a plural. One with a plural carries a form for
    // each of the header's nplurals, here two.
    EXPECT_EQ(quit->plural_id, "");
    EXPECT_EQ(minutes->plural_id, "{n} minutes");
    EXPECT_EQ(minutes->forms, (std::vector<std::string>{"{n} Minute", "{n} Minuten"}));
}

TEST(ReadCatalogue, RefusesWhatIsNotOne) {
    std::string good = read_bytes(WENDO_TEST_DE_MO);
    // Keeps the edits at bytes 0, 12 and 15 in range, and stops a missing file from passing as a
    // refused one.
    ASSERT_GT(good.size(), 64u);
    std::string wrong_magic = good;
    wrong_magic[0] ^= 1;
    std::string far_offset = good;
    // Both end bytes of the 32-bit offset are set, so it is at least 0x7f000000, about 2.1
    // billion, in either byte order.
    far_offset[12] = '\x7f';  // the table of ids beyond the end
    far_offset[15] = '\x7f';
    struct Row {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"empty", ""},
        {"short", good.substr(0, 10)},
        {"cut in its strings", good.substr(0, good.size() / 2)},
        {"wrong magic", wrong_magic},
        {"table out of bounds", far_offset},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(read_catalogue(row.bytes));
    }
}

}  // namespace
}  // namespace wendo
