#pragma once

#include <cstddef>

namespace wendo::platform {

struct IdleMemoryReport {
    std::size_t mappings_advised = 0;  // file-backed mappings handed to the kernel
    bool supported = true;             // false where the kernel has no MADV_PAGEOUT
};

// Gives back to the system what the last web view left behind in this
// process: free heap, and the pages of files mapped here alone (WebKit's, the
// GL driver's) that stay mapped for the process's life. Nothing is unmapped
// and no content is lost; a page needed again is read back on first touch.
IdleMemoryReport return_idle_memory();

}  // namespace wendo::platform
