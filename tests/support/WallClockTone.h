#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

namespace harmolux::test
{
/** A video take's audio pull that delivers a quiet stereo sine at 48 kHz as the wall clock runs
    from its making, as a sound device's ring fills. */
struct WallClockTone
{
    double start = juce::Time::getMillisecondCounterHiRes();
    int64_t served = 0;

    int operator() (float* d, int frames)
    {
        const auto due = (int64_t) ((juce::Time::getMillisecondCounterHiRes() - start) * 48.0);
        const int n = (int) juce::jlimit<int64_t> (0, frames, due - served);
        for (int i = 0; i < 2 * n; ++i)
            d[i] = 0.2f * (float) std::sin ((double) (served + i / 2) * 0.0576);
        served += n;
        return n;
    }
};
} // namespace harmolux::test
