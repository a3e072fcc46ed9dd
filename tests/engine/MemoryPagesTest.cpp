#include "engine/MemoryPages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace
{
void* volatile lastBlock = nullptr; // the compiler may not drop the allocation

// Once the process keeps freed memory, a block the size of a large window's image comes from the
// heap rather than a mapping of its own, and freeing it leaves the memory in the process for the
// next one (its pages already in place). Own process: the setting is the whole process's.
TEST (MemoryPagesIsolated, FreedLargeBlocksStayInTheProcessForReuse)
{
    harmolux::keepFreedMemoryForReuse();
    constexpr size_t bytes = 16u << 20;
    const auto before = mallinfo2();
    auto* block = std::malloc (bytes);
    ASSERT_NE (block, nullptr);
    std::memset (block, 1, bytes);
    lastBlock = block;
    const auto held = mallinfo2();
    EXPECT_EQ (held.hblkhd, before.hblkhd) << "no mapping of its own";
    std::free (block);
    const auto after = mallinfo2();
    EXPECT_GE (after.fordblks, before.fordblks + bytes) << "the freed memory stays in the heap";
    EXPECT_EQ (after.arena, held.arena) << "the heap was not trimmed";
}
} // namespace
