/*
 * Puts high-resolution counter readings on the epoch scale by adding one offset.
 */
#include "services/LessonClock.h"

#include <juce_core/juce_core.h>

#include <mutex>

namespace harmolux
{
double counterMs()
{
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks()) * 1000.0;
}

double epochMsFromCounterMs (double counter)
{
    static std::once_flag taken;
    static double offset = 0.0;
    // With the wall clock at 1000000 and the counter at 4000 the offset is 996000, so counter 5000
    // becomes 1001000.
    std::call_once (taken, [] { offset = (double) juce::Time::currentTimeMillis() - counterMs(); });
    return counter + offset;
}
} // namespace harmolux
