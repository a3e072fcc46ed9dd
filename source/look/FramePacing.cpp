/*
 * Keeps the length of the current tick and converts it to 60 Hz frames for animation counters.
 * updateFrameDelta() has to run once per tick before the counters advance, as they all read the
 * value it stored.
 */
#include "look/FramePacing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
double storedFrameDelta = 1.0 / 60.0;
int storedFixedFrameRate = 0;
} // namespace

double updateFrameDelta (double nowMs, double lastMs)
{
    // Ticks at 1000 and 1050 ms store 0.05, a scale of 3 frames; a stall of 500 ms is cut to 0.1,
    // or 6 frames.
    if (storedFixedFrameRate == 1 || lastMs <= 0.0)
        storedFrameDelta = 1.0 / 60.0;
    else
        storedFrameDelta = juce::jlimit (0.001, 0.1, (nowMs - lastMs) / 1000.0);
    return storedFrameDelta;
}

double frameDelta() { return storedFrameDelta; }

double frameDeltaScale()
{
    return storedFixedFrameRate == 1 ? 1.0 : storedFrameDelta * 60.0;
}

void setFixedFrameRate (int fixed) { storedFixedFrameRate = fixed; }
int fixedFrameRate() { return storedFixedFrameRate; }

void flushWindowPaints()
{
    for (int i = juce::ComponentPeer::getNumPeers() - 1; i >= 0; --i)
    {
        if (i >= juce::ComponentPeer::getNumPeers())
            continue; // a paint closed a window
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
    }
}

bool everyFrames (double& counter, double n)
{
    const double before = counter;
    counter += frameDeltaScale();
    // With n = 5, going from 9.5 to 10.5 lifts the quotient's floor from 1 to 2, so it fires.
    return n > 0.0 && std::floor (counter / n) > std::floor (before / n);
}

bool afterFrames (double& counter, double n)
{
    const double before = counter;
    counter += frameDeltaScale();
    return before < n && counter >= n;
}
