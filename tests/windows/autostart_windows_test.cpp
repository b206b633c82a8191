// Start with Windows under scratch copies of the Run and StartupApproved keys.

#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/autostart_windows.h"
#include "registry_scratch.h"

namespace wendo {
namespace {

// Both key paths lie under one scratch key, and the helpers read the values back through the
// registry API, so the tests check what was really written as well as what the autostart functions
// report.
class AutostartWindows : public ::testing::Test {
protected:
    AutostartWindows() {
        keys_.run = scratch_.path() + L"\\Run";
        keys_.approved = scratch_.path() + L"\\StartupApproved\\Run";
    }
    std::wstring run_value() {
        wchar_t text[1024] = {};
        // The size is in bytes, not characters, as RegGetValueW expects.
        DWORD size = sizeof text;
        if (RegGetValueW(HKEY_CURRENT_USER, keys_.run.c_str(), L"Wendo", RRF_RT_REG_SZ, nullptr, text, &size))
            return L"(none)";
        return text;
    }
    // Reads into 64 bytes and trims to the size reported. Any failed read, a missing value
    // included, gives an empty vector.
    std::vector<BYTE> approval() {
        std::vector<BYTE> data(64);
        DWORD size = static_cast<DWORD>(data.size());
        if (RegGetValueW(HKEY_CURRENT_USER, keys_.approved.c_str(), L"Wendo", RRF_RT_REG_BINARY, nullptr, data.data(),
                         &size))
            return {};
        data.resize(size);
        return data;
    }
    // A failed query fails the test and counts as off.
    bool enabled() {
        auto r = autostart_is_enabled_at(keys_);
        EXPECT_TRUE(r.ok());
        return r.ok() && *r;
    }
    test::ScratchKey scratch_;
    AutostartKeys keys_;
};

TEST_F(AutostartWindows, OnOffAndTheApprovalList) {
    EXPECT_FALSE(enabled());
    ASSERT_TRUE(autostart_disable_at(keys_).ok()) << "switching off what is off is fine";

    ASSERT_TRUE(autostart_enable_at(keys_).ok());
    EXPECT_TRUE(enabled());
    // This program, quoted, with no arguments.
    const std::wstring command = run_value();
    // Two characters at least, since a lone quote would pass both checks below.
    ASSERT_GE(command.size(), 2u);
    EXPECT_EQ(command.front(), L'"');
    EXPECT_EQ(command.back(), L'"');
    EXPECT_NE(command.find(L"windows_services_tests.exe"), std::wstring::npos);
    const std::vector<BYTE> approved = approval();
    ASSERT_EQ(approved.size(), 12u);
    EXPECT_EQ(approved[0], 2);

    // Disabled in Task Manager: off, until switched on again here.
    const BYTE disabled[12] = {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    HKEY key = nullptr;
    // Opens without creating, so it relies on the enable above having made the key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keys_.approved.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    RegSetValueExW(key, L"Wendo", 0, REG_BINARY, disabled, sizeof disabled);
    RegCloseKey(key);
    EXPECT_FALSE(enabled());
    // Enabling must replace the disabled entry, not just find the Run value present.
    ASSERT_TRUE(autostart_enable_at(keys_).ok());
    EXPECT_TRUE(enabled());

    ASSERT_TRUE(autostart_disable_at(keys_).ok());
    EXPECT_FALSE(enabled());
    // Disabling removes both values, so no stale approval is left behind.
    EXPECT_EQ(run_value(), L"(none)");
    EXPECT_TRUE(approval().empty());
}

TEST_F(AutostartWindows, AnEntryForAnotherProgramIsOff) {
    AutostartKeys other = keys_;
    // Same keys, different command: the entry counts as on for its own program and off for this
    // one, so the command is compared and not just the value's presence.
    other.command = L"\"C:\\Elsewhere\\wendo.exe\"";
    ASSERT_TRUE(autostart_enable_at(other).ok());
    EXPECT_TRUE(*autostart_is_enabled_at(other));
    EXPECT_FALSE(enabled());
    // Without an approval entry (written by an older version), on.
    ASSERT_TRUE(autostart_enable_at(keys_).ok());
    // Only the approval goes; the Run value just written for this program remains.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, keys_.approved.c_str(), L"Wendo");
    EXPECT_TRUE(enabled());
}

}  // namespace
}  // namespace wendo
