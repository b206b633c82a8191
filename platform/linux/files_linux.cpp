// Durable writes with POSIX calls: fsync of the file before the rename and of
// the folder after it.

#include "platform/files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace wendo {
namespace {

Error os_error(const char* what, const std::filesystem::path& path) {
    return Error{std::string(what) + " " + path.string() + ": " + std::strerror(errno)};
}

Result<void> sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return os_error("cannot open folder", folder);
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    int saved = errno;
    ::close(fd);
    errno = saved;
    if (rc != 0) return os_error("cannot flush folder", folder);
    return {};
}

}  // namespace

Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return os_error("cannot create", path);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            auto err = os_error("cannot write", path);
            ::close(fd);
            return err;
        }
        done += static_cast<size_t>(n);
    }
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        auto err = os_error("cannot flush", path);
        ::close(fd);
        return err;
    }
    if (::close(fd) != 0 && errno != EINTR) return os_error("cannot close", path);
    return {};
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return os_error("cannot rename", from);
    return sync_folder(to.parent_path());
}

}  // namespace wendo
