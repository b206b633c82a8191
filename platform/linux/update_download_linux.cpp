// Updates on Linux, the download and the swap. The release streams into a
// fresh file beside the program (created with O_EXCL|O_NOFOLLOW, so a planted
// link is never followed, and removed on every failure); update/ checks it
// against its signature while it arrives. It must pass its own self-test
// before it replaces the program by one rename; the replaced program stays
// beside as ".<name>.previous" until the new one has started
// (update_restart_linux.cpp).
// Missing: packaged installs (a program file the user cannot write) cannot
// update themselves; the page shows the error.

#include "platform/linux/updater_linux.h"
#include "platform/translate.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wendo {
namespace {

namespace fs = std::filesystem;

std::string os_reason() { return std::strerror(errno); }

// The download's file: removed when it goes out of scope unless kept.
class TempFile {
public:
    static Result<TempFile> create(const ProgramFiles& files) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            unsigned char random[8];
            randombytes_buf(random, sizeof random);
            char hex[sizeof random * 2 + 1];
            sodium_bin2hex(hex, sizeof hex, random, sizeof random);
            fs::path path = files.exe.parent_path() / (files.temp_prefix + hex);
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
            if (fd >= 0) return TempFile(path, fd);
            if (errno != EEXIST) return Error{fill(tr("Wendo can't write the update: {reason}"), {{"reason", os_reason()}})};
        }
        return Error{tr("Wendo can't write the update: no free file name.")};
    }
    TempFile(TempFile&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_) { o.path_.clear(), o.fd_ = -1; }
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() {
        close();
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }
    bool close() {
        if (fd_ < 0) return true;
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 || errno == EINTR;
    }
    void keep() { path_.clear(); }

private:
    TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    fs::path path_;
    int fd_ = -1;
};

// Downloads that a crash or a power cut left behind.
void remove_stale_downloads(const ProgramFiles& files) {
    std::error_code ec;
    for (fs::directory_iterator it(files.exe.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind(files.temp_prefix, 0) == 0) ::unlink(it->path().c_str());
    }
}

Error write_error(int err) {
    if (err == ENOSPC || err == EDQUOT || err == EFBIG)
        return Error{tr("There isn't enough free disk space for the update.")};
    return Error{fill(tr("Wendo can't write the update: {reason}"), {{"reason", std::strerror(err)}})};
}

Result<void> put_in_place(TempFile& temp, const ProgramFiles& files, std::string_view version,
                          const RenameFn& rename_file) {
    const fs::path& exe = files.exe;
    int rc;
    do rc = ::fsync(temp.fd());
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return write_error(errno);
    if (::fchmod(temp.fd(), 0755) != 0 || !temp.close()) return write_error(errno);

    if (auto ok = self_test_program(temp.path(), version); !ok) return ok;

    // The previous program stays reachable under a name of its own until the
    // new one has started.
    if (::unlink(files.previous.c_str()) != 0 && errno != ENOENT)
        return Error{fill(tr("Wendo can't keep its current program: {reason}"), {{"reason", os_reason()}})};
    if (::link(exe.c_str(), files.previous.c_str()) != 0)
        return Error{fill(tr("Wendo can't keep its current program: {reason}"), {{"reason", os_reason()}})};
    if (rename_file(temp.path().c_str(), exe.c_str()) != 0) {
        std::string why = os_reason();
        ::unlink(files.previous.c_str());
        return Error{fill(tr("Wendo can't replace its program file: {reason}"), {{"reason", why}})};
    }
    temp.keep();
    sync_folder(exe.parent_path());
    return {};
}

}  // namespace

ProgramFiles program_files(const fs::path& exe) {
    std::string name = exe.filename().string();
    fs::path dir = exe.parent_path();
    return {exe, dir / ("." + name + ".previous"), dir / ("." + name + ".trial"), "." + name + ".update-"};
}

fs::path own_executable() {
    static const fs::path exe = [] {
        std::error_code ec;
        return fs::read_symlink("/proc/self/exe", ec);
    }();
    return exe;
}

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}


Result<NewProgram> new_program_at(const fs::path& exe, const RenameFn& rename_file) {
    if (exe.empty()) return Error{tr("Wendo can't find its own program file.")};
    ProgramFiles files = program_files(exe);
    remove_stale_downloads(files);
    auto created = TempFile::create(files);
    if (!created) return Error{created.error()};
    auto temp = std::make_shared<TempFile>(std::move(*created));
    NewProgram program;
    program.write = [temp](std::string_view piece) -> Result<void> {
        if (int err = write_all(temp->fd(), piece)) return write_error(err);
        return {};
    };
    program.put_in_place = [temp, files, rename_file](std::string_view version) {
        return put_in_place(*temp, files, version, rename_file);
    };
    return program;
}

Result<NewProgram> begin_new_program() { return new_program_at(own_executable(), ::rename); }

}  // namespace wendo
