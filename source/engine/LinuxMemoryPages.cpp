#include "engine/MemoryPages.h"

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
 #define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it with EINVAL
#endif

namespace harmolux
{
void populatePages (void* start, size_t bytes)
{
    static const auto pageSize = (uintptr_t) sysconf (_SC_PAGESIZE);
    if (start == nullptr || bytes < pageSize || pageSize == 0)
        return;
    // madvise wants a page-aligned start; only the pages wholly inside the block are asked for.
    const auto first = ((uintptr_t) start + pageSize - 1) / pageSize * pageSize;
    const auto end = ((uintptr_t) start + bytes) / pageSize * pageSize;
    if (end > first)
        madvise (reinterpret_cast<void*> (first), end - first, MADV_POPULATE_WRITE);
}

void keepFreedMemoryForReuse()
{
    // Fixed thresholds also stop the C library from adjusting them as blocks come and go.
    mallopt (M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt (M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}
} // namespace harmolux
