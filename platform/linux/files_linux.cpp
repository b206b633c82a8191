// Durable, private writes with POSIX calls: the temporary file is made anew
// with O_EXCL | O_NOFOLLOW and mode 0600 (so a planted link is never written
// through and the umask cannot widen it), fsync of the file before the rename
// and of the folder after it. Folders are made 0700, as the XDG base directory
// rules ask.

#include "platform/files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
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
    // unlink removes a link itself, never its target.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error("cannot remove", path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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

Result<void> make_private_folder(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return os_error("cannot create folder", made);
    }
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return os_error("cannot open folder", folder);
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // Only our own folder is ours to tighten.
    if (ok && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ok = ::fchmod(fd, st.st_mode & 0700) == 0;
    int saved = errno;
    ::close(fd);
    errno = saved;
    if (!ok) return os_error("cannot protect folder", folder);
    return {};
}

}  // namespace wendo
