#include "HeapCounter.h"

#include <execinfo.h>
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
 #define VALIDATOR_COUNT_HEAP 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define VALIDATOR_COUNT_HEAP 0
 #endif
#endif
#ifndef VALIDATOR_COUNT_HEAP
 #define VALIDATOR_COUNT_HEAP 1
#endif

namespace
{
// Plain thread-locals of the executable: static TLS, so touching them never allocates.
thread_local bool counting = false;
thread_local bool inPlugin = false;
thread_local validator::heap::Split counts;

bool recordingSites = false;
thread_local bool insideSiteRecord = false;
validator::heap::LockSite sites[32];
int siteCount = 0;

void recordSite()
{
    if (insideSiteRecord)
        return;
    insideSiteRecord = true;
    void* frames[8] {};
    const int depth = backtrace (frames, 8);
    // frames[0] is this function, frames[1] the replacement pthread_mutex_lock.
    validator::heap::LockSite site;
    for (int i = 2; i < depth && site.depth < 6; ++i)
        site.frames[site.depth++] = frames[i];
    bool found = false;
    for (int i = 0; i < siteCount && ! found; ++i)
        if (std::equal (site.frames, site.frames + 6, sites[i].frames))
        {
            ++sites[i].count;
            found = true;
        }
    if (! found && siteCount < 32)
    {
        site.count = 1;
        sites[siteCount++] = site;
    }
    insideSiteRecord = false;
}

extern "C" char __executable_start, etext; // this program's code, from the linker

/** The plug-in's side: inside its process call, and not in code of this program that the plug-in
    calls back (the host's event lists take their own locks while the plug-in reads them). */
inline validator::heap::Counts& side (const void* caller)
{
    const bool hostCode = caller >= static_cast<const void*> (&__executable_start) && caller < static_cast<const void*> (&etext);
    return inPlugin && ! hostCode ? counts.plugin : counts.host;
}

#define VALIDATOR_CALLER __builtin_extract_return_addr (__builtin_return_address (0))

inline void countAllocation (const void* caller)
{
    if (counting)
        ++side (caller).allocations;
}

inline void countFree (void* p, const void* caller)
{
    if (counting && p != nullptr)
        ++side (caller).frees;
}
} // namespace

#if VALIDATOR_COUNT_HEAP
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);
void* __libc_memalign (std::size_t, std::size_t);

// glibc's own entry points, under their older version names, so the replacements reach them.
__asm__ (".symver validator_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
int validator_real_mutex_lock (pthread_mutex_t*);
__asm__ (".symver validator_real_mutex_trylock, __pthread_mutex_trylock@GLIBC_2.2.5");
int validator_real_mutex_trylock (pthread_mutex_t*);

void* malloc (std::size_t size)
{
    countAllocation (VALIDATOR_CALLER);
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    countAllocation (VALIDATOR_CALLER);
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    countAllocation (VALIDATOR_CALLER);
    return __libc_realloc (p, size);
}

void free (void* p)
{
    countFree (p, VALIDATOR_CALLER);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation (VALIDATOR_CALLER);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation (VALIDATOR_CALLER);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    countAllocation (VALIDATOR_CALLER);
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
        auto& c = side (VALIDATOR_CALLER);
        ++c.locks;
        if (recordingSites && &c == &counts.plugin)
            recordSite();
        // A lock that is free (or already this thread's) is taken at once; anything else
        // means another thread holds it while the audio thread waits.
        if (validator_real_mutex_trylock (m) == 0)
            return 0;
        ++c.contended;
    }
    return validator_real_mutex_lock (m);
}
}
#endif

namespace validator::heap
{
bool isActive() { return VALIDATOR_COUNT_HEAP != 0; }

void begin()
{
    counts = {};
    counting = true;
}

Split end()
{
    counting = false;
    return counts;
}

void recordLockSites (bool on)
{
    if (on)
    {
        void* warm[2];
        backtrace (warm, 2); // loads the unwinder now, not inside a counted block
    }
    recordingSites = on;
}

int numLockSites() { return siteCount; }
const LockSite& lockSite (int index) { return sites[index]; }

void enterPlugin() { inPlugin = true; }
void leavePlugin() { inPlugin = false; }
} // namespace validator::heap
