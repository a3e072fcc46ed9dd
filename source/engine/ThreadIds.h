#pragma once

/** The operating system's numbers of threads, to tell from another thread whether one still runs
    (a device's driver thread that ended on a write failure never delivers again). */
namespace ThreadIds
{
/** The calling thread's number (above zero); one system call, no allocation, no lock. */
int current();
/** The thread numbered `id` of this process has ended; false for 0 (unknown). */
bool hasEnded (int id);
} // namespace ThreadIds
