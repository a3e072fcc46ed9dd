#pragma once

#include "midi/MidiFilePlayer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The processor's metronome: its settings, running tempo and rendering into its own buffer. */
class MetronomeEngine
{
public:
    void prepare (double sampleRate);

    /** Audio thread: renders this block's clicks into the buffer's first numSamples samples. */
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::AudioPlayHead* playHead, int numSamples,
                      const MidiFilePlayer::TransportInfo& fileTransport);

    std::atomic<double> bpm { 120.0 };
    std::atomic<int> numerator { 4 };
    std::atomic<int> denominator { 4 };
    std::atomic<int> subdivision { 1 };
    std::atomic<int> sound { 0 };
    std::atomic<float> volume { 0.7f };
    std::atomic<bool> accent { true };
    std::atomic<bool> audible { true };
    std::atomic<bool> inCapture { false };
    std::atomic<bool> hostSync { true };

    double getSamplesPerBeat() const { return samplesPerBeat; }

private:
    double sampleRate = 44100.0;
    double runningBpm = 120.0;
    int runningDenominator = 4;
    double samplesPerBeat = 0.0;
    double clickPosition = 0.0;
};
