// The Linux updater against a loopback release server, with keys and
// signatures made by the minisign tool: what reaches the program file, what is
// left beside it, and how a new program's first start is settled.
#include "platform/linux/updater_linux.h"
#include "update/release_fetch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/loopback_server.h"
#include "tests/support/release_files.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;

using test::base64;
using test::read_file;

// A program whose self-test answers `said` with exit status `status`, padded
// so that it arrives in many pieces.
std::string program_saying(const std::string& said, int status = 0, size_t padding = 300 * 1024) {
    // The script answers when its first argument is --self-test and exits with 3 otherwise, so a
    // start without that argument can't pass for a self-test.
    std::string text = "#!/bin/sh\n[ \"$1\" = --self-test ] && echo '" + said + "' && exit " + std::to_string(status) +
                       "\nexit 3\n";
    // The padding is made of comment lines of 80 bytes each. The shell has exited before it
    // reaches them, so they change the size and not the behaviour; a padding of 0 adds none.
    std::string line(79, '#');
    while (text.size() < padding) text += line + "\n";
    return text;
}

const std::string kOld = "the running program\n";

class UpdaterLinux : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system("command -v minisign >/dev/null"), 0) << "minisign is not installed";
        ASSERT_GE(sodium_init(), 0);
        char tmpl[] = "/tmp/wendo-updater-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // The program has a folder to itself, so that anything found beside it was put there by
        // the updater and not by the release files or the keys.
        fs::create_directories(dir_ / "app");
        fs::create_directories(dir_ / "releases");
        exe_ = dir_ / "app" / "wendo";
        std::ofstream(exe_, std::ios::binary) << kOld;
        fs::permissions(exe_, fs::perms::owner_all);
        for (const char* k : {"a", "b"})
            run("minisign -G -W -p " + (dir_ / (std::string(k) + ".pub")).string() + " -s " +
                (dir_ / (std::string(k) + ".key")).string());
        // The endpoint is empty because these tests build their offers directly and don't ask for
        // a manifest. The running version is 0.1.1, so 0.2.0 counts as newer.
        config_ = {"", base64(read_file(dir_ / "a.pub")), "linux-x86_64", "0.1.1"};
        config_.test_loopback_http = true;  // the release server is plain http on loopback
        server_ = std::make_unique<LoopbackServer>([this](test::Connection& c) { serve(c); });
    }
    void TearDown() override {
        // The server goes first, because its handler reads the release file that is removed next.
        server_.reset();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    static void run(const std::string& cmd) {
        ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()), 0) << cmd;
    }

    // Writes a release file and signs it as `comment` says.
    UpdateOffer release(const std::string& content, const std::string& version, const std::string& comment,
                        const char* key = "a.key") {
        // The version goes into the offer and the comment into the signature, so a test can make
        // the two disagree. The file is written and closed before minisign reads it.
        fs::path file = dir_ / "releases" / "wendo";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        run("minisign -S -s " + (dir_ / key).string() + " -m " + file.string() + " -x " + file.string() +
            ".minisig -t '" + comment + "'");
        served_ = file;
        return {version, "", "", server_->base() + "/wendo", base64(read_file(file.string() + ".minisig"))};
    }

    // Announces the full size even when it will send half, so that the client can tell a cut
    // download from a short file. The size is read on each request and so includes bytes added
    // after signing.
    void serve(test::Connection& c) {
        std::ifstream in(served_, std::ios::binary);
        std::string size = std::to_string(fs::file_size(served_));
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\nConnection: close\r\n\r\n")) return;
        // With cut_ set, a file of 300000 bytes ends after 150000: two pieces of 65536 and a last
        // one of 18928.
        uintmax_t limit = cut_ ? fs::file_size(served_) / 2 : UINTMAX_MAX;
        std::string buf(64 * 1024, '\0');
        for (uintmax_t sent = 0; sent < limit && in;) {
            in.read(buf.data(), static_cast<std::streamsize>(std::min<uintmax_t>(buf.size(), limit - sent)));
            // At the end of the file the read fails but gcount still holds the last short piece,
            // so the count is tested here and not the stream; otherwise that piece would be lost.
            if (in.gcount() <= 0 || !c.send(std::string_view(buf.data(), static_cast<size_t>(in.gcount())))) return;
            sent += static_cast<uintmax_t>(in.gcount());
        }
    }

    Result<void> install(const UpdateOffer& offer, RenameFn rename_file = ::rename) {
        // Cleared first, so that events_ holds the events of this install alone.
        events_.clear();
        return install_update(config_, offer, [this](std::string e) { events_.push_back(e); },
                              [&] { return new_program_at(exe_, rename_file); });
    }

    // Names in the program's folder besides the program.
    std::vector<std::string> beside() {
        // Directory order is unspecified, so the names are sorted before the tests compare them
        // with a list.
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir_ / "app"))
            if (e.path() != exe_) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_, exe_, served_;
    UpdateConfig config_;
    std::unique_ptr<LoopbackServer> server_;
    bool cut_ = false;
    std::vector<std::string> events_;
};

TEST_F(UpdaterLinux, InstallsAVerifiedProgramThatPassesItsSelfTest) {
    std::string fresh = program_saying("wendo 0.2.0 ok");
    auto r = install(release(fresh, "0.2.0", "wendo 0.2.0 linux-x86_64"));
    ASSERT_TRUE(r.ok()) << r.error();
    // The installed file must match byte for byte, and the checks below add that it is executable
    // and that the old program is kept beside it for a way back.
    EXPECT_EQ(read_file(exe_), fresh);
    EXPECT_EQ(::access(exe_.c_str(), X_OK), 0);
    EXPECT_EQ(beside(), std::vector<std::string>{".wendo.previous"});
    EXPECT_EQ(read_file(dir_ / "app" / ".wendo.previous"), kOld);

    ASSERT_GE(events_.size(), 3u);
    // Parsed before comparing, so that spacing and key order don't matter. The length is expected
    // to be null although serve() does send one.
    EXPECT_EQ(nlohmann::json::parse(events_.front()), nlohmann::json::parse(R"({"event":"Started","data":{"contentLength":null}})"));
    EXPECT_EQ(nlohmann::json::parse(events_.back()), nlohmann::json::parse(R"({"event":"Finished"})"));
    // More than four events means Started, Finished and at least three pieces between them.
    EXPECT_GT(events_.size(), 4u) << "the download arrives in pieces";
}

TEST_F(UpdaterLinux, RefusedOrBrokenReleasesLeaveNothingBehind) {
    const std::string good = program_saying("wendo 0.2.0 ok");
    struct Row {
        const char* name;
        std::string content, version, comment;
        // The error must begin with this text; it may go on with details, as the message for a
        // failed rename does.
        const char* expected;
        bool cut = false;
        bool tamper = false;     // the served file differs from the signed one
        size_t disk_limit = 0;   // bytes a file may grow to, as on a full disk
        bool fail_rename = false;
        // Whether the release server should be asked at all. An offer that its signed comment or
        // its version already rules out is refused before the download.
        bool fetches = true;
    };
    // Every row must end with the old program in place and nothing beside it. The self-test rows
    // each break one condition: the right words with exit status 1, the words of another version
    // with status 0, and status 0 with no words. So both the status and the text have to be right.
    const Row rows[] = {
        {"a cut download", good, "0.2.0", "wendo 0.2.0 linux-x86_64", "The download of the update broke off.", true},
        {"a changed program", good, "0.2.0", "wendo 0.2.0 linux-x86_64", kSignatureRefused, false, true},
        {"an older release offered as newer", good, "9.9.9", "wendo 0.2.0 linux-x86_64", kOtherReleaseRefused,
         false, false, 0, false, false},
        {"the running version", good, "0.1.1", "wendo 0.1.1 linux-x86_64", kNotNewerRefused, false, false, 0, false,
         false},
        {"a program whose self-test fails", program_saying("wendo 0.2.0 ok", 1), "0.2.0", "wendo 0.2.0 linux-x86_64",
         "The new version could not start; it was not installed."},
        {"a program that is another version", program_saying("wendo 0.1.0 ok"), "0.2.0", "wendo 0.2.0 linux-x86_64",
         "The new version could not start; it was not installed."},
        {"a program without the self-test", "#!/bin/sh\nexit 0\n", "0.2.0", "wendo 0.2.0 linux-x86_64",
         "The new version could not start; it was not installed."},
        {"a full disk", good, "0.2.0", "wendo 0.2.0 linux-x86_64", "There isn't enough free disk space for the update.",
         false, false, 64 * 1024},
        {"a failed rename", good, "0.2.0", "wendo 0.2.0 linux-x86_64", "Wendo can't replace its program file: ", false,
         false, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateOffer offer = release(row.content, row.version, row.comment);
        // Appended after signing, as a shell comment. The program would still pass its self-test,
        // so it is the signature that has to stop it.
        if (row.tamper) std::ofstream(served_, std::ios::binary | std::ios::app) << "\n# changed\n";
        cut_ = row.cut;
        size_t requests = server_->requests().size();

        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. Ignored,
        // it lets the write fail with an error the updater can report.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        if (row.disk_limit) {
            rlimit limited = saved;
            // Lowers just the soft limit, which can be raised again without privileges. It comes
            // after release(), which writes the full file of about 300 KiB in this same process
            // and would hit the 64 KiB limit itself.
            limited.rlim_cur = row.disk_limit;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        // Fails as rename does between two file systems, by setting errno and returning -1,
        // without touching either file.
        auto r = install(offer, row.fail_rename ? RenameFn([](const char*, const char*) {
            errno = EXDEV;
            return -1;
        })
                                                : RenameFn(::rename));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Limit and handler are restored before the checks: a failed ASSERT leaves the test at
        // once and would otherwise carry both into later tests.
        std::signal(SIGXFSZ, old_handler);

        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind(row.expected, 0), 0u) << r.error();
        EXPECT_EQ(read_file(exe_), kOld);
        EXPECT_EQ(beside(), std::vector<std::string>{});
        // Compared with the count taken before the install, because the server has seen the
        // requests of earlier rows.
        EXPECT_EQ(server_->requests().size() > requests, row.fetches);
    }
}

TEST_F(UpdaterLinux, PlantedLinksAreNotFollowed) {
    fs::path victim = dir_ / "victim";
    std::ofstream(victim) << "keep me";
    // Names the updater uses in this folder, or might be thought to use, all pointing at one file
    // outside it. Opening any of them for writing in the ordinary way would change that file.
    for (const char* name : {"wendo.update", ".wendo.update-0123456789abcdef", ".wendo.previous", ".wendo.trial"})
        fs::create_symlink(victim, dir_ / "app" / name);
    std::string fresh = program_saying("wendo 0.2.0 ok");
    auto r = install(release(fresh, "0.2.0", "wendo 0.2.0 linux-x86_64"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_EQ(read_file(exe_), fresh);
    // Reads the old program's bytes, so the planted link has been replaced by a file of its own
    // and not written through.
    EXPECT_EQ(read_file(dir_ / "app" / ".wendo.previous"), kOld);

    // The exec is made to fail, so restart_program returns to the test and the outside file can be
    // checked once more after its work in the folder.
    auto restarted = restart_program(exe_, [](const char*) {
        errno = ENOEXEC;
        return -1;
    });
    EXPECT_FALSE(restarted.ok());
    EXPECT_EQ(read_file(victim), "keep me");
}

// The download goes to disk piece by piece: the process's peak memory grows
// by far less than the program's size.
TEST_F(UpdaterLinux, StreamsTheDownloadToDisk) {
    // 48 * 1024 * 1024 = 50331648 bytes.
    const size_t size = 48u << 20;
    fs::path file = dir_ / "releases" / "wendo";
    {
        std::ofstream out(file, std::ios::binary);
        // No padding is asked for: the script's head is enough here, and the filler is written
        // straight to the file.
        std::string head = program_saying("wendo 0.2.0 ok", 0, 0);
        out << head;
        std::string line(1023, '#');
        line += '\n';
        // Written line by line, because the peak that is measured below never falls. A 48 MiB
        // string built here would raise it beforehand and hide a download held in memory. The file
        // ends less than one 1024-byte line past the size.
        for (size_t n = head.size(); n < size; n += line.size()) out << line;
    }
    // Signed by hand, since release() takes the whole content as a string.
    run("minisign -S -s " + (dir_ / "a.key").string() + " -m " + file.string() + " -x " + file.string() +
        ".minisig -t 'wendo 0.2.0 linux-x86_64'");
    served_ = file;
    UpdateOffer offer{"0.2.0", "", "", server_->base() + "/wendo", base64(read_file(file.string() + ".minisig"))};

    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    auto r = install(offer);
    ::getrusage(RUSAGE_SELF, &after);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(fs::file_size(exe_), fs::file_size(file));
    // Linux gives ru_maxrss in KiB. The release server runs in this process too, so its 64 KiB
    // buffer is part of the figure.
    long grown_kib = after.ru_maxrss - before.ru_maxrss;
    RecordProperty("peak_growth_kib", static_cast<int>(grown_kib));
    // The bound of 16 MiB is a third of the program's size, so holding the whole download in new
    // memory would exceed it.
    EXPECT_LT(grown_kib, 16 * 1024) << "peak memory grew by " << grown_kib << " KiB for a 48 MiB program";
}

TEST_F(UpdaterLinux, ExecFailurePutsThePreviousProgramBack) {
    std::string fresh = program_saying("wendo 0.2.0 ok");
    ASSERT_TRUE(install(release(fresh, "0.2.0", "wendo 0.2.0 linux-x86_64")).ok());
    std::string tried;
    // A successful exec doesn't return, so this replacement returns -1 to take the path where the
    // new program can't be started. The old one must then be back under its name, with no mark or
    // copy left.
    auto r = restart_program(exe_, [&](const char* path) {
        tried = path;
        errno = ENOEXEC;
        return -1;
    });
    EXPECT_EQ(tried, exe_.string());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(read_file(exe_), kOld);
    EXPECT_EQ(beside(), std::vector<std::string>{});
}

// Gives the id of a process that has ended. Waiting for it matters: until then the child would
// remain as a zombie and its id would still be in use.
pid_t dead_pid() {
    pid_t pid = ::fork();
    // _exit skips exit handlers and stream buffers, which the child has inherited from the test
    // program and must not run or flush a second time.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A process whose program file is `exe`: a copy of sleep.
pid_t running_copy_of_sleep(const fs::path& exe) {
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(exe.c_str(), exe.c_str(), "30", nullptr);
        ::_exit(127);
    }
    // Until the exec has happened, /proc still names the test program.
    std::error_code ec;
    // Looks every 10 ms, up to 200 times, so for about 2 seconds. The error code keeps
    // read_symlink from throwing while the link can't be read.
    for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) != exe; ++i)
        ::usleep(10 * 1000);
    return pid;
}

// A start of the program with the files an update left beside it.
TEST_F(UpdaterLinux, FirstStartOfANewProgramIsSettled) {
    const std::string fresh = "the new program\n";
    struct Row {
        const char* name;
        bool previous;
        // -1 is a placeholder too: the loop starts a real process and puts its id in the mark.
        pid_t trial;  // 0: no mark
        UpdateStart expected;
        std::string program_after;
        std::vector<std::string> beside_after;
        bool execs;
    };
    const pid_t self = ::getpid();
    // What decides is whose id the mark holds. With a kept program and either this process's id or
    // no mark, the start is a trial. With the id of a live process that runs this program file,
    // nothing is touched. With a dead id, or the parent's id, which is alive but runs another
    // program, the old program comes back.
    const Row rows[] = {
        {"no update", false, 0, UpdateStart::none, fresh, {}, false},
        {"a stale mark alone", false, dead_pid(), UpdateStart::none, fresh, {}, false},
        {"the restart into the new program", true, self, UpdateStart::trial, fresh,
         {".wendo.previous", ".wendo.trial"}, false},
        {"installed, then quit before the restart", true, 0, UpdateStart::trial, fresh,
         {".wendo.previous", ".wendo.trial"}, false},
        {"a start while the new program starts", true, -1, UpdateStart::none, fresh,
         {".wendo.previous", ".wendo.trial"}, false},
        {"the new program's id now runs another program", true, ::getppid(), UpdateStart::rolled_back, kOld, {},
         true},
        {"the new program ended before it was confirmed", true, dead_pid(), UpdateStart::rolled_back, kOld, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty folder, because the row before it may have left a program,
        // a mark or a kept copy.
        for (auto& e : fs::directory_iterator(dir_ / "app")) fs::remove(e.path());
        std::ofstream(exe_) << fresh;
        if (row.previous) std::ofstream(dir_ / "app" / ".wendo.previous") << kOld;
        pid_t trial = row.trial;
        pid_t starting = 0;  // -1: the new program, running now
        if (trial == -1) {
            // This replaces the program file with the copy of sleep, so that /proc names that file
            // as the program of the marked process.
            starting = running_copy_of_sleep(exe_);
            ASSERT_GT(starting, 0);
            trial = starting;
        }
        if (trial) std::ofstream(dir_ / "app" / ".wendo.trial") << trial << "\n";
        // In that row the program file is now the copy of sleep and not the row's text, so the
        // expected bytes are read just before the call.
        std::string program_after = starting ? read_file(exe_) : row.program_after;
        std::string executed;
        // After a rollback settle_update execs the program it has put back. The replacement notes
        // the path and fails, so that control returns here; in the other rows it must not be
        // called.
        auto start = settle_update(exe_, [&](const char* path) {
            executed = path;
            errno = ENOEXEC;
            return -1;
        });
        if (starting) {
            ::kill(starting, SIGKILL);
            ::waitpid(starting, nullptr, 0);
        }
        EXPECT_EQ(start, row.expected);
        EXPECT_EQ(read_file(exe_), program_after);
        EXPECT_EQ(beside(), row.beside_after);
        EXPECT_EQ(executed, row.execs ? exe_.string() : "");
        if (start == UpdateStart::trial) {
            // The mark names this process, also in the row that began without one, so
            // settle_update has written it there.
            EXPECT_EQ(std::atol(read_file(dir_ / "app" / ".wendo.trial").c_str()), self);
            // Confirming ends the trial: the kept program and the mark go, and the new program
            // stays.
            confirm_update(exe_);
            EXPECT_EQ(beside(), std::vector<std::string>{});
            EXPECT_EQ(read_file(exe_), fresh);
        }
    }
}

}  // namespace
}  // namespace wendo

namespace wendo {
namespace {

// The restart's watcher, seen from outside: a child process plays the running
// program, "execs" the new one and ends (without threads of its own, so that
// the fork is sound).
TEST(UpdateWatcher, PutsThePreviousProgramBackWhenTheNewOneEndsFirst) {
    struct Row {
        const char* name;
        bool confirms;  // the new program confirms its start before it ends
    };
    const Row rows[] = {{"the new program ends at once", false}, {"the new program ran, then quit", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        char tmpl[] = "/tmp/wendo-watcher-XXXXXX";
        fs::path dir = mkdtemp(tmpl);
        fs::path exe = dir / "wendo", restored = dir / "restored";
        const std::string fresh = "the new program\n";
        // When run, the old program writes the path it was started by into a file, which proves
        // both that it ran and from where.
        const std::string old = "#!/bin/sh\necho \"$0\" > '" + restored.string() + "'\n";
        std::ofstream(exe) << fresh;
        std::ofstream(dir / ".wendo.previous") << old;
        // The kept program needs its execute permission, because here it is really started again
        // once it is back in place.
        fs::permissions(dir / ".wendo.previous", fs::perms::owner_all);

        // The restart takes place in a child, because the watcher acts when the process that
        // restarted comes to an end, and the test has to live on to see it.
        pid_t child = ::fork();
        if (child == 0) {
            (void)restart_program(exe, [&](const char*) -> int {
                // Confirming before the exit is the one difference between the two rows; from
                // outside, both look like a program that has ended.
                if (row.confirms) confirm_update(exe);
                ::_exit(0);
            });
            ::_exit(1);
        }
        ASSERT_GT(child, 0);
        ::waitpid(child, nullptr, 0);

        // That something doesn't happen can't be polled for, so this gives the watcher half a
        // second in which it could wrongly bring the old program back.
        if (row.confirms) {
            ::usleep(500 * 1000);
            EXPECT_FALSE(fs::exists(restored));
            EXPECT_EQ(read_file(exe), fresh);
        } else {
            // The old program is put back and started by another process after the child has
            // ended, so its file is looked for every 50 ms, for up to about 10 seconds.
            for (int i = 0; i < 200 && read_file(restored).empty(); ++i) ::usleep(50 * 1000);
            // The path is the program's own and not that of the kept copy, so the old program was
            // first moved into place and then started. The line break comes from echo.
            EXPECT_EQ(read_file(restored), exe.string() + "\n") << "the previous program runs again";
            EXPECT_EQ(read_file(exe), old);
        }
        // Either way the update is settled: neither the kept program nor the mark may remain to
        // influence the next start.
        EXPECT_FALSE(fs::exists(dir / ".wendo.previous"));
        EXPECT_FALSE(fs::exists(dir / ".wendo.trial"));
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace wendo
