#include "support/AllocationCounter.h"

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
 #define HARMOLUX_COUNT_HEAP 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define HARMOLUX_COUNT_HEAP 0
 #endif
#endif
#ifndef HARMOLUX_COUNT_HEAP
 #define HARMOLUX_COUNT_HEAP 1
#endif

namespace
{
// Plain thread-locals of the executable: static TLS, so reading them never allocates.
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0, freeCount = 0, lockCount = 0;
thread_local std::array<const void*, 32> mutexes {};
thread_local std::size_t numMutexes = 0;

inline void countAllocation()
{
    if (counting)
        ++allocationCount;
}

inline void countFree (void* p)
{
    if (counting && p != nullptr)
        ++freeCount;
}

void noteMutex (const void* m)
{
    for (std::size_t i = 0; i < numMutexes; ++i)
        if (mutexes[i] == m)
            return;
    if (numMutexes < mutexes.size())
        mutexes[numMutexes++] = m;
}
} // namespace

#if HARMOLUX_COUNT_HEAP
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);
void* __libc_memalign (std::size_t, std::size_t);

// glibc's own entry point, under its older version name, so the replacement below can reach it.
__asm__ (".symver harmolux_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
int harmolux_real_mutex_lock (pthread_mutex_t*);

void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    countAllocation();
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    countFree (p);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    countAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr && size != 0)
        return ENOMEM;
    *result = p;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (counting)
    {
        ++lockCount;
        noteMutex (m);
    }
    return harmolux_real_mutex_lock (m);
}
}
#endif

namespace harmolux::test
{
namespace
{
thread_local std::size_t startAllocations = 0, startFrees = 0, startLocks = 0;
}

ScopedAllocationCounter::ScopedAllocationCounter()
{
    startAllocations = allocationCount;
    startFrees = freeCount;
    startLocks = lockCount;
    numMutexes = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = false;
}

std::size_t ScopedAllocationCounter::allocations() const { return allocationCount - startAllocations; }
std::size_t ScopedAllocationCounter::frees() const { return freeCount - startFrees; }
std::size_t ScopedAllocationCounter::locks() const { return lockCount - startLocks; }
const std::array<const void*, 32>& ScopedAllocationCounter::lockedMutexes() const { return mutexes; }
std::size_t ScopedAllocationCounter::numLockedMutexes() const { return numMutexes; }
bool ScopedAllocationCounter::isActive() { return HARMOLUX_COUNT_HEAP != 0; }
} // namespace harmolux::test
