// Busy detection: the notification-state rule, and the microphone consent
// store scan over scratch registry layouts, with every key counted.

#include "platform/busy.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <map>
#include <set>

#include "platform/windows/busy_windows.h"
#include "registry_scratch.h"

namespace wendo {
namespace {

TEST(NotificationState, FullscreenGameAndPresentationAreBusy) {
    struct Row {
        HRESULT result;
        int state;
        bool busy;
    };
    const Row rows[] = {
        {S_OK, 0, false},
        {S_OK, QUNS_NOT_PRESENT, false},
        {S_OK, QUNS_BUSY, true},
        {S_OK, QUNS_RUNNING_D3D_FULL_SCREEN, true},
        {S_OK, QUNS_PRESENTATION_MODE, true},
        {S_OK, QUNS_ACCEPTS_NOTIFICATIONS, false},
        {S_OK, QUNS_QUIET_TIME, false},
        {S_OK, QUNS_APP, false},
        {E_FAIL, QUNS_BUSY, false},  // a failed call answers no, whatever it left in the state
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("state " + std::to_string(row.state) + (FAILED(row.result) ? ", call failed" : ""));
        EXPECT_EQ(notification_state_busy(row.result, row.state), row.busy);
    }
}

// Wine's SHQueryUserNotificationState is a stub answering "accepts
// notifications"; on Windows with nothing fullscreen the answer is no as well.
TEST(NotificationState, RealCallAnswersNoWithNothingFullscreen) { EXPECT_FALSE(fullscreen_busy()); }

// ---- The consent store scan.

// Wraps the real registry calls: counts open and closed keys and notes
// whether a key was listed after one of its subkeys had been opened.
struct Audit {
    int opened = 0;
    int closed = 0;
    std::set<HKEY> open_keys;
    std::map<HKEY, HKEY> parent;  // key -> the key it was opened under
    std::set<HKEY> had_child_opened;
    bool listed_after_opening = false;
};
Audit audit;

LSTATUS WINAPI audited_open(HKEY parent, LPCWSTR name, DWORD options, REGSAM access, PHKEY out) {
    EXPECT_EQ(options, 0u);
    EXPECT_EQ(access, static_cast<REGSAM>(KEY_READ));
    const LSTATUS rc = RegOpenKeyExW(parent, name, options, access, out);
    if (rc == ERROR_SUCCESS) {
        ++audit.opened;
        audit.open_keys.insert(*out);
        audit.had_child_opened.insert(parent);
    }
    return rc;
}
LSTATUS WINAPI audited_enum(HKEY key, DWORD index, LPWSTR name, LPDWORD length, LPDWORD reserved, LPWSTR cls,
                            LPDWORD cls_length, PFILETIME time) {
    EXPECT_EQ(*length, 512u);
    if (audit.had_child_opened.count(key)) audit.listed_after_opening = true;
    return RegEnumKeyExW(key, index, name, length, reserved, cls, cls_length, time);
}
LSTATUS WINAPI audited_close(HKEY key) {
    ++audit.closed;
    audit.open_keys.erase(key);
    return RegCloseKey(key);
}

RegistryCalls audited_calls() {
    RegistryCalls c;
    c.open = audited_open;
    c.enum_key = audited_enum;
    c.close = audited_close;
    return c;
}

using test::ScratchKey;
using Layout = void (*)(const ScratchKey&);

void in_use(const ScratchKey& k, const std::wstring& app) {
    k.set_qword(app, L"LastUsedTimeStart", 133500000000000000ull);
    k.set_qword(app, L"LastUsedTimeStop", 0);
}
void finished(const ScratchKey& k, const std::wstring& app) {
    k.set_qword(app, L"LastUsedTimeStart", 133500000000000000ull);
    k.set_qword(app, L"LastUsedTimeStop", 133500000100000000ull);
}

TEST(MicrophoneScan, ConsentStoreLayouts) {
    struct Row {
        const char* name;
        Layout layout;
        bool in_use;
    };
    const Row rows[] = {
        {"empty store", [](const ScratchKey&) {}, false},
        {"packaged app recording",
         [](const ScratchKey& k) { in_use(k, L"Microsoft.WindowsSoundRecorder_8wekyb3d8bbwe"); }, true},
        {"packaged app that stopped", [](const ScratchKey& k) { finished(k, L"App_1"); }, false},
        {"stop missing",
         [](const ScratchKey& k) { k.set_qword(L"App_1", L"LastUsedTimeStart", 1); }, false},
        {"start is zero",
         [](const ScratchKey& k) {
             k.set_qword(L"App_1", L"LastUsedTimeStart", 0);
             k.set_qword(L"App_1", L"LastUsedTimeStop", 0);
         },
         false},
        {"values as raw bytes",
         [](const ScratchKey& k) {
             k.set_raw(L"App_1", L"LastUsedTimeStart", REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0});
             k.set_raw(L"App_1", L"LastUsedTimeStop", REG_BINARY, {0, 0, 0, 0, 0, 0, 0, 0});
         },
         false},
        {"a QWORD value longer than 8 bytes",
         [](const ScratchKey& k) {
             k.set_raw(L"App_1", L"LastUsedTimeStart", REG_QWORD, std::vector<BYTE>(16, 1));
             k.set_qword(L"App_1", L"LastUsedTimeStop", 0);
         },
         false},
        {"desktop program recording",
         [](const ScratchKey& k) {
             finished(k, L"App_1");
             finished(k, L"NonPackaged\\C:#Program Files#a.exe");
             in_use(k, L"NonPackaged\\C:#Program Files#b.exe");
         },
         true},
        {"the values on NonPackaged itself",
         [](const ScratchKey& k) {
             in_use(k, L"NonPackaged");
             finished(k, L"NonPackaged\\C:#a.exe");
         },
         false},
        {"nonpackaged in other letters is an application",
         [](const ScratchKey& k) { in_use(k, L"nonpackaged"); }, true},
        {"nonpackaged in other letters is not searched",
         [](const ScratchKey& k) { in_use(k, L"nonPackaged\\C:#a.exe"); }, false},
        {"first of several in use ends the search",
         [](const ScratchKey& k) {
             in_use(k, L"A_1");
             in_use(k, L"B_1");
             in_use(k, L"NonPackaged\\C:#a.exe");
         },
         true},
        {"a name with characters outside the BMP",
         [](const ScratchKey& k) { in_use(k, L"App_\U0001F3A4"); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchKey key;
        row.layout(key);
        audit = Audit{};
        EXPECT_EQ(microphone_in_use_under(HKEY_CURRENT_USER, key.path(), audited_calls()), row.in_use);
        EXPECT_EQ(audit.opened, audit.closed);
        EXPECT_TRUE(audit.open_keys.empty());
        EXPECT_FALSE(audit.listed_after_opening) << "a key was listed after one of its subkeys was opened";
    }
}

TEST(MicrophoneScan, MissingStoreIsNotInUse) {
    ScratchKey key;
    audit = Audit{};
    EXPECT_FALSE(microphone_in_use_under(HKEY_CURRENT_USER, key.path() + L"\\absent", audited_calls()));
    EXPECT_EQ(audit.opened, 0);
    EXPECT_EQ(audit.closed, 0);
}

// Wine keeps no consent store: the real scan answers no there.
TEST(MicrophoneScan, RealStoreAnswersNoUnderWine) { EXPECT_FALSE(microphone_in_use()); }

}  // namespace
}  // namespace wendo
