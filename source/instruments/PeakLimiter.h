#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Keeps an instrument's output within a ceiling: a peak limiter with an instant attack and a
    50 ms release. Its gain stays exactly 1 while the signal stays within the ceiling, so ordinary
    playing passes untouched and only a stack of loud in-phase notes is held back. Runs on the
    audio thread: no allocation, no lock. */
class PeakLimiter
{
public:
    static constexpr float ceiling = 1.0f;

    void setSampleRate (double sampleRate);
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
    /** The same on channels given by their pointers (one limiter gain for all of them). */
    void process (float* const* channels, int numChannels, int startSample, int numSamples);
    void reset() { peak = 0.0f; }

private:
    float peak = 0.0f;        // the peak follower: the running level above which gain drops
    float release = 0.9995f;  // per-sample decay of the follower, set from the sample rate
};
