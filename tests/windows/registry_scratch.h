#pragma once
// A scratch key of a test's own under HKCU\Software\WendoTest, removed with
// everything below it at the end.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wendo::test {

class ScratchKey {
public:
    ScratchKey();
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    // Path under HKEY_CURRENT_USER.
    const std::wstring& path() const { return path_; }

    // Creates `sub` (below the scratch key) and sets a value there.
    void set_qword(const std::wstring& sub, const wchar_t* name, uint64_t value) const;
    void set_raw(const std::wstring& sub, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) const;
    void create(const std::wstring& sub) const;

private:
    std::wstring path_;
};

}  // namespace wendo::test
