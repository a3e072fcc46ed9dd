#include "HeapCounter.h"

#include "support/HeapHooks.h"

#include <execinfo.h>
#include <pthread.h>

#include <algorithm>

namespace
{
// Plain thread-locals of the executable: static TLS, so touching them never allocates.
thread_local bool inPlugin = false;
thread_local validator::heap::Split counts;

bool recordingSites = false;
thread_local bool insideSiteRecord = false;
validator::heap::LockSite sites[32];
int siteCount = 0;

// Not inlined, so that the frames it skips are always its own, takeLock's and the hook's.
__attribute__ ((noinline)) void recordSite()
{
    if (insideSiteRecord)
        return;
    insideSiteRecord = true;
    void* frames[9] {};
    const int depth = backtrace (frames, 9);
    // frames[0] is this function, frames[1] takeLock, frames[2] the replacement pthread_mutex_lock.
    validator::heap::LockSite site;
    for (int i = 3; i < depth && site.depth < 6; ++i)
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

bool takeLock (pthread_mutex_t* m, const void* caller)
{
    auto& c = side (caller);
    ++c.locks;
    if (recordingSites && &c == &counts.plugin)
        recordSite();
    // A lock that is free (or already this thread's) is taken at once; anything else means
    // another thread holds it while the audio thread waits.
    if (harmolux::heap_hooks::realMutexTryLock (m) == 0)
        return true;
    ++c.contended;
    return false;
}

[[maybe_unused]] const bool listening = []
{
    harmolux::heap_hooks::Listener l;
    l.allocation = [] (const void* caller) { ++side (caller).allocations; };
    l.release = [] (const void* caller) { ++side (caller).frees; };
    l.lock = takeLock;
    harmolux::heap_hooks::setListener (l);
    return true;
}();
} // namespace

namespace validator::heap
{
bool isActive() { return harmolux::heap_hooks::isActive(); }

void begin()
{
    counts = {};
    harmolux::heap_hooks::setReporting (true);
}

Split end()
{
    harmolux::heap_hooks::setReporting (false);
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
