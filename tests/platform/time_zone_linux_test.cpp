// Zones as the system has them: past the last transition written in the zone
// files (2037 on Debian), from a rule string in TZ, and from a copied
// /etc/localtime. Expected instants were worked out with Python's zoneinfo,
// which follows each file's rule (RFC 8536 section 3.3).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/time_zone_linux.h"
#include "platform/time_zone.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

// A civil date and time read as if on a UTC clock: a wall reading, or, for an
// expected instant, the UTC time of day.
int64_t civil(int y, int mo, int d, int h, int mi, int s = 0) {
    // timegm reads the fields as UTC whatever TZ says, so tests that set TZ still get fixed
    // numbers. Years count from 1900 and months from 0: March 2040 goes in as 140 and 2.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<int64_t>(timegm(&tm));
}

// The number of instants says what kind of reading the row holds: none for a time the clocks skip,
// one for an ordinary time, two for a time that comes twice.
struct Row {
    const char* name;
    int64_t wall;
    std::vector<int64_t> instants;  // UTC, earlier first
};

// Checks both directions: the wall reading to its instants, and each instant back to the reading.
// A failed ASSERT leaves only this helper, so the calling test goes on with its next step.
void expect_rows(const Zone* zone, const std::vector<Row>& rows) {
    ASSERT_NE(zone, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZoneMatches m = zone_instants(zone, row.wall);
        // Has to stop on a mismatch, because the loop below indexes row.instants up to m.count.
        ASSERT_EQ(m.count, static_cast<int>(row.instants.size()));
        for (int i = 0; i < m.count; ++i) {
            EXPECT_EQ(m.instants[i], row.instants[static_cast<size_t>(i)]) << "instant " << i;
            EXPECT_EQ(zone_wall_time(zone, m.instants[i]), row.wall) << "back to the wall, instant " << i;
        }
    }
}

// Central Europe from 2038 on: only the rule knows these changes.
std::vector<Row> central_europe(int y, int spring, int autumn) {
    // Winter is UTC+1 and summer UTC+2, and both changes fall at 01:00 UTC on the days given. In
    // spring 02:00 to 02:59:59 is skipped; in autumn the same hour comes twice. 01:59:59 on the
    // autumn day is still summer time, hence 23:59:59 UTC on autumn - 1.
    return {
        {"a July morning", civil(y, 7, 1, 9, 0), {civil(y, 7, 1, 7, 0)}},
        {"a January noon", civil(y, 1, 15, 12, 0), {civil(y, 1, 15, 11, 0)}},
        {"last second before spring forward", civil(y, 3, spring, 1, 59, 59), {civil(y, 3, spring, 0, 59, 59)}},
        {"skipped hour", civil(y, 3, spring, 2, 30), {}},
        {"first second after the skipped hour", civil(y, 3, spring, 3, 0), {civil(y, 3, spring, 1, 0)}},
        {"last second before the repeated hour", civil(y, 10, autumn, 1, 59, 59), {civil(y, 10, autumn - 1, 23, 59, 59)}},
        {"first second of the repeated hour", civil(y, 10, autumn, 2, 0),
         {civil(y, 10, autumn, 0, 0), civil(y, 10, autumn, 1, 0)}},
        {"last second of the repeated hour", civil(y, 10, autumn, 2, 59, 59),
         {civil(y, 10, autumn, 0, 59, 59), civil(y, 10, autumn, 1, 59, 59)}},
        {"first second after the repeated hour", civil(y, 10, autumn, 3, 0), {civil(y, 10, autumn, 2, 0)}},
    };
}

TEST(ZonesPastTheirWrittenTransitions, BerlinIn2038And2040) {
    const Zone* berlin = find_zone("Europe/Berlin");
    {
        SCOPED_TRACE("2038");
        // The days are the last Sundays of March and October, so another year needs its own: 28
        // and 31 in 2038, 25 and 28 in 2040.
        expect_rows(berlin, central_europe(2038, 28, 31));
    }
    {
        SCOPED_TRACE("2040");
        expect_rows(berlin, central_europe(2040, 25, 28));
    }
}

TEST(ZonesPastTheirWrittenTransitions, NewYorkIn2050) {
    // Summer is UTC-4 and winter UTC-5. On 6 November 01:00 comes first in summer time, at 05:00
    // UTC, and again in winter time, at 06:00 UTC.
    expect_rows(find_zone("America/New_York"),
                {
                    {"a July noon", civil(2050, 7, 1, 12, 0), {civil(2050, 7, 1, 16, 0)}},
                    {"skipped hour", civil(2050, 3, 13, 2, 30), {}},
                    {"first second after the skipped hour", civil(2050, 3, 13, 3, 0), {civil(2050, 3, 13, 7, 0)}},
                    {"first second of the repeated hour", civil(2050, 11, 6, 1, 0),
                     {civil(2050, 11, 6, 5, 0), civil(2050, 11, 6, 6, 0)}},
                    {"last second of the repeated hour", civil(2050, 11, 6, 1, 59, 59),
                     {civil(2050, 11, 6, 5, 59, 59), civil(2050, 11, 6, 6, 59, 59)}},
                    {"first second after the repeated hour", civil(2050, 11, 6, 2, 0), {civil(2050, 11, 6, 7, 0)}},
                });
}

// The 1975 row tells the file's history from its rule: the rule would put July on UTC+2 and give
// 10:00 UTC instead of 11:00.
TEST(ZonesPastTheirWrittenTransitions, WrittenYearsStillFollowTheFiles) {
    // A repeated hour in 1996 and a summer without summer time (1975).
    expect_rows(find_zone("Europe/Berlin"),
                {
                    {"repeated hour 1996", civil(1996, 10, 27, 2, 30),
                     {civil(1996, 10, 27, 0, 30), civil(1996, 10, 27, 1, 30)}},
                    {"summer 1975", civil(1975, 7, 1, 12, 0), {civil(1975, 7, 1, 11, 0)}},
                });
}

// TZ belongs to the whole process, so its value is kept before a test and put back after it. The
// files a test makes go under root_, which is removed at the end.
class MachineZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wendo-zone-XXXXXX";
        root_ = mkdtemp(tmpl);
        // Copied into a string, since a later setenv may invalidate what getenv points to.
        if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    }
    void TearDown() override {
        // An unset TZ must end up unset, not empty: to the C library an empty TZ means UTC, an
        // unset one the system's own zone.
        if (saved_tz_) setenv("TZ", saved_tz_->c_str(), 1);
        else unsetenv("TZ");
        fs::remove_all(root_);
    }
    fs::path root_;
    std::optional<std::string> saved_tz_;
};

TEST_F(MachineZoneTest, RuleStringsInTzAreFollowed) {
    // Offsets in such strings count westward, so CET-1 is UTC+1. M3.5.0 is the last Sunday of
    // March, at 02:00 by default, and M10.5.0/3 the last Sunday of October at 03:00 summer time:
    // 25 March and 28 October in 2040. The leading colon must make no difference.
    for (const char* rule : {"CET-1CEST,M3.5.0,M10.5.0/3", ":CET-1CEST,M3.5.0,M10.5.0/3"}) {
        SCOPED_TRACE(rule);
        setenv("TZ", rule, 1);
        expect_rows(local_zone(), central_europe(2040, 25, 28));
    }
    // Angle brackets let the abbreviation hold digits and a sign. There is no summer part, so the
    // offset stays +5:30 in July too.
    setenv("TZ", "<+0530>-5:30", 1);
    expect_rows(local_zone(), {{"India-like fixed offset", civil(2040, 7, 1, 12, 0), {civil(2040, 7, 1, 6, 30)}}});
}

TEST_F(MachineZoneTest, NamesAndPathsInTzAreFollowed) {
    for (const char* tz : {"Europe/Berlin", ":Europe/Berlin", "/usr/share/zoneinfo/Europe/Berlin"}) {
        SCOPED_TRACE(tz);
        setenv("TZ", tz, 1);
        EXPECT_EQ(zone_name(local_zone()), "Europe/Berlin");
        expect_rows(local_zone(), central_europe(2040, 25, 28));
    }
}

TEST_F(MachineZoneTest, CopiedLocaltimeIsIdentified) {
    fs::path copy = root_ / "localtime";
    // A plain copy has no link target to take a name from; in the first case below its bytes are
    // all there is to go by.
    fs::copy_file("/usr/share/zoneinfo/America/New_York", copy);
    struct Case {
        const char* name;
        const char* timezone_file;  // null: none
    };
    for (Case c : {Case{"no /etc/timezone", nullptr}, Case{"/etc/timezone agrees", "America/New_York\n"},
                   Case{"/etc/timezone is stale", "Europe/Berlin\n"}}) {
        SCOPED_TRACE(c.name);
        fs::path named = root_ / "timezone";
        // The cases share one folder, so the file of the case before has to go. Removing a missing
        // file is no error.
        fs::remove(named);
        // The unnamed stream closes at the end of this statement, so the text is written before
        // system_zone looks.
        if (c.timezone_file) std::ofstream(named) << c.timezone_file;
        // No TZ value is given, so the two files decide. In the stale case the copied data must
        // win over the name: Berlin would give 10:00 UTC for the July noon, not 16:00.
        const Zone* zone = system_zone({std::nullopt, copy, named});
        EXPECT_EQ(zone_name(zone), "America/New_York");
        expect_rows(zone, {{"a July noon 2050", civil(2050, 7, 1, 12, 0), {civil(2050, 7, 1, 16, 0)}},
                           {"a January noon 2024", civil(2024, 1, 15, 12, 0), {civil(2024, 1, 15, 17, 0)}}});
    }
}

// A zone file of version 2 with no transitions and only its rule, as a
// system with its own build of the data may have copied.
std::string rule_only_tzif(const std::string& rule) {
    // A version 2 file carries its data twice, with 32-bit and then 64-bit times. With no
    // transitions there are no times to store, so both blocks have the same bytes.
    auto header = [](std::string& b) {
        b += "TZif2";
        b += std::string(15, '\0');
        const uint32_t counts[6] = {0, 0, 0, 0, 1, 4};  // one type, four bytes of names
        for (uint32_t c : counts) {
            b += char(c >> 24), b += char(c >> 16), b += char(c >> 8), b += char(c);
        }
        // The length is passed because the text starts with zero bytes; without it the string
        // would be empty.
        b += std::string("\0\0\x0e\x10", 4);  // +3600
        b += std::string("\0\0", 2);          // not summer time, name at 0
        b += std::string("CET\0", 4);
    };
    std::string b;
    header(b);
    header(b);
    return b + "\n" + rule + "\n";
}

TEST_F(MachineZoneTest, CopyOfNoKnownZoneFollowsItsOwnRule) {
    fs::path copy = root_ / "localtime";
    std::ofstream(copy, std::ios::binary) << rule_only_tzif("CET-1CEST,M3.5.0,M10.5.0/3");
    testing::internal::CaptureStderr();
    // Nothing is ever written at the last path, so no source names a zone. The rule inside the
    // copy is enough, and that counts as no failure: stderr stays empty.
    const Zone* zone = system_zone({std::nullopt, copy, root_ / "none"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_rows(zone, central_europe(2040, 25, 28));
}

TEST_F(MachineZoneTest, AZoneThatCannotBeToldIsSaidOnceAndIsUtc) {
    fs::path garbage = root_ / "localtime";
    std::ofstream(garbage) << "not a zone file";
    struct Case {
        const char* name;
        SystemZoneSources sources;
        std::string says;
    };
    std::vector<Case> cases = {
        {"unknown name in TZ", {std::string("Nowhere/Atlantis"), root_ / "none", root_ / "none"},
         "wendo: cannot tell the time zone from TZ=Nowhere/Atlantis; using UTC\n"},
        {"unreadable localtime", {std::nullopt, garbage, root_ / "none"},
         "wendo: cannot tell the time zone from " + garbage.string() + "; using UTC\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const Zone* first = system_zone(c.sources);
        // Both calls fall in one capture, so a message printed twice would not match says. The
        // pointers are compared below, so both calls must also return the same Zone object.
        const Zone* second = system_zone(c.sources);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.says);
        EXPECT_EQ(zone_name(first), "UTC");
        EXPECT_EQ(first, second);
    }
    // Nothing set at all is UTC by the C library's rule too: nothing to say.
    testing::internal::CaptureStderr();
    EXPECT_EQ(zone_name(system_zone({std::nullopt, root_ / "none", root_ / "none"})), "UTC");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace wendo
