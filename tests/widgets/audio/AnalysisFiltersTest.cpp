/*
 * Checks the arithmetic behind the audio meters against figures that can be worked out by hand:
 * filter coefficients, block and window averages, level floors, frame-rate rescaling and a
 * three-way band split. The signals are built in memory and handed straight to the code under
 * test, so no widget, tap or device takes part. A meter is prepared with a rate before it is fed,
 * and preparing it again empties it. The frame pacing is shared state rather than a local object,
 * so the test that changes it resets it at its end.
 */
#include "widgets/audio/AnalysisFilters.h"

#include "look/FramePacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

// The phase is zero at frame 0 and the sum is done in double, narrowed to float only when stored.
// With 0 Hz the result is plain silence, which the band split test relies on.
std::vector<float> sine (double rate, double hz, double amplitude, int frames)
{
    std::vector<float> out ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (twoPi * hz * i / rate));
    return out;
}

// The offset cancels the gain of the K-weighting near 1 kHz: two full-scale sines add up to a mean
// square of 1.0, the filters lift that by 0.691 dB, and the result is 0.00. A mean square of 0
// would give minus infinity, so only meters that heard a signal are read through this.
double lufs (double meanSquare)
{
    return 10.0 * std::log10 (meanSquare) - 0.691;
}
} // namespace

TEST (KWeightedMeter, CoefficientsAt48kHzAreTheTabulatedOnes)
{
    KWeightedMeter meter;
    meter.prepare (48000.0);
    const auto& s = meter.getShelf();
    const auto& h = meter.getHighPass();
    struct Case
    {
        const char* name;
        double actual, expected;
    };
    // The expected values carry eight decimals, so the tolerance is half a unit of the last one.
    for (auto c : { Case { "shelf b0", s.b0, 1.53512486 }, Case { "shelf b1", s.b1, -2.69169619 },
                    Case { "shelf b2", s.b2, 1.19839281 }, Case { "shelf a1", s.a1, -1.69065929 },
                    Case { "shelf a2", s.a2, 0.73248077 }, Case { "high-pass b0", h.b0, 1.0 },
                    Case { "high-pass b1", h.b1, -2.0 }, Case { "high-pass b2", h.b2, 1.0 },
                    Case { "high-pass a1", h.a1, -1.99004745 }, Case { "high-pass a2", h.a2, 0.99007225 } })
        EXPECT_NEAR (c.actual, c.expected, 5.0e-9) << c.name;
}

TEST (KWeightedMeter, ReadsA997HzSineAsBs1770Says)
{
    // Full scale on both channels is 0.00 LUFS; on one channel 3 dB less. Plain mean square of
    // a full-scale sine is 0.5 (-3.01 dB).
    struct Case
    {
        double rate;
        bool bothChannels;
        double expectedLufs;
    };
    for (auto c : { Case { 48000.0, true, 0.0 }, Case { 48000.0, false, -3.0103 }, Case { 44100.0, true, 0.0 },
                    Case { 96000.0, true, 0.0 } })
    {
        KWeightedMeter meter;
        meter.prepare (c.rate);
        // Four seconds make 40 blocks of 100 ms, ten more than the ring of 30 keeps, so the blocks
        // in which the filters were still settling have been overwritten by the time the windows
        // are read.
        const auto signal = sine (c.rate, 997.0, 1.0, (int) (4 * c.rate));
        const std::vector<float> silence (signal.size(), 0.0f);
        meter.process (signal.data(), c.bothChannels ? signal.data() : silence.data(), (int) signal.size());
        // BS.1770's figures hold exactly at 48 kHz; at other rates the bilinear design bends the
        // response near 1 kHz by a few hundredths of a dB.
        const double tolerance = c.rate == 48000.0 ? 0.001 : 0.03;
        EXPECT_NEAR (lufs (meter.meanWeighted (30)), c.expectedLufs, tolerance) << c.rate << " Hz, both " << c.bothChannels;
        EXPECT_NEAR (lufs (meter.meanWeighted (4)), c.expectedLufs, tolerance) << c.rate;
        // The plain mean is averaged over the two channels while the weighted one adds them up.
        // One silent side therefore gives 0.5 / 2 = 0.25, or -6.02 dB, instead of 0.5, or -3.01
        // dB.
        EXPECT_NEAR (10.0 * std::log10 (meter.meanPlain (3)), c.bothChannels ? -3.0103 : -6.0206, 0.003);
        EXPECT_NEAR (meter.getPeak(), 1.0f, 1.0e-4f);
    }
}

TEST (KWeightedMeter, BlockLengthFollowsTheRateAndBadRatesRunAs48kHz)
{
    struct Case
    {
        double rate;
        int blockLength;
        double usedRate;
    };
    // A block is a tenth of a second but at least one frame: 4 Hz would come to 0.4 frames and
    // still uses 1. Zero, negative and non-finite rates fall back to 48 kHz, for the block length
    // and for the reported rate alike.
    for (auto c : { Case { 48000.0, 4800, 48000.0 }, Case { 44100.0, 4410, 44100.0 }, Case { 10.0, 1, 10.0 },
                    Case { 4.0, 1, 4.0 }, Case { 0.0, 4800, 48000.0 }, Case { -44100.0, 4800, 48000.0 },
                    Case { std::numeric_limits<double>::quiet_NaN(), 4800, 48000.0 },
                    Case { std::numeric_limits<double>::infinity(), 4800, 48000.0 } })
    {
        KWeightedMeter meter;
        meter.prepare (c.rate);
        EXPECT_EQ (meter.getBlockLength(), c.blockLength) << c.rate;
        EXPECT_EQ (meter.getSampleRate(), c.usedRate) << c.rate;
    }

    KWeightedMeter fresh;
    EXPECT_EQ (fresh.getBlockLength(), 4800) << "unprepared meters run as at 48 kHz";
    EXPECT_EQ (fresh.meanWeighted (4), 0.0);
}

TEST (KWeightedMeter, WindowsAverageTheBlocksThereAreAndDropTheOldest)
{
    // At 100 Hz a block is 10 frames; block k carries the constant amplitude k / 100 on both
    // channels, so its plain mean square is (k / 100)^2.
    KWeightedMeter meter;
    // The unfiltered mean is what makes the expected values exact here; the weighted one would
    // depend on how the filters respond to a constant at this low rate.
    meter.prepare (100.0);
    auto feedBlock = [&] (int k)
    {
        const std::vector<float> block (10, (float) k / 100.0f);
        meter.process (block.data(), block.data(), 10);
    };
    auto square = [] (int k) { return ((float) k / 100.0f) * ((float) k / 100.0f); };

    feedBlock (1);
    EXPECT_EQ (meter.getRingFilled(), 1);
    EXPECT_EQ (meter.getRingIndex(), 1) << "the first block lands in slot 1";
    EXPECT_NEAR (meter.meanPlain (4), square (1), 1e-9);
    // A window longer than what has been filled divides by the blocks present, not by its own
    // length: one block reads as square (1), not as square (1) / 30.
    EXPECT_NEAR (meter.meanPlain (30), square (1), 1e-9);
    EXPECT_DOUBLE_EQ (meter.meanWeighted (4), meter.meanWeighted (30));
    EXPECT_GT (meter.meanWeighted (1), 0.0);
    // An empty window reads 0 instead of dividing by zero.
    EXPECT_EQ (meter.meanPlain (0), 0.0);

    // With block 31 the ring of 30 wraps and loses block 1. The squares of 2 to 31 sum to 10415,
    // so the long window should read 10415 / 30 / 10000, about 0.0347.
    for (int k = 2; k <= 31; ++k)
        feedBlock (k);
    EXPECT_EQ (meter.getRingFilled(), 30);
    double expected30 = 0.0;
    for (int k = 2; k <= 31; ++k)
        expected30 += square (k);
    EXPECT_NEAR (meter.meanPlain (30), expected30 / 30.0, 1e-7) << "block 1 has been overwritten";
    EXPECT_NEAR (meter.meanPlain (4), (square (28) + square (29) + square (30) + square (31)) / 4.0, 1e-7);
    EXPECT_NEAR (meter.meanPlain (99), meter.meanPlain (30), 1e-12) << "no window is longer than the ring";

    // Half a block more changes no window; a prepare empties everything.
    const std::vector<float> half (5, 1.0f);
    // These frames are louder than any block before them, so a window that counted the unfinished
    // block would move visibly.
    meter.process (half.data(), half.data(), 5);
    EXPECT_EQ (meter.getBlockFill(), 5);
    EXPECT_NEAR (meter.meanPlain (30), expected30 / 30.0, 1e-7);
    meter.prepare (100.0);
    EXPECT_EQ (meter.meanPlain (30), 0.0);
    EXPECT_EQ (meter.getPeak(), 0.0f);
    EXPECT_EQ (meter.getBlockFill(), 0);
}

TEST (LevelHelpers, FloorsAndFormulas)
{
    const std::vector<float> zeros (256, 0.0f);
    const std::vector<float> tiny (256, 1.0e-7f);
    const std::vector<float> square (256, 1.0f);
    auto fullSine = sine (48000.0, 1000.0, 1.0, 4800);
    const std::vector<float> halfScale (64, -0.5f);

    struct Case
    {
        const char* name;
        const float* data;
        int frames;
        float rms, peak;
    };
    // No data and silence differ for the RMS level: an empty or null buffer gives -120 dB, while
    // samples that are there stop at -100 dB. The value 1.0e-7 would be -140 dB and is held at
    // that floor. The sine covers 100 whole periods, so its mean square is 0.5 without a
    // remainder.
    for (auto c : { Case { "empty", zeros.data(), 0, -120.0f, -100.0f }, Case { "null", nullptr, 10, -120.0f, -100.0f },
                    Case { "silence", zeros.data(), 256, -100.0f, -100.0f },
                    Case { "below the floor", tiny.data(), 256, -100.0f, -100.0f },
                    Case { "full-scale square", square.data(), 256, 0.0f, 0.0f },
                    Case { "full-scale sine", fullSine.data(), 4800, -3.0103f, 0.0f },
                    Case { "half scale", halfScale.data(), 64, -6.0206f, -6.0206f } })
    {
        EXPECT_NEAR (rmsLevelDb (c.data, c.frames), c.rms, 0.001f) << c.name;
        EXPECT_NEAR (peakLevelDb (c.data, c.frames), c.peak, 0.001f) << c.name;
    }

    // The scale is linear from -60 to 0 dB and held at both ends: -6 dB gives (60 - 6) / 60 = 0.9.
    for (auto [db, fraction] : { std::pair { -120.0f, 0.0f }, { -60.0f, 0.0f }, { -30.0f, 0.5f }, { -6.0f, 0.9f },
                                 { 0.0f, 1.0f }, { 6.0f, 1.0f } })
        EXPECT_FLOAT_EQ (meterFraction (db), fraction) << db;
}

TEST (LevelHelpers, FrameRateCompensateRescalesPer60HzCoefficients)
{
    const int fixedBefore = fixedFrameRate();
    setFixedFrameRate (0);
    updateFrameDelta (1000.0 + 1000.0 / 30.0, 1000.0);
    // A coefficient c over n frames becomes 1 - (1 - c)^n, so 0.6 over two frames is 1 - 0.4 * 0.4
    // = 0.84.
    EXPECT_NEAR (frameRateCompensate (0.6f), 0.84f, 1e-6f) << "two 60 Hz frames at once";
    updateFrameDelta (1000.0 + 1000.0 / 60.0, 1000.0);
    EXPECT_NEAR (frameRateCompensate (0.6f), 0.6f, 1e-6f);
    updateFrameDelta (1000.0 + 1000.0 / 144.0, 1000.0);
    EXPECT_NEAR (frameRateCompensate (0.3f), 1.0f - std::pow (0.7f, 60.0f / 144.0f), 1e-6f);
    EXPECT_EQ (frameRateCompensate (0.6f, 1.0), 0.6f) << "exactly one frame returns c itself";

    setFixedFrameRate (1);
    updateFrameDelta (1000.0 + 1000.0 / 30.0, 1000.0);
    EXPECT_EQ (frameRateCompensate (0.6f), 0.6f) << "the fixed mode counts ticks";

    // Later tests in the same process would otherwise run with this test's mode and its last frame
    // delta.
    setFixedFrameRate (fixedBefore);
    updateFrameDelta (0.0, 0.0);
}

TEST (BandSplit, SharesTellLowMidAndHighApart)
{
    struct Case
    {
        double hz;
        int dominant; // 0 low, 1 mid, 2 high, -1 silence
    };
    for (auto c : { Case { 0.0, -1 }, Case { 50.0, 0 }, Case { 900.0, 1 }, Case { 10000.0, 2 } })
    {
        BandSplit split;
        split.prepare (48000.0);
        const auto signal = sine (48000.0, c.hz, c.hz > 0.0 ? 0.8 : 0.0, 9600);
        float sum[3] = {};
        for (size_t i = 0; i < signal.size(); ++i)
        {
            const auto s = split.shares (signal[i]);
            EXPECT_LE (s.low + s.mid + s.high, 1.0f + 1.0e-6f);
            // The first 100 ms are left out of the sums because the filters are still settling
            // then.
            if (i >= 4800)
            {
                sum[0] += s.low;
                sum[1] += s.mid;
                sum[2] += s.high;
            }
        }
        // This case has to leave before the loop below, which would index the sums with -1.
        if (c.dominant < 0)
        {
            EXPECT_EQ (sum[0] + sum[1] + sum[2], 0.0f) << "silence has no shares";
            continue;
        }
        for (int b = 0; b < 3; ++b)
            if (b != c.dominant)
            {
                EXPECT_GT (sum[c.dominant], sum[b]) << c.hz << " Hz, band " << b;
            }
    }

    BandSplit passThrough; // unprepared: both sections are the identity, so all is "low"
    const auto s = passThrough.shares (0.5f);
    EXPECT_NEAR (s.low, 1.0f, 1e-6f);
    EXPECT_EQ (s.high, 0.0f);

    // At DC a section's gain is (b0 + b1 + b2) / (1 + a1 + a2), so equal sums mean a gain of 1.
    const auto lp = designLowPass (48000.0, 250.0);
    EXPECT_NEAR (lp.b0 + lp.b1 + lp.b2, 1.0 + lp.a1 + lp.a2, 1e-12) << "unity gain at DC";
}
