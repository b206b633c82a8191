#include "idle_memory_linux.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

namespace wendo::platform {

IdleMemoryReport return_idle_memory() {
    IdleMemoryReport report;
    malloc_trim(0);
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return report;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0, inode = 0;
        char perms[8] = {};
        int path_at = 0;
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %lu %n", &start, &end, perms, &inode, &path_at) < 4) continue;
        // Only pages backed by a file: the kernel drops them when no other
        // process maps them and reads them back if touched. Anonymous memory
        // (the heap, stacks, the graphics buffers) is left alone.
        if (inode == 0 || line[path_at] != '/' || std::strncmp(line + path_at, "/dev/", 5) == 0) continue;
        // Writable private mappings may hold copies that only swap can keep.
        if (perms[1] == 'w') continue;
        if (madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT) == 0) {
            ++report.mappings_advised;
        } else if (errno == EINVAL && report.mappings_advised == 0) {
            // Kernels before 5.4 know no MADV_PAGEOUT.
            report.supported = false;
            break;
        }
    }
    std::fclose(maps);
    return report;
}

}  // namespace wendo::platform
