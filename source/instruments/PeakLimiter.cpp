/*
 * Scales all channels by one shared gain whenever a peak follower rises above the ceiling. The
 * follower jumps to a louder sample at once and otherwise decays by a fixed factor per sample; it
 * is kept between calls, so the release carries across block boundaries.
 */
#include "instruments/PeakLimiter.h"

#include <cmath>

void PeakLimiter::setSampleRate (double sampleRate)
{
    if (sampleRate > 0.0)
        release = (float) std::exp (-1.0 / (0.05 * sampleRate));
}

void PeakLimiter::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (buffer.getNumChannels() > 0 && numSamples > 0)
        process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), startSample, numSamples);
}

void PeakLimiter::process (float* const* data, int channels, int startSample, int numSamples)
{
    if (data == nullptr || channels <= 0 || numSamples <= 0)
        return;

    float follower = peak;
    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        float loudest = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            loudest = juce::jmax (loudest, std::abs (data[ch][i]));
        follower = juce::jmax (loudest, follower * release);
        if (follower > ceiling)
        {
            // With a ceiling of 1, a peak of 2 gives a gain of 0.5, bringing that sample to
            // exactly 1.
            const float gain = ceiling / follower;
            for (int ch = 0; ch < channels; ++ch)
                data[ch][i] *= gain;
        }
    }
    // A follower that has decayed far below the ceiling no longer matters; zero keeps it out of
    // the subnormal range.
    peak = follower < 1.0e-6f ? 0.0f : follower;
}
