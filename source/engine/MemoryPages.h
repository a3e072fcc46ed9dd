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
} // namespace harmolux
