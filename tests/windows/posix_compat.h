#pragma once
// Force-included into the portable core tests in the Windows build: the few
// POSIX calls they use, made from their Windows counterparts.

#ifdef _WIN32
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <random>

inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
// Paths are wide on Windows: (root / "share").c_str() gives wchar_t.
inline int setenv(const char* name, const wchar_t* value, int) {
    return _wputenv_s(std::filesystem::path(name).wstring().c_str(), value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

// A template such as "/tmp/wendo-core-XXXXXX" names a folder under the
// system's temporary folder here, since "/tmp" means nothing on Windows.
inline char* mkdtemp(char* tmpl) {
    static thread_local std::string made;
    const size_t n = std::strlen(tmpl);
    if (n < 6) return nullptr;
    std::random_device rd;
    const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (size_t i = n - 6; i < n; ++i) tmpl[i] = letters[rd() % 36];
    std::string leaf = std::filesystem::path(tmpl).filename().string();
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec) / leaf;
    if (ec || !std::filesystem::create_directories(dir, ec)) return nullptr;
    made = dir.string();
    return made.data();
}
#endif
