/*
 * Counts the heap allocations, frees and mutex locks that the heap hooks report on the current
 * thread. A listener installed during static initialisation raises running totals, and a
 * ScopedAllocationCounter reports how far they have moved since its construction. The totals,
 * starting values and mutex list belong to the thread, not to the object, so a counter must be
 * read on the thread that made it, and a second one there restarts the first one's figures.
 */
#include "support/AllocationCounter.h"

#include "support/HeapHooks.h"

namespace
{
// Plain thread-locals of the executable: static TLS, so reading them never allocates.
thread_local std::size_t allocationCount = 0, freeCount = 0, lockCount = 0;
thread_local std::array<const void*, 32> mutexes {};
thread_local std::size_t numMutexes = 0;

// Keeps distinct mutexes only: locking A, B, A gives three locks but two entries. Once the array
// is full, further mutexes are left out though their locks still count.
void noteMutex (const void* m)
{
    for (std::size_t i = 0; i < numMutexes; ++i)
        if (mutexes[i] == m)
            return;
    if (numMutexes < mutexes.size())
        mutexes[numMutexes++] = m;
}

[[maybe_unused]] const bool listening = []
{
    harmolux::heap_hooks::Listener l;
    l.allocation = [] (const void*) { ++allocationCount; };
    l.release = [] (const void*) { ++freeCount; };
    l.lock = [] (pthread_mutex_t* m, const void*)
    {
        ++lockCount;
        noteMutex (m);
        return false;
    };
    harmolux::heap_hooks::setListener (l);
    return true;
}();

thread_local std::size_t startAllocations = 0, startFrees = 0, startLocks = 0;
} // namespace

namespace harmolux::test
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    // The totals are never reset: a start of 120 and a total of 123 read as 3.
    startAllocations = allocationCount;
    startFrees = freeCount;
    startLocks = lockCount;
    numMutexes = 0;
    heap_hooks::setReporting (true);
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    heap_hooks::setReporting (false);
}

void ScopedAllocationCounter::stop()
{
    if (stopped)
        return;
    heap_hooks::setReporting (false);
    stoppedAllocations = allocationCount - startAllocations;
    stoppedFrees = freeCount - startFrees;
    stoppedLocks = lockCount - startLocks;
    stopped = true;
}

std::size_t ScopedAllocationCounter::allocations() const { return stopped ? stoppedAllocations : allocationCount - startAllocations; }
std::size_t ScopedAllocationCounter::frees() const { return stopped ? stoppedFrees : freeCount - startFrees; }
std::size_t ScopedAllocationCounter::locks() const { return stopped ? stoppedLocks : lockCount - startLocks; }
// Only the first numLockedMutexes() entries count; later ones may be left from an earlier counter.
const std::array<const void*, 32>& ScopedAllocationCounter::lockedMutexes() const { return mutexes; }
std::size_t ScopedAllocationCounter::numLockedMutexes() const { return numMutexes; }
bool ScopedAllocationCounter::isActive() { return heap_hooks::isActive(); }
} // namespace harmolux::test
