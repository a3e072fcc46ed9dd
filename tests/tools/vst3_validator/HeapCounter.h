#pragma once

#include <cstddef>

// Counts, on the calling thread only, what a block asks of the heap and of pthread mutexes,
// split into the host's side and the plug-in's side (the time spent inside the plug-in's
// IAudioProcessor::process, marked by ProcessHook). The validator replaces malloc, calloc,
// realloc, free, the aligned allocators (operator new and delete end there too) and
// pthread_mutex_lock; builds with AddressSanitizer keep the sanitizer's allocator and count
// nothing.
namespace validator::heap
{
struct Counts
{
    std::size_t allocations = 0, frees = 0, locks = 0, contended = 0;
};

struct Split
{
    Counts host, plugin;
};

/** False in sanitizer builds, where the heap functions stay the sanitizer's. */
bool isActive();

/** Starts counting on this thread from zero / stops and returns what was counted. */
void begin();
Split end();

/** Where the plug-in side's locks are taken from (for --lock-sites): each distinct call stack
    (a few frames above pthread_mutex_lock) with how often it was seen while sites are recorded. */
struct LockSite
{
    void* frames[6] {};
    int depth = 0;
    std::size_t count = 0;
};
void recordLockSites (bool on);
int numLockSites();
const LockSite& lockSite (int index);

/** Marks this thread as inside the plug-in's process call (the hook calls these). */
void enterPlugin();
void leavePlugin();
} // namespace validator::heap
