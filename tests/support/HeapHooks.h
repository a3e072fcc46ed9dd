#pragma once

#include <pthread.h>

// A program that links HeapHooks.cpp replaces glibc's malloc, calloc, realloc, free, the aligned
// allocators (operator new and delete end there too) and pthread_mutex_lock. While a thread has
// switched reporting on, each call is reported to the program's listener, with the address it
// was called from, so JUCE's containers and buffers are seen as well as our own code. Builds
// with AddressSanitizer keep the sanitizer's allocator and report nothing.
namespace harmolux::heap_hooks
{
struct Listener
{
    void (*allocation) (const void* caller) = nullptr;
    /** A free of a non-null pointer. */
    void (*release) (const void* caller) = nullptr;
    /** Before the mutex is taken. Returns true when it has taken the mutex itself. */
    bool (*lock) (pthread_mutex_t* mutex, const void* caller) = nullptr;
};

/** Set once, before any thread reports. The functions must not allocate or lock. */
void setListener (const Listener& listener);

/** Reporting on the calling thread. */
void setReporting (bool on);
bool isReporting();

/** False in sanitizer builds, where the heap functions stay the sanitizer's. */
bool isActive();

/** glibc's own lock functions, for a listener that takes the mutex itself. */
int realMutexLock (pthread_mutex_t* mutex);
int realMutexTryLock (pthread_mutex_t* mutex);
} // namespace harmolux::heap_hooks
