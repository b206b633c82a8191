// Giving idle memory back: the pages of a file mapped here alone leave the
// process, and nothing anyone wrote is lost, in the heap or in a private copy.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include "platform/linux/idle_memory_linux.h"

namespace wendo::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSize = 8u << 20;

// Resident kilobytes of the mapping that starts at `at`.
long resident_kb(const void* at) {
    std::FILE* f = std::fopen("/proc/self/smaps", "re");
    if (!f) return -1;
    char line[4096];
    bool ours = false;
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long start = 0, end = 0;
        char perms[8];
        if (std::sscanf(line, "%lx-%lx %7s ", &start, &end, perms) == 3) {
            ours = start == reinterpret_cast<std::uintptr_t>(at);
        } else if (ours && std::sscanf(line, "Rss: %ld kB", &kb) == 1) {
            break;
        }
    }
    std::fclose(f);
    return kb;
}

// A file on a disk-backed file system: tmpfs pages could only go to swap.
fs::path disk_file(const std::string& name) {
    for (fs::path dir : {fs::current_path(), fs::path("/var/tmp")}) {
        struct statfs st {};
        if (::statfs(dir.c_str(), &st) == 0 && st.f_type != TMPFS_MAGIC) return dir / name;
    }
    return {};
}

struct MappedFile {
    fs::path path;
    int fd = -1;
    char* data = nullptr;
    MappedFile(const fs::path& p, char fill, int prot) : path(p) {
        fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<char> bytes(kSize, fill);
        if (fd < 0 || ::write(fd, bytes.data(), kSize) != static_cast<ssize_t>(kSize) || ::fsync(fd) != 0) return;
        void* at = ::mmap(nullptr, kSize, prot, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) data = static_cast<char*>(at);
    }
    ~MappedFile() {
        if (data) ::munmap(data, kSize);
        if (fd >= 0) ::close(fd);
        std::error_code ec;
        fs::remove(path, ec);
    }
};

TEST(IdleMemory, FilePagesLeaveAndWrittenPagesStay) {
    fs::path ro = disk_file("idle-memory-ro.bin"), rw = disk_file("idle-memory-rw.bin");
    if (ro.empty()) GTEST_SKIP() << "no disk-backed folder to map a file from";
    MappedFile code(ro, 'c', PROT_READ);
    MappedFile copy(rw, 'f', PROT_READ | PROT_WRITE);
    ASSERT_TRUE(code.data && copy.data);

    // Like a library's code: read, never written.
    unsigned sum = 0;
    for (std::size_t i = 0; i < kSize; i += 4096) sum += static_cast<unsigned char>(code.data[i]);
    ASSERT_EQ(sum, 'c' * (kSize / 4096));
    // Like relocated data and the heap: written, so private to this process.
    std::memset(copy.data, 'w', kSize);
    std::vector<char> heap(kSize, 'h');
    ASSERT_GT(resident_kb(code.data), 7 * 1024);

    IdleMemoryReport report = return_idle_memory();
    if (!report.supported) GTEST_SKIP() << "this kernel cannot page out";
    EXPECT_GT(report.mappings_advised, 0u);

    EXPECT_LT(resident_kb(code.data), 1024) << "the read-only file pages stayed resident";
    EXPECT_GT(resident_kb(copy.data), 7 * 1024) << "a written private mapping was paged out";
    for (std::size_t i = 0; i < kSize; i += 4096) {
        ASSERT_EQ(code.data[i], 'c') << i;
        ASSERT_EQ(copy.data[i], 'w') << i;
        ASSERT_EQ(heap[i], 'h') << i;
    }
}

}  // namespace
}  // namespace wendo::platform
