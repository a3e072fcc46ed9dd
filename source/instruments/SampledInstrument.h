#pragma once

#include "instruments/sfz/SfzEngine.h"
#include "instruments/PeakLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** Plays SFZ instruments through the SFZ engine, with a light stereo reverb on top. Loading runs
    on a thread of its own and never makes the audio thread wait: while nothing is loaded, while a
    load runs, or whenever the lock is busy, render returns false and the built-in synthesiser
    plays the block instead. */
class SampledInstrument
{
public:
    /** Message thread, when a load ends: the instrument id, whether it loaded, and why not. The
        editor fills it while it is open and clears it when it closes. */
    std::function<void (const juce::String& id, bool success, const juce::String& reason)> onLoaded;

    SampledInstrument();
    ~SampledInstrument();

    /** From the processor's prepare step: stores the rates, and applies them at once unless a
        load holds the lock (the load applies them when it ends). */
    void prepareToPlay (double sampleRate, int blockSize);

    /** Applies the stored rates to the engine, the render buffer and the reverb. Lock held. */
    void prepare();

    /** Message thread: starts loading the .sfz file in the background; a later load or unload
        supersedes it and abandons it where it is. A failure is logged with the engine's reason and reported to onLoaded. */
    void load (const juce::String& id, const juce::File& sfzFile);

    /** Message thread: nothing is loaded any more (a running load is abandoned and publishes nothing). */
    void unload();

    /** Audio thread: renders the block into every output channel (channel 0 the left, the others
        the right) scaled by gain and returns true; returns false without touching the output when
        nothing is loaded, the lock is busy or the block is longer than prepared. */
    bool render (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, float gain);

    bool isLoaded() const { return loaded.load (std::memory_order_acquire); }
    /** How long a released note keeps sounding: the longest release of the loaded regions plus the
        reverb's fade (any thread); 0 while nothing is loaded. */
    double tailSeconds() const;
    /** The reverb at its room size fades below -100 dB within this time. */
    static constexpr float reverbTailSeconds = 2.0f;
    bool isLoading() const { return loading.load (std::memory_order_acquire); }
    /** The id loaded or being loaded; empty when none. Message thread. */
    const juce::String& getCurrentId() const { return currentId; }

    /** Guards the engine, the render buffer and the reverb between the audio thread, the load
        thread and the prepare step. */
    juce::CriticalSection lock;
    std::atomic<float> reverbWet { 0.15f };
    std::atomic<float> releaseTail { 0.0f }; // the loaded regions' longest release

    /** Counts loads, unloads and the destructor: a load started by a call shows as a change. */
    uint32_t getGeneration() const { return generation.load(); }

    /** For tests: the engine (lock held by the caller). */
    sfz::Engine& getEngine() { return engine; }
    /** For tests: waits until no load job is queued or running. */
    bool waitForLoads (int timeoutMs);

private:
    void runLoad (uint32_t startedGeneration, const juce::String& id, const juce::File& sfzFile);

    sfz::Engine engine;
    std::atomic<bool> loaded { false }, loading { false };
    std::atomic<uint32_t> generation { 0 };
    juce::ThreadPool loadThread { 1 };
    juce::String currentId;
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> blockSize { 1024 };
    juce::AudioBuffer<float> renderBuffer;
    juce::Reverb reverb;
    PeakLimiter limiter; // a stack of loud notes through the reverb stays within full scale
    float appliedWet = -1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampledInstrument)
    JUCE_DECLARE_NON_COPYABLE (SampledInstrument)
};
