// Updates on Linux. The release streams into a fresh file beside the program
// (created with O_EXCL|O_NOFOLLOW, so a planted link is never followed, and
// removed on every failure), is checked against its signature while it
// arrives, and must pass its own self-test before it replaces the program by
// one rename. The replaced program stays beside as ".<name>.previous" until
// the new one has run for kConfirmAfterSeconds. The restart execs the new
// program in place; a small watcher forked just before puts the previous
// program back and runs it if the new one ends before that, and a later start
// that finds an unconfirmed first start does the same.
// Missing: packaged installs (a program file the user cannot write) cannot
// update themselves; the page shows the error. Quitting the new version in its
// first seconds also brings the previous one back.

#include "platform/linux/updater_linux.h"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/json.h"
#include "base/version.h"
#include "platform/http.h"
#include "web/assets.h"

extern char** environ;

namespace wendo {
namespace {

namespace fs = std::filesystem;

constexpr size_t kManifestLimit = 1 << 20;
constexpr size_t kProgramLimit = 512u << 20;
constexpr int kSelfTestSeconds = 60;  // generous: a loaded machine starting a large program
constexpr unsigned kConfirmAfterSeconds = 5;

const char* const kSelfTestFailed = "The new version could not start; it was not installed.";

std::optional<HttpRequest> request_for(std::string_view url) {
    HttpRequest r;
    std::string_view rest;
    if (url.rfind("https://", 0) == 0) {
        rest = url.substr(8);
    } else if (url.rfind("http://", 0) == 0) {
        r.secure = false;
        r.port = 80;
        rest = url.substr(7);
    } else {
        return std::nullopt;
    }
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    r.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        int port = 0;
        for (char c : authority.substr(colon + 1)) {
            if (c < '0' || c > '9' || port > 65535) return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (port <= 0 || port > 65535) return std::nullopt;
        r.port = static_cast<uint16_t>(port);
        authority = authority.substr(0, colon);
    }
    r.host = std::string(authority);
    r.user_agent = "Wendo/1.0";
    return r;
}

Error server_error(const HttpOutcome& outcome, int status) {
    if (status && (status < 200 || status >= 300))
        return Error{"The update server answered with an error (" + std::to_string(status) + ")."};
    if (outcome.step == HttpStep::read) return Error{"The download of the update broke off."};
    return Error{"The update server could not be reached."};
}

Result<std::string> download_manifest(std::string_view url) {
    auto request = request_for(url);
    if (!request) return Error{"The update address is not valid."};
    std::string body;
    int status = 0;
    bool too_big = false;
    HttpOutcome outcome = http_get(
        *request, [&](int s) { status = s; return s >= 200 && s < 300; },
        [&](std::string_view piece) {
            if (body.size() + piece.size() > kManifestLimit) {
                too_big = true;
                return false;
            }
            body.append(piece);
            return true;
        });
    if (too_big) return Error{"The update information is larger than expected."};
    if (outcome.step == HttpStep::done) return body;
    return server_error(outcome, status);
}

// Read once: after the rename the link reads the previous program's name.
fs::path own_executable() {
    static const fs::path exe = [] {
        std::error_code ec;
        return fs::read_symlink("/proc/self/exe", ec);
    }();
    return exe;
}

void log_line(const std::string& text) { std::fputs(("wendo: " + text + "\n").c_str(), stderr); }

std::string os_reason() { return std::strerror(errno); }

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// 0, or the errno of the failed write.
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
            if (errno != EEXIST) return Error{"Wendo can't write the update: " + os_reason()};
        }
        return Error{"Wendo can't write the update: no free file name."};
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
        return Error{"There isn't enough free disk space for the update."};
    return Error{std::string("Wendo can't write the update: ") + std::strerror(err)};
}

std::atomic<bool> installing{false};

// A live process that runs one of the two programs (a reused id does not).
bool runs_program(pid_t pid, const ProgramFiles& files) {
    if (pid <= 0) return false;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return !ec && (exe == files.exe || exe == files.previous);
}

pid_t read_trial(const fs::path& trial) {
    int fd = ::open(trial.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[32] = {};
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    return n > 0 ? static_cast<pid_t>(std::atol(buf)) : 0;
}

bool write_trial(const fs::path& trial) {
    ::unlink(trial.c_str());
    int fd = ::open(trial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string pid = std::to_string(::getpid()) + "\n";
    bool ok = write_all(fd, pid) == 0;
    return ::close(fd) == 0 && ok;
}

int exec_program(const char* path) {
    char* argv[] = {const_cast<char*>(path), nullptr};
    return ::execv(path, argv);
}

// The watcher of a new program's first start. Only async-signal-safe calls:
// it is forked from a process with threads. It ends once the previous
// program is gone (confirmed, or put back after a failed exec); if the new
// program ends first, it puts the previous one back and runs it.
[[noreturn]] void watch_first_start(int pidfd, const char* exe, const char* previous, const char* trial,
                                    char* const argv[]) {
    if (pidfd != 3) {
        ::dup2(pidfd, 3);
    }
    if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
        for (int fd = 4; fd < 4096; ++fd) ::close(fd);
    ::setsid();
    for (int tick = 0; tick < 1200; ++tick) {  // 2 minutes; later the next start settles it
        if (::access(previous, F_OK) != 0) ::_exit(0);
        pollfd p{3, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0 && ::access(previous, F_OK) == 0) {
            if (::rename(previous, exe) == 0) {
                ::unlink(trial);
                ::execve(exe, argv, environ);
            }
            ::_exit(1);
        }
    }
    ::_exit(0);
}

// Forked twice, so that init reaps it and not the new program.
void start_watcher(const ProgramFiles& files) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0u));
    if (pidfd < 0) return;  // before Linux 5.3: the next start settles it
    std::string exe = files.exe.string(), previous = files.previous.string(), trial = files.trial.string();
    char* argv[] = {exe.data(), nullptr};
    pid_t first = ::fork();
    if (first == 0) {
        if (::fork() != 0) ::_exit(0);
        watch_first_start(pidfd, exe.c_str(), previous.c_str(), trial.c_str(), argv);
    }
    ::close(pidfd);
    if (first > 0)
        while (::waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
        }
}

bool asset_present(std::string_view path) {
    auto asset = find_asset(path);
    return asset && !asset->bytes.empty();
}

}  // namespace

ProgramFiles program_files(const fs::path& exe) {
    std::string name = exe.filename().string();
    fs::path dir = exe.parent_path();
    return {exe, dir / ("." + name + ".previous"), dir / ("." + name + ".trial"), "." + name + ".update-"};
}

std::string running_version() {
#ifdef WENDO_TEST_HOOKS
    if (const char* v = std::getenv("WENDO_TEST_VERSION"); v && *v) return v;
#endif
    return kVersion;
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdateConfig& config) {
    if (config.endpoint.empty() || config.public_key.empty()) return Error{"Updates are not set up in this build."};
    auto text = download_manifest(config.endpoint);
    if (!text) return Error{text.error()};
    auto offer = parse_update_manifest(*text, config.platform);
    if (!offer) return Error{offer.error()};
    auto newer = compare_versions(offer->version, config.current_version);
    if (!newer || *newer <= 0) return std::optional<UpdateOffer>();
    return std::optional<UpdateOffer>(*offer);
}

Result<void> install_update_at(const UpdateConfig& config, const UpdateOffer& offer, const fs::path& exe,
                               const std::function<void(std::string json_event)>& progress,
                               const RenameFn& rename_file) {
    using nlohmann::json;
    if (installing.exchange(true)) return Error{"An update is already being installed."};
    struct Done {
        ~Done() { installing = false; }
    } done;

    auto check = ReleaseCheck::begin(offer, config.public_key, config.platform, config.current_version);
    if (!check) return Error{check.error()};
    auto request = request_for(offer.url);
    if (!request) return Error{"The update address is not valid."};
    if (exe.empty()) return Error{"Wendo can't find its own program file."};
    ProgramFiles files = program_files(exe);
    remove_stale_downloads(files);
    auto temp = TempFile::create(files);
    if (!temp) return Error{temp.error()};

    progress(json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}.dump());
    int status = 0;
    int write_errno = 0;
    size_t received = 0;
    bool too_big = false;
    HttpOutcome outcome = http_get(
        *request, [&](int s) { status = s; return s >= 200 && s < 300; },
        [&](std::string_view piece) {
            if (received + piece.size() > kProgramLimit) {
                too_big = true;
                return false;
            }
            if ((write_errno = write_all(temp->fd(), piece)) != 0) return false;
            received += piece.size();
            check->update(piece);
            progress(json{{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}}.dump());
            return true;
        });
    if (write_errno) return write_error(write_errno);
    if (too_big) return Error{"The update is larger than expected."};
    if (outcome.step != HttpStep::done) return server_error(outcome, status);
    progress(json{{"event", "Finished"}}.dump());
    if (auto ok = check->finish(); !ok) return ok;

    int rc;
    do rc = ::fsync(temp->fd());
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return write_error(errno);
    if (::fchmod(temp->fd(), 0755) != 0 || !temp->close()) return write_error(errno);

    if (auto ok = self_test_program(temp->path(), offer.version); !ok) return ok;

    // The previous program stays reachable under a name of its own until the
    // new one has started.
    if (::unlink(files.previous.c_str()) != 0 && errno != ENOENT)
        return Error{"Wendo can't keep its current program: " + os_reason()};
    if (::link(exe.c_str(), files.previous.c_str()) != 0)
        return Error{"Wendo can't keep its current program: " + os_reason()};
    if (rename_file(temp->path().c_str(), exe.c_str()) != 0) {
        std::string why = os_reason();
        ::unlink(files.previous.c_str());
        return Error{"Wendo can't replace its program file: " + why};
    }
    temp->keep();
    sync_folder(exe.parent_path());
    return {};
}

Result<void> self_test_program(const fs::path& program, std::string_view version) {
    const Error failed{kSelfTestFailed};
    std::error_code ec;
    std::string tmpl = (fs::temp_directory_path(ec) / "wendo-self-test-XXXXXX").string();
    if (ec || !::mkdtemp(tmpl.data())) return failed;
    const std::string home = tmpl;
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } cleanup{home};

    // No display, no session bus and folders of its own: it cannot show a
    // window, reach the running instance or touch the user's data.
    std::vector<std::string> env;
    for (const char* name : {"PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.push_back(std::string(name) + "=" + home);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    std::string option = "--self-test";
    char* argv[] = {path.data(), option.data(), nullptr};

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return failed;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);  // its own group, so a timeout ends all of it
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return failed;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSelfTestSeconds);
    auto left_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    };
    std::string said;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int n = ::poll(&p, 1, left_ms());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buf[512];
        ssize_t got = ::read(out[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (said.size() < 4096) said.append(buf, static_cast<size_t>(got));
    }
    ::close(out[0]);
    // Waited for without reaping, so its process group still names it when
    // whatever it left running is ended.
    bool ended = false;
    for (;;) {
        siginfo_t info{};
        int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid) {
            ended = true;
            break;
        }
        if (r < 0 && errno != EINTR) break;
        if (left_ms() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (!ended) return failed;
    std::string expected = "wendo " + std::string(version) + " ok";
    std::string_view first_line = std::string_view(said).substr(0, said.find('\n'));
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 || first_line != expected) return failed;
    return {};
}

Result<void> restart_program(const fs::path& exe, const ExecFn& exec) {
    ProgramFiles files = program_files(exe);
    // Exec keeps the process id: the new program finds its own id in the mark.
    write_trial(files.trial);
    start_watcher(files);
    exec(exe.c_str());
    std::string why = os_reason();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(files.previous, ec))) ::rename(files.previous.c_str(), exe.c_str());
    ::unlink(files.trial.c_str());
    sync_folder(exe.parent_path());
    return Error{"Wendo couldn't start the new version (" + why + "); it goes on with this one."};
}

UpdateStart settle_update(const fs::path& exe, const ExecFn& exec) {
    ProgramFiles files = program_files(exe);
    struct stat st {};
    if (::lstat(files.previous.c_str(), &st) != 0) {
        ::unlink(files.trial.c_str());
        return UpdateStart::none;
    }
    pid_t trial = read_trial(files.trial);
    // Installed but never restarted into (the app quit first): a first start too.
    if (trial == 0 || trial == ::getpid()) {
        if (trial == 0) write_trial(files.trial);
        return UpdateStart::trial;
    }
    if (runs_program(trial, files)) return UpdateStart::none;  // it is starting now; this start hands over
    // The new program's first start ended before it was confirmed.
    if (::rename(files.previous.c_str(), exe.c_str()) != 0) return UpdateStart::none;
    ::unlink(files.trial.c_str());
    sync_folder(exe.parent_path());
    log_line("the new version did not start; going back to the previous one");
    exec(exe.c_str());
    return UpdateStart::rolled_back;
}

void confirm_update(const fs::path& exe) {
    ProgramFiles files = program_files(exe);
    ::unlink(files.previous.c_str());
    ::unlink(files.trial.c_str());
    sync_folder(exe.parent_path());
}

Result<void> install_update(const UpdateConfig& config, const UpdateOffer& offer,
                            const std::function<void(std::string json_event)>& progress) {
    return install_update_at(config, offer, own_executable(), progress, ::rename);
}

void restart_into_update() {
    fs::path exe = own_executable();
    if (exe.empty()) return;
    // The instance lock and the bridge sockets are close-on-exec, so the new
    // program starts as the one running instance.
    auto r = restart_program(exe, exec_program);
    log_line(r.error());
}

void note_own_executable() {
    fs::path exe = own_executable();
    if (exe.empty()) return;
    if (settle_update(exe, exec_program) == UpdateStart::trial) {
        g_timeout_add_seconds(kConfirmAfterSeconds, [](gpointer) -> gboolean {
            confirm_update(own_executable());
            return G_SOURCE_REMOVE;
        }, nullptr);
    }
}

int run_self_test() {
    auto fail = [](const std::string& what) {
        log_line("self-test failed (" + what + ")");
        return 1;
    };
    for (const char* page : {"/settings/reminders.html", "/overlay/index.html", "/shared/shell.js",
                             "/vendor/three/build/three.module.js"})
        if (!asset_present(page)) return fail(std::string(page) + " is missing");
    auto index_asset = find_asset("/characters/index.json");
    if (!index_asset) return fail("the pack index is missing");
    auto index = parse_json(index_asset->bytes);
    if (!index || !index->is_object() || !index->contains("packs") || !(*index)["packs"].is_array() ||
        (*index)["packs"].empty())
        return fail("the pack index cannot be read");
    int models = 0;
    for (const auto& id : (*index)["packs"]) {
        if (!id.is_string()) return fail("the pack index cannot be read");
        std::string folder = "/characters/" + id.get<std::string>() + "/";
        auto manifest_asset = find_asset(folder + "character.json");
        if (!manifest_asset) return fail(folder + "character.json is missing");
        auto manifest = parse_json(manifest_asset->bytes);
        if (!manifest || !manifest->is_object() || manifest->value("id", std::string()) != id.get<std::string>())
            return fail(folder + "character.json cannot be read");
        auto model = manifest->find("model");
        if (model == manifest->end()) continue;
        if (!model->is_string()) return fail(folder + "character.json cannot be read");
        // A pack may wait for its model (the demo stands in), but one that
        // is there must read as glTF.
        std::string model_path = folder + model->get<std::string>();
        auto model_asset = find_asset(model_path);
        if (!model_asset) continue;
        bool binary = model_path.ends_with(".glb");
        if (binary ? !model_asset->bytes.starts_with("glTF") : !parse_json(model_asset->bytes).ok())
            return fail(model_path + " is not a glTF model");
        ++models;
    }
    if (models == 0) return fail("no pack has a model");
    std::printf("wendo %s ok\n", running_version().c_str());
    return 0;
}

}  // namespace wendo
