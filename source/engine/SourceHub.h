#pragma once

#include "instruments/PeakLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** Per-source routing of the audio that reaches the analysers and the recorders. Slot 0 is the
    instrument's own signal (the app source, mixed by the audio callback itself); slots 1..7 carry
    external sources (desktop audio, audio input) that their own threads push into a stereo jitter
    ring each. The audio callback pulls every active ring at the output rate through a resampler
    whose speed follows the ring's fill, so two unsynchronised clocks neither overflow nor starve
    it, and adds the result with the slot's gain into the mix and the slot's record tracks. A
    slot whose ring runs dry (its source late, stopped or between two streams) waits silently
    for a larger cushion and starts again with a fresh estimate of the source's clock.

    Threads: push runs on the source's thread, mixInto on the audio thread; each side writes only
    its own ring index. Neither allocates nor locks. prepare runs while neither side runs. */
class SourceHub
{
public:
    static constexpr int numSlots = 8;

    // The slots with a fixed meaning: the program's own sound, the desktop audio, the audio input.
    static constexpr int appSlot = 0, desktopSlot = 1, inputSlot = 2;
    /** The largest gain a saved document may set (+12 dB); larger values are clamped on reading. */
    static constexpr double maxStoredGain = 4.0;

    struct Stats
    {
        uint32_t underruns = 0, trims = 0, overruns = 0, cushion = 0, fill = 0;
        double driftPpm = 0.0;
    };

    struct Slot
    {
        // Settings (any thread).
        std::atomic<bool> active { false };
        std::atomic<float> gain { 1.0f };
        std::atomic<double> sourceRate { 0.0 }; // set by every push that gives one
        std::atomic<uint32_t> trackMask { 0 };  // bit t: routed to record track t

        // The ring.
        int capacity = 1;
        std::atomic<int> readIndex { 0 };  // owned by the audio callback
        std::atomic<int> writeIndex { 0 }; // owned by the source's thread
        std::vector<float> left, right;

        // Reader side (audio thread).
        juce::LagrangeInterpolator resamplerLeft, resamplerRight;
        bool primed = false;
        int targetFill = 0;
        int blocksSinceAdjust = 0;
        double smoothedFill = 0.0; // the fill less each block's need, smoothed
        int settledBlocks = 0; // blocks played since priming, counted up to the settling length
        int settlingLength = 0; // the settling length in blocks, fixed at priming (host blocks vary)
        double fillBias = 0.0; // where the fill settled, against the desired fill (sawtooth of pushes and blocks)
        std::atomic<double> drift { 0.0 }; // speed correction; 0.0001 is 100 ppm
        std::atomic<int> lastCushion { 0 }, lastFill { 0 };

        // Producer side.
        std::atomic<int> largestPush { 0 };

        std::atomic<uint32_t> underruns { 0 }, trims { 0 }, overruns { 0 };

        // A reset asked for while the audio thread may be mixing this slot: the reader side is
        // reset by the audio thread itself, from the write position the reset saw.
        std::atomic<bool> readerResetRequested { false };
        std::atomic<int> readerResetIndex { 0 };
    };

    SourceHub();

    /** Message thread, while neither the audio callback nor any source runs: sizes every ring to
        one second of audio (at least 16384 frames, a power of two) and the scratch space to the
        block size, and returns every slot to its starting state, keeping its settings. Without
        capture rings (a build where no capture source can run) the rings hold nothing: pushes
        are dropped and the external slots add nothing to the mix. */
    void prepare (double sampleRate, int blockSize, bool withCaptureRings = true);

    /** Source thread: appends a block to slot 1..7 (mono is duplicated). What does not fit is
        dropped and counted as an overrun. A rate above 0 becomes the slot's source rate. */
    void push (int slot, const float* const* channels, int numChannels, int numFrames, double sourceRate);

    /** Empties slot 1..7 and its statistics before its source (re)starts. Safe while the audio
        thread mixes the slot: the reader's half is taken over at its next mix. */
    void reset (int slot);

    /** Audio thread: adds the active external slots into the mix (2 channels) and, when given with
        8 channels, into the record tracks they are routed to (track t in channels 2t, 2t + 1).
        The record tracks hold everything recorded by then (the caller adds the program's own
        sound first): each then passes a peak limiter, so a take never leaves full scale. */
    void mixInto (juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>* recordTracks, int numFrames);

    bool isSourceActive (int slot) const;
    void setSourceActive (int slot, bool on);
    bool anyExternalSourceActive() const;
    float getGain (int slot) const;
    void setGain (int slot, float gain);
    uint32_t getTrackMask (int slot) const;
    void setTrackMask (int slot, uint32_t mask);
    /** The record tracks any slot is routed to. */
    uint32_t usedTrackMask() const;
    /** Statistics of slot 1..7; zeros for any other index. */
    Stats getStats (int slot) const;

    double getSampleRate() const { return sampleRate; }
    int getBlockSize() const { return blockSize; }

    std::array<Slot, numSlots> slots;

private:
    /** The largest speed correction (200 ppm). Two real clocks differ by tens of ppm; a stall of
        the source's server dips the fill and its burst lifts it (and the cushion with its larger
        packet) by far more than any clock would in minutes; a loop that chased that would bend
        the pitch by thousands of ppm, 4 Hz at 1 kHz. Within this bound the fill still follows a
        true clock, and what a stall did to it is played off inaudibly; a dry ring primes again. */
    static constexpr double maxClockCorrection = 0.0002;
    static bool isSlot (int i) { return i >= 0 && i < numSlots; }
    static bool isExternalSlot (int i) { return i >= 1 && i < numSlots; }
    void resetReaderSide (Slot& s, int readFrom);
    void mixSlot (Slot& s, juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>* tracks, int length);
    /** Blocks of about half a second, over which a newly primed slot learns where its fill sits. */
    int settlingBlocks (int length) const { return std::max (16, (int) (sampleRate * 0.5 / std::max (length, 1))); }

    double sampleRate = 44100.0;
    int blockSize = 512;
    std::vector<float> scratchLeft, scratchRight, resampledLeft, resampledRight;
    std::array<PeakLimiter, 4> recordLimiters; // one per record track
};
