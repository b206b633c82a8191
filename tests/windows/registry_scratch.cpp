/*
 * Gives a test its own registry subtree under the current user. The constructor builds a path from
 * the process id and a random number and creates the key there. The setters open or create the
 * subkey they are given beneath it, so they need no create() first, and the destructor deletes the
 * whole tree.
 */
#include "registry_scratch.h"

#include <gtest/gtest.h>

#include <random>

namespace wendo::test {

ScratchKey::ScratchKey() {
    std::random_device rd;
    path_ = L"Software\\WendoTest\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(rd());
    create(L"");
}

ScratchKey::~ScratchKey() { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }

void ScratchKey::create(const std::wstring& sub) const {
    HKEY key = nullptr;
    const std::wstring full = sub.empty() ? path_ : path_ + L"\\" + sub;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void ScratchKey::set_raw(const std::wstring& sub, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) const {
    HKEY key = nullptr;
    const std::wstring full = sub.empty() ? path_ : path_ + L"\\" + sub;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

void ScratchKey::set_qword(const std::wstring& sub, const wchar_t* name, uint64_t value) const {
    std::vector<BYTE> bytes(8);
    // REG_QWORD data is little-endian, so byte 0 is the lowest: 0x0102 is stored as 02 01 and six
    // zeros.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
    set_raw(sub, name, REG_QWORD, bytes);
}

}  // namespace wendo::test
