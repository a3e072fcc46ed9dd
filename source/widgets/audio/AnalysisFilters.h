#pragma once

#include <array>
#include <cstdint>

/*  The small signal-processing kit of the level-style audio widgets: a second-order section with
    its Butterworth low-pass design, a two-filter band split (how much of a sample is low, mid and
    high), a stereo K-weighted block meter after ITU-R BS.1770 with rings of 100 ms block
    energies, the RMS and peak level formulas, the 60 dB bar mapping and the rescaling of
    per-60-Hz-frame smoothing to the real frame time.

    Levels are float dB: -120 means nothing measured, real levels are floored at -100. Everything
    here is a plain value owned by one widget and used on the message thread; nothing allocates. */

/** One second-order section in transposed direct form II, coefficients already divided by a0.
    A default section is the identity. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0; }
};

/** A Butterworth low-pass section (Q = 1/sqrt 2) with zeroed states. */
Biquad designLowPass (double sampleRate, double cutoffHz);

/** A sample rate fit for filter design: a rate that is not a positive finite number reads as
    48000 Hz. */
double analysisSampleRate (double sampleRate) noexcept;

/** Low, mid and high shares of a sample, from a 250 Hz and a 2500 Hz low-pass fed with the same
    input. The owner remembers the rate it prepared for and prepares again when the rate moves by
    more than 0.5 Hz; in between the states run on. */
struct BandSplit
{
    struct Shares
    {
        float low = 0.0f, mid = 0.0f, high = 0.0f;
    };

    Biquad low, lowMid;

    /** Designs both low-passes (a rate that is not positive counts as 48000) and clears them. */
    void prepare (double sampleRate);

    /** Advances both filters one sample; the shares lie in 0..1 and add up to just under 1
        (all zero for silence). */
    Shares shares (float x) noexcept;

    /** Both filters' states have died away below anything a share of silence could show. */
    bool settled() const noexcept;
};

/** Stereo loudness accumulator: K-weighting per channel, then non-overlapping blocks of a tenth
    of a second whose energies go into rings of the last 30 blocks (3 s). No gating. */
class KWeightedMeter
{
public:
    static constexpr int ringSize = 30;

    /** Resets everything for a sample rate (48000 when not positive): filters designed, states,
        the partial block, both rings and the peak cleared. */
    void prepare (double sampleRate);

    /** Consumes frames in order. */
    void process (const float* left, const float* right, int frames) noexcept;

    /** Mean of the newest min(blocks, filled) K-weighted block values (the sum over both
        channels of their mean squares); 0 when there is none. Loudness is 10 log10 (m) - 0.691. */
    double meanWeighted (int blocks) const noexcept;

    /** The same over the plain mean squares of both channels together. */
    double meanPlain (int blocks) const noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockLength() const noexcept { return blockLength; }
    int getBlockFill() const noexcept { return blockFill; }
    int getRingFilled() const noexcept { return ringFilled; }
    int getRingIndex() const noexcept { return ringIndex; }
    /** Largest sample magnitude of either channel since the last prepare. */
    float getPeak() const noexcept { return peak; }

    const Biquad& getShelf() const noexcept { return shelfLeft; }
    const Biquad& getHighPass() const noexcept { return highPassLeft; }

private:
    double mean (const std::array<double, ringSize>& ring, int blocks) const noexcept;

    double sampleRate = 48000.0;
    Biquad shelfLeft, shelfRight;
    Biquad highPassLeft, highPassRight;
    int blockLength = 4800;
    int blockFill = 0;
    double sumWeighted = 0.0;
    double sumPlain = 0.0;
    std::array<double, ringSize> ringWeighted {};
    std::array<double, ringSize> ringPlain {};
    int ringIndex = 0;
    int ringFilled = 0;
    float peak = 0.0f;
};

/** RMS of the samples in dB: -120 for no samples, floored at -100 (silence is -100). */
float rmsLevelDb (const float* samples, int frames) noexcept;

/** Largest magnitude in dB: floored at -100 (silence and no samples are -100). */
float peakLevelDb (const float* samples, int frames) noexcept;

/** (dB + 60) / 60 clamped to 0..1: the 60 dB bar scale. */
float meterFraction (float db) noexcept;

/** A smoothing coefficient tuned per 60 Hz frame, for the frame being drawn: unchanged in the
    fixed-60-fps mode or at exactly one 60 Hz frame, else 1 - (1 - c)^k with k the frame delta
    in 60 Hz frames. */
float frameRateCompensate (float c) noexcept;

/** The same rule with an explicit frame scale k (fixed mode: pass 1). */
float frameRateCompensate (float c, double k) noexcept;
