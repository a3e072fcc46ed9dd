#pragma once

#include <array>
#include <cstddef>

namespace harmolux::test
{
/** Counts what the calling thread asks of the heap and of pthread mutexes while it is alive,
    through the heap hooks (HeapHooks.h), so JUCE's containers and buffers are seen as well as our
    own code. Builds with AddressSanitizer count nothing (see isActive). */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    /** Ends the counting and keeps the figures as they are now. A check that fails allocates
        its message on this thread; stopping first keeps that out of the figures it reads next. */
    void stop();

    /** Every heap call: allocations, reallocations and frees. */
    std::size_t count() const { return allocations() + frees(); }
    std::size_t allocations() const;
    std::size_t frees() const;
    /** pthread_mutex_lock calls, and the distinct mutexes they took (the first few). */
    std::size_t locks() const;
    const std::array<const void*, 32>& lockedMutexes() const;
    std::size_t numLockedMutexes() const;

    /** False when the heap functions could not be replaced (sanitizer builds). */
    static bool isActive();

private:
    bool stopped = false;
    std::size_t stoppedAllocations = 0, stoppedFrees = 0, stoppedLocks = 0;
};
} // namespace harmolux::test
