/*
 * Plain arithmetic on the arguments with no shared state: one function turns latencies into a
 * frame count, the other picks a ring length.
 */
#include "engine/CaptureDelay.h"

#include <algorithm>
#include <cmath>

int captureDelayFrames (const CaptureDelayInputs& in)
{
    const double rate = in.sampleRate > 0 ? in.sampleRate : 48000.0;
    double k = 0.0;
    if (in.inputTapRunning && in.inputTapSampleRate > 0)
        k = in.inputTapLatencySamples / in.inputTapSampleRate;
    k = std::max (k, 0.0);
    // A floor, not an addition: 10 ms of tap latency becomes 20 ms, 30 ms stays.
    if (in.desktopCaptureOn)
        k = std::max (k, 0.02);

    const double seconds = in.captureSyncMs * 0.001 + in.blockSize / rate + k;
    const auto d = (long long) std::nearbyint (seconds * rate); // default rounding: ties to even
    if (d < 0)
        return 0;
    const long long limit = std::max (in.delayRingMask - in.blockSize - 4, 0);
    return (int) std::min (d, limit);
}

int captureDelayRingSize (double sampleRate, int blockSize)
{
    const long long minimum = (long long) blockSize + (long long) (0.4 * sampleRate) + 3;
    // At 48000 Hz with 512-frame blocks the minimum is 19715, so doubling ends at 32768.
    long long size = 1;
    while (size <= minimum)
        size <<= 1;
    return (int) size;
}
