#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

/** The processor's MIDI file player. Until songs can be loaded it holds no song and produces no
    events; its request flags and transport are what the audio callback and the metronome use. */
class MidiFilePlayer
{
public:
    /** The file's beat position that the metronome follows. */
    struct TransportInfo
    {
        bool valid = false;
        double bpm = 120.0;
        bool fileHasTempo = true;
        int numerator = 4;
        int denominator = 4;
        int64_t bar = 0;
        double beat = 0.0;
        uint32_t generation = 0;
    };

    void prepare (double sampleRate);

    /** Audio thread: renders this block's events into out; copies of chased note-ons that must not
        sound go into visualOnly. Consumes the release requests. */
    void renderNextBlock (juce::MidiBuffer& out, juce::MidiBuffer& visualOnly, int numSamples);

    TransportInfo getTransportInfo() const { return {}; }
    bool hasSong() const { return false; }

    std::atomic<bool> playing { false };
    std::atomic<bool> releaseAllRequest { false };
    std::atomic<bool> releaseExceptRequest { false };
    std::atomic<uint64_t> keepNotesLow { 0 }, keepNotesHigh { 0 };
    std::atomic<uint16_t> keepSustainMask { 0 };
    std::atomic<int> heldCount { 0 };
    std::atomic<uint16_t> sustainMask { 0 };
    std::atomic<double> tempoScale { 1.0 };
    std::atomic<bool> loop { false };
    std::atomic<int> trackMuteMask { 0 };   // bit t mutes track t
    std::atomic<int> trackSoloMask { 0 };   // bit t solos track t
    std::atomic<bool> muteChannel10 { true };
    std::atomic<bool> programChanges { false };

private:
    double sampleRate = 44100.0;
};
