#pragma once

#include <cstddef>

namespace harmolux
{
/** Backs the whole pages inside a fresh allocation with memory in one request to the system, so
    that its first writes do not fault each page in one by one (on some systems, virtual machines
    among them, a fault costs tens of microseconds: a few megabytes faulted in on the message
    thread stall it for tens of milliseconds). Contents are kept. Does nothing where the system
    cannot do it; the pages then fault in on first use as before. */
void populatePages (void* start, size_t bytes);

/** Lets the process keep freed blocks of up to 32 MB (a window-sized image at 2560 x 1440 is
    about 15 MB) and up to 64 MB of freed memory at the top of its heap for its next allocations,
    instead of giving them back to the system at once and taking fresh pages again, each faulted
    in on first use: the images of a window's new size then come largely from the memory its old
    size's images freed. Only for a process of our own (the standalone program): a plug-in
    never changes its host's allocator. Call before anything large is allocated. */
void keepFreedMemoryForReuse();
} // namespace harmolux
