// Durable writes on Windows: the file is written, FlushFileBuffers'd and
// closed, then moved over the old one with MoveFileExW
// (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), which returns only
// once the move is on the disk. Windows has no folder flush, so the write-
// through move stands in for the Linux backend's fsync of the folder.
// Differs: a file open elsewhere without FILE_SHARE_DELETE makes the move fail
// (sharing violation) where POSIX would replace it.

#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/windows/text_windows.h"

namespace wendo {
namespace {

Error os_error(const char* what, const std::filesystem::path& path, DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = n ? utf8_from_utf16(std::wstring_view(text, n)) : "error " + std::to_string(code);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return Error{std::string(what) + " " + utf8_from_utf16(path.wstring()) + ": " + reason};
}

}  // namespace

Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return os_error("cannot create", path, GetLastError());
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            const DWORD code = GetLastError();
            CloseHandle(file);
            return os_error("cannot write", path, code);
        }
        done += written;
    }
    if (!FlushFileBuffers(file)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        return os_error("cannot flush", path, code);
    }
    if (!CloseHandle(file)) return os_error("cannot close", path, GetLastError());
    return {};
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return os_error("cannot rename", from, GetLastError());
    return {};
}

// The roaming profile's folders already admit only their user.
Result<void> make_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Error{"cannot create folder " + utf8_from_utf16(folder.wstring()) + ": " + ec.message()};
    return {};
}

}  // namespace wendo
