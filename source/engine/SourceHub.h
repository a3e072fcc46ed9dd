#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** Per-source routing of the audio that reaches the analysers and the recorders. Slot 0 is the
    instrument's own signal (the app source); slots 1..7 carry external sources (desktop audio,
    audio input) pushed from their own threads. */
class SourceHub
{
public:
    static constexpr int numSlots = 8;

    // The slots with a fixed meaning: the program's own sound, the desktop audio, the audio input.
    static constexpr int appSlot = 0, desktopSlot = 1, inputSlot = 2;
    /** The largest gain a saved document may set (+12 dB); larger values are clamped on reading. */
    static constexpr double maxStoredGain = 4.0;

    struct Slot
    {
        std::atomic<bool> active { false };
        std::atomic<float> gain { 1.0f };
        std::atomic<uint32_t> recordTrackMask { 0 }; // bit t: routed to record track t
    };

    SourceHub();

    void prepare (double sampleRate, int blockSize);

    /** Audio thread: adds the active external slots into the mix and their record tracks. */
    void mixInto (juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>& recordTracks, int numSamples);

    bool anyExternalSourceActive() const;

    std::array<Slot, numSlots> slots;

private:
    double sampleRate = 44100.0;
    int blockSize = 512;
};
