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
    for a larger cushion and starts again, keeping its estimate of the source's clock.

    The speed is the nominal ratio times one plus two terms. The clock estimate follows the
    source's clock (within half a percent) from the fill the ring would have had without the
    second term, so only a change of the source's clock moves it; it is held while the source
    is stalled until what the stall held back has arrived, and it is kept through a dry ring's
    priming. The fill correction, at most 200 ppm, brings the fill back to the cushion.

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
        double smoothedFill = 0.0; // the clock's fill (the fill plus playedOff) less each block's need, smoothed
        int settledBlocks = 0; // blocks played since the estimate's reference was last learnt, up to the settling length
        double settledFrames = 0.0; // the output frames of those blocks
        int settlingLength = 0; // the settling length in blocks, fixed when settling starts (host blocks vary)
        bool settlingClockOnly = false; // this settling relearns the clock's reference, not fillBias
        double fillBias = 0.0; // where the fill settled, against the desired fill (sawtooth of pushes and blocks)
        double clockReference = 0.0; // the smoothed clock's fill at which the estimate would be 0
        double playedOff = 0.0; // source frames the fill correction and trims took beyond the estimate's speed
        int ordinaryPush = 0; // the largest push when the slot first primed after a reset
        int lastWrite = 0; // the write index the last mixed block saw
        int quietFrames = 0; // source frames the blocks have needed since anything last arrived
        bool holding = false; // the source is stalled, or not yet caught up: the estimate is held
        int heldSinceArrival = 0; // blocks held since pushes came again
        double acquiringSeconds = 0.0; // seconds of learning left at the estimate's full gain
        std::atomic<double> drift { 0.0 }; // the estimate of the source's clock against the output's; 0.0001 is 100 ppm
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
    /** The largest clock estimate (half a percent either way): a source's clock may be that far
        from the output's, and is followed. */
    static constexpr double maxClockEstimate = 0.005;
    /** The largest speed change that brings the fill back to the cushion (200 ppm, inaudible). It
        plays off what the clock estimate leaves alone: a cushion that moved, a fill a stall left
        lower, where the fill sat while the estimate converged. */
    static constexpr double maxFillCorrection = 0.0002;
    /** The estimate's loop gain: a clock fill 33 ms of the source's audio above its reference
        asks for the largest estimate. It does not follow the cushion, which a burst or a quiet
        half minute moves while the source's clock stays what it was. */
    static double clockGain (const Slot& s, double sourceRate)
    {
        return maxClockEstimate / (clockSpanSeconds * sourceRate) * (s.acquiringSeconds > 0.0 ? 1.0 : trackingGainShare);
    }
    static constexpr double clockSpanSeconds = 0.033;
    /** After a source starts, the estimate acquires its clock at the full gain for this long,
        then tracks it at a quarter of it: a sound server that delivers a few milliseconds later
        than before for a while (a loaded machine) shifts the fill as a clock would over seconds,
        and bent the estimate by over 100 ppm at the full gain. */
    static constexpr double acquisitionSeconds = 30.0, trackingGainShare = 0.25;
    /** The time constants of the fill's and the estimate's smoothing: with the gain above they
        bring an estimate 1000 ppm off to within 50 ppm in about 25 s, without overshoot. The
        fill at a block's start samples the sawtooth of pushes and blocks at a few phases, which
        walk with the clocks; a faster loop followed that walk by tens of ppm. */
    static constexpr double fillSmoothingSeconds = 3.0, estimateSmoothingSeconds = 0.5;
    static bool isSlot (int i) { return i >= 0 && i < numSlots; }
    static bool isExternalSlot (int i) { return i >= 1 && i < numSlots; }
    void resetReaderSide (Slot& s, int readFrom);
    /** Starts learning where the clock's fill sits (and, unless clockOnly, the fill's bias). */
    void startSettling (Slot& s, double clockFill, int length, bool clockOnly);
    void mixSlot (Slot& s, juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>* tracks, int length);
    /** Blocks of about two seconds, over which a newly primed slot learns where its fill sits:
        the fill at a block's start samples the sawtooth of pushes and blocks, and a shorter mean
        of it was tens of ppm off. */
    int settlingBlocks (int length) const { return std::max (16, (int) (sampleRate * 2.0 / std::max (length, 1))); }

    double sampleRate = 44100.0;
    int blockSize = 512;
    std::vector<float> scratchLeft, scratchRight, resampledLeft, resampledRight;
    std::array<PeakLimiter, 4> recordLimiters; // one per record track
};
