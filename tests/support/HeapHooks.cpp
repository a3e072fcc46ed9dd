/*
 * Puts its own malloc family and pthread_mutex_lock in front of glibc's, so that a listener hears
 * of calls before they are carried out. The listener is shared by the whole process, while the
 * reporting flag belongs to each thread, so only threads that switched it on are observed. In
 * sanitizer builds the replacements are left out and the functions at the end use the ordinary
 * pthread calls.
 */
#include "support/HeapHooks.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

// The sanitizers bring allocators of their own; ThreadSanitizer's is not even running yet when
// the loader's first allocation would reach these.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define HARMOLUX_HEAP_HOOKS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define HARMOLUX_HEAP_HOOKS 0
 #endif
#endif
#ifndef HARMOLUX_HEAP_HOOKS
 #define HARMOLUX_HEAP_HOOKS 1
#endif

namespace
{
// Plain thread-local of the executable: static TLS, so reading it never allocates.
thread_local bool reporting = false;
// Read without a lock by the hooks, so set it before any thread turns reporting on.
harmolux::heap_hooks::Listener listener;

// A macro because the return address is that of the function it expands in: inside malloc it names
// malloc's caller, inside a helper it would name the hook.
#define HARMOLUX_HOOK_CALLER __builtin_extract_return_addr (__builtin_return_address (0))

// A listener that allocates while reporting is still on for its thread comes straight back here,
// so it must avoid that or switch reporting off first.
inline void reportAllocation (const void* caller)
{
    if (reporting && listener.allocation != nullptr)
        listener.allocation (caller);
}
} // namespace

#if HARMOLUX_HEAP_HOOKS
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);
void* __libc_memalign (std::size_t, std::size_t);

// glibc's own entry points, under their older version names, so the replacements reach them.
__asm__ (".symver harmolux_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
int harmolux_real_mutex_lock (pthread_mutex_t*);
__asm__ (".symver harmolux_real_mutex_trylock, __pthread_mutex_trylock@GLIBC_2.2.5");
int harmolux_real_mutex_trylock (pthread_mutex_t*);

void* malloc (std::size_t size)
{
    reportAllocation (HARMOLUX_HOOK_CALLER);
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    reportAllocation (HARMOLUX_HOOK_CALLER);
    return __libc_calloc (n, size);
}

// Counts as one allocation whatever it does to the old block; no release is reported.
void* realloc (void* p, std::size_t size)
{
    reportAllocation (HARMOLUX_HOOK_CALLER);
    return __libc_realloc (p, size);
}

void free (void* p)
{
    if (reporting && p != nullptr && listener.release != nullptr)
        listener.release (HARMOLUX_HOOK_CALLER);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    reportAllocation (HARMOLUX_HOOK_CALLER);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    reportAllocation (HARMOLUX_HOOK_CALLER);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // With 8-byte pointers, 24 passes the first test but 24 & 23 is 16, so it is refused; 16 & 15
    // is 0, so 16 is accepted.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    reportAllocation (HARMOLUX_HOOK_CALLER);
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr && size != 0)
        return ENOMEM;
    *result = p;
    return 0;
}

// When the listener returns true the caller believes it holds m, so the listener must have locked
// it, through realMutexLock so as not to enter this hook again.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (reporting && listener.lock != nullptr && listener.lock (m, HARMOLUX_HOOK_CALLER))
        return 0;
    return harmolux_real_mutex_lock (m);
}
}
#endif

namespace harmolux::heap_hooks
{
void setListener (const Listener& l) { listener = l; }
void setReporting (bool on) { reporting = on; }
bool isReporting() { return reporting; }
bool isActive() { return HARMOLUX_HEAP_HOOKS != 0; }

#if HARMOLUX_HEAP_HOOKS
int realMutexLock (pthread_mutex_t* m) { return harmolux_real_mutex_lock (m); }
int realMutexTryLock (pthread_mutex_t* m) { return harmolux_real_mutex_trylock (m); }
#else
int realMutexLock (pthread_mutex_t* m) { return pthread_mutex_lock (m); }
int realMutexTryLock (pthread_mutex_t* m) { return pthread_mutex_trylock (m); }
#endif
} // namespace harmolux::heap_hooks
