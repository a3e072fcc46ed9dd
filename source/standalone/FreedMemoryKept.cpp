// Compiled into the standalone program only: the process is ours, so freed memory is kept for
// the next allocations before anything large is made (see keepFreedMemoryForReuse).

#include "engine/MemoryPages.h"

namespace
{
struct FreedMemoryKept
{
    FreedMemoryKept() { harmolux::keepFreedMemoryForReuse(); }
};

const FreedMemoryKept freedMemoryKept;
} // namespace
