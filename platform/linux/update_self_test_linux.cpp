// Updates on Linux, the proof that a program starts: a downloaded program
// runs its own --self-test in a clean environment before it may replace this
// one, and that option's answer (the built-in pages and packs load).

#include "platform/linux/updater_linux.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/json.h"
#include "base/version.h"
#include "platform/translate.h"
#include "web/assets.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

constexpr int kSelfTestSeconds = 60;  // generous: a loaded machine starting a large program

// Stored untranslated; self_test_program runs it through tr() when it is called.
const char* const kSelfTestFailed = N_("The new version could not start; it was not installed.");

// An asset that is found but holds no bytes counts as missing too.
bool asset_present(std::string_view path) {
    auto asset = find_asset(path);
    return asset && !asset->bytes.empty();
}

}  // namespace

std::string running_version() {
#ifdef WENDO_TEST_HOOKS
    // An unset or empty variable falls through to kVersion. self_test_program does not pass this
    // variable on, so the program it tests reports its own kVersion.
    if (const char* v = std::getenv("WENDO_TEST_VERSION"); v && *v) return v;
#endif
    return kVersion;
}

// Spawns the program, collects its standard output, then waits for its exit. Success needs a
// normal exit with status 0 and a first line that names exactly this version; each failure returns
// the same error.
Result<void> self_test_program(const fs::path& program, std::string_view version) {
    const Error failed{tr(kSelfTestFailed)};
    std::error_code ec;
    std::string tmpl = (fs::temp_directory_path(ec) / "wendo-self-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's in tmpl, so home may only be copied afterwards.
    if (ec || !::mkdtemp(tmpl.data())) return failed;
    const std::string home = tmpl;
    // Removes the folder on each return below. By then a spawned program has been killed or has
    // ended, and has been reaped.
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
    // These pointers lead into the strings of env, so env must not change from here until the
    // spawn.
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
    // The copy on descriptor 1 loses close-on-exec, while both original pipe ends close at exec.
    // Standard error is not redirected, so only standard output is compared.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals would otherwise be inherited through exec.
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

    // One deadline covers both reading and waiting, so the two together get 60 seconds, not 60
    // each.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSelfTestSeconds);
    auto left_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Clamped because a negative timeout would make poll wait without end.
        return static_cast<int>(std::max<long long>(0, left.count()));
    };
    std::string said;
    // Ends at end of file, once all copies of the write end are closed, or at the deadline. A
    // child process that keeps the output open can use up the whole time.
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int n = ::poll(&p, 1, left_ms());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buf[512];
        ssize_t got = ::read(out[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Output beyond the cap is still read but dropped, so a talkative program does not block
        // on a full pipe.
        if (said.size() < 4096) said.append(buf, static_cast<size_t>(got));
    }
    ::close(out[0]);
    // Waited for without reaping, so its process group still names it when
    // whatever it left running is ended.
    bool ended = false;
    for (;;) {
        // Zeroed each round: with WNOHANG, waitid also returns 0 when nothing has ended, and
        // si_pid then stays 0.
        siginfo_t info{};
        int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid) {
            ended = true;
            break;
        }
        if (r < 0 && errno != EINTR) break;
        // Tested after waitid, so a program that has already ended is still noticed when reading
        // used up the time.
        if (left_ms() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (!ended) return failed;
    std::string expected = "wendo " + std::string(version) + " ok";
    // For version 1.4.0 the output "wendo 1.4.0 ok\n" is cut at position 14 and matches. Without a
    // newline the whole output is compared.
    std::string_view first_line = std::string_view(said).substr(0, said.find('\n'));
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 || first_line != expected) return failed;
    return {};
}

// The tested program's side: the line printed at the end must keep the form self_test_program
// expects. Stops at the first failure and returns 1.
int run_self_test() {
    auto fail = [](const std::string& what) {
        log_line("self-test failed (" + what + ")");
        return 1;
    };
    for (const char* page : {"/settings/reminders.html", "/overlay/index.html", "/shared/shell.js", "/shared/bridge.js",
                             "/vendor/three/build/three.module.js"})
        if (!asset_present(page)) return fail(std::string(page) + " is missing");
    auto index_asset = find_asset("/characters/index.json");
    if (!index_asset) return fail("the pack index is missing");
    auto index = parse_json(index_asset->bytes);
    // The order matters: "packs" is looked up only once the index is known to be an object that
    // contains it.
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
        // The id inside the manifest must equal the one in the index, which also names the folder.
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
        // A .glb file is judged by its first four bytes alone, any other model by whether it
        // parses as JSON.
        if (binary ? !model_asset->bytes.starts_with("glTF") : !parse_json(model_asset->bytes).ok())
            return fail(model_path + " is not a glTF model");
        ++models;
    }
    // Packs without a usable model were skipped above, so this catches a build where that holds
    // for all of them. With three packs, one naming no model, one whose file is absent and one
    // good, models is 1 and the test passes.
    if (models == 0) return fail("no pack has a model");
    std::printf("wendo %s ok\n", running_version().c_str());
    return 0;
}

}  // namespace wendo
