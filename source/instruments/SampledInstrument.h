#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** Plays SFZ instruments. Until an SFZ engine is loaded nothing is loaded, so the built-in
    synthesiser plays; the lock and the rates are what the processor already relies on. */
class SampledInstrument
{
public:
    /** Stores the rates the next preparation uses (atomic; any thread). */
    void storeRates (double sampleRate, int blockSize);

    /** Prepares the engine; the caller holds the lock. */
    void prepare();

    /** Audio thread: renders the block when an instrument is loaded and the lock is free at once;
        returns false when the built-in synthesiser has to play instead. */
    bool tryRender (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int numSamples, float gain);

    bool isLoaded() const { return loaded.load (std::memory_order_acquire); }

    juce::CriticalSection lock;
    std::atomic<float> reverbWetLevel { 0.15f };

private:
    std::atomic<bool> loaded { false };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> blockSize { 1024 };
};
