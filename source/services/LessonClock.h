#pragma once

namespace harmolux
{
/** The high-resolution counter in milliseconds: monotonic, local to this machine. */
double counterMs();

/** Milliseconds since 1970 UTC for a counterMs value. The offset between the two clocks is taken
    once per process, at the first call, so later changes of the wall clock do not move it. */
double epochMsFromCounterMs (double counter);
} // namespace harmolux
