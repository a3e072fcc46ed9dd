#include "engine/MemoryPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{
void* volatile lastBlock = nullptr; // the compiler may not drop the allocation

// Once the process keeps freed memory, a block the size of a large window's image comes from the
// heap rather than a mapping of its own, and freeing it leaves its pages in the process, still in
// place, for the next one. Own process: the setting is the whole process's.
TEST (MemoryPagesIsolated, FreedLargeBlocksStayInTheProcessForReuse)
{
    harmolux::keepFreedMemoryForReuse();
    constexpr size_t bytes = 16u << 20;
    const auto before = mallinfo2();
    auto* block = static_cast<unsigned char*> (std::malloc (bytes));
    ASSERT_NE (block, nullptr);
    std::memset (block, 1, bytes);
    lastBlock = block;
    EXPECT_EQ (mallinfo2().hblkhd, before.hblkhd) << "no mapping of its own";
    std::free (block);

    // The whole pages inside the freed block: still mapped and resident (a mapping handed back
    // to the system makes mincore fail).
    const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    const auto first = ((std::uintptr_t) block + page - 1) / page * page;
    const auto end = ((std::uintptr_t) block + bytes) / page * page;
    std::vector<unsigned char> resident ((end - first) / page);
    ASSERT_EQ (mincore (reinterpret_cast<void*> (first), end - first, resident.data()), 0) << "the block was unmapped";
    size_t kept = 0;
    for (auto r : resident)
        kept += (r & 1u) != 0 ? 1 : 0;
    EXPECT_EQ (kept, resident.size()) << "pages of the freed block given back";
}
} // namespace
