/*
 * Designs second-order filters and turns audio samples into the levels that meters show. BandSplit
 * runs each sample through two low-pass filters and compares what lies below, between and above
 * them. KWeightedMeter filters both channels, sums squares over 100 ms blocks and keeps the block
 * means in a ring that the window means read back. prepare() sets coefficients and block length
 * for the sample rate, so it comes before processing. The free functions convert levels to
 * decibels or a bar fraction and fit smoothing factors to the frame rate.
 */
#include "widgets/audio/AnalysisFilters.h"

#include "look/FramePacing.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The two K-weighting stages of BS.1770, given as analogue prototypes so that the bilinear
// transform yields the tabulated 48 kHz coefficients and fits any other rate.
constexpr double shelfPiF0 = 5284.078578647628;   // pi x 1681.974450955533 Hz
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfGainExponent = 0.19999219269866736; // 3.999843853973347 dB / 20
constexpr double shelfBandExponent = 0.4996667741545416;
constexpr double highPassPiF0 = 119.8061151453059; // pi x 38.13547087602444 Hz
constexpr double highPassQ = 0.5003270373238773;

Biquad designShelf (double fs)
{
    // tan() makes up for the frequency warping of the bilinear transform, so the corner stays at
    // the same frequency at any rate.
    const double k = std::tan (shelfPiF0 / fs);
    // vh is the gain at the top of the spectrum, about 1.585 or +4 dB; at 0 Hz the coefficients
    // give a gain of 1.
    const double vh = std::pow (10.0, shelfGainExponent);
    const double vb = std::pow (vh, shelfBandExponent);
    const double a0 = 1.0 + k / shelfQ + k * k;
    Biquad b;
    b.b0 = (vh + vb * k / shelfQ + k * k) / a0;
    b.b1 = 2.0 * (k * k - vh) / a0;
    b.b2 = (vh - vb * k / shelfQ + k * k) / a0;
    b.a1 = 2.0 * (k * k - 1.0) / a0;
    b.a2 = (1.0 - k / shelfQ + k * k) / a0;
    return b;
}

Biquad designHighPass (double fs)
{
    const double k = std::tan (highPassPiF0 / fs);
    const double a0 = 1.0 + k / highPassQ + k * k;
    Biquad b;
    // As in the BS.1770 table, the numerator is not divided by a0. Its terms add up to zero, which
    // removes a constant offset.
    b.b0 = 1.0;
    b.b1 = -2.0;
    b.b2 = 1.0;
    b.a1 = 2.0 * (k * k - 1.0) / a0;
    b.a2 = (1.0 - k / highPassQ + k * k) / a0;
    return b;
}
} // namespace

double analysisSampleRate (double sampleRate) noexcept
{
    // The fallback keeps zero, negative and NaN rates out of the divisions in the filter designs.
    return (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 48000.0;
}

Biquad designLowPass (double fs, double fc)
{
    const double w0 = 2.0 * pi * fc / fs;
    const double c = std::cos (w0);
    // The divisor is 2Q for Q = 1/sqrt(2), the Butterworth response: flat below fc and 3 dB down
    // at it.
    const double alpha = std::sin (w0) / 1.41421356;
    const double a0 = 1.0 + alpha;
    Biquad b;
    b.b0 = (1.0 - c) * 0.5 / a0;
    b.b1 = (1.0 - c) / a0;
    b.b2 = (1.0 - c) * 0.5 / a0;
    b.a1 = -2.0 * c / a0;
    b.a2 = (1.0 - alpha) / a0;
    return b;
}

void BandSplit::prepare (double sampleRate)
{
    const double fs = analysisSampleRate (sampleRate);
    low = designLowPass (fs, 250.0);
    lowMid = designLowPass (fs, 2500.0);
}

BandSplit::Shares BandSplit::shares (float x) noexcept
{
    const auto lo = (float) low.process ((double) x);
    const auto lm = (float) lowMid.process ((double) x);
    const float l = std::abs (lo);
    const float m = std::abs (lm - lo);
    const float h = std::abs (x - lm);
    // The tiny term avoids 0/0 on silence, where all three shares become 0. For x = 1, lo = 0.2
    // and lm = 0.7 the shares are about 0.2, 0.5 and 0.3.
    const float total = l + m + h + 1.0e-9f;
    return { l / total, m / total, h / total };
}

bool BandSplit::settled() const noexcept
{
    // The filter memory is tested rather than the output, which can pass through zero while a
    // filter still rings.
    constexpr double quiet = 1.0e-20;
    return std::abs (low.s1) < quiet && std::abs (low.s2) < quiet && std::abs (lowMid.s1) < quiet
           && std::abs (lowMid.s2) < quiet;
}

void KWeightedMeter::prepare (double rate)
{
    sampleRate = analysisSampleRate (rate);
    // Round in double and limit before converting, so an absurd rate cannot overflow the int.
    blockLength = (int) std::clamp (std::round (0.1 * sampleRate), 1.0, 1.0e9);
    // Everything gathered so far belongs to the former rate and block length, so it is all
    // dropped.
    blockFill = 0;
    sumWeighted = sumPlain = 0.0;
    ringIndex = ringFilled = 0;
    peak = 0.0f;
    ringWeighted.fill (0.0);
    ringPlain.fill (0.0);
    shelfLeft = shelfRight = designShelf (sampleRate);
    highPassLeft = highPassRight = designHighPass (sampleRate);
}

void KWeightedMeter::process (const float* left, const float* right, int frames) noexcept
{
    if (left == nullptr || right == nullptr)
        return;

    for (int i = 0; i < frames; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        peak = std::max ({ peak, std::abs (l), std::abs (r) });

        const auto yl = (float) highPassLeft.process ((float) shelfLeft.process (l));
        const auto yr = (float) highPassRight.process ((float) shelfRight.process (r));
        sumWeighted += (double) yl * yl + (double) yr * yr;
        sumPlain += (double) l * l + (double) r * r;

        // A partly filled block carries over to the next call, so block boundaries do not depend
        // on buffer sizes. At 48 kHz a block closes every 4800 frames.
        if (++blockFill >= blockLength)
        {
            // Advancing before writing leaves ringIndex on the newest finished block, which is
            // where mean() starts.
            ringIndex = (ringIndex + 1) % ringSize;
            // The weighted value adds the power of both channels, as BS.1770 does for left and
            // right, while the plain one is the average over both. Hence only the second divisor
            // has the factor 2.
            ringWeighted[(size_t) ringIndex] = sumWeighted / blockLength;
            ringPlain[(size_t) ringIndex] = sumPlain / (2.0 * blockLength);
            ringFilled = std::min (ringFilled + 1, ringSize);
            sumWeighted = sumPlain = 0.0;
            blockFill = 0;
        }
    }
}

double KWeightedMeter::mean (const std::array<double, ringSize>& ring, int blocks) const noexcept
{
    // Soon after prepare() fewer blocks exist than asked for, so the mean covers only those
    // finished.
    const int n = std::min (blocks, ringFilled);
    if (n <= 0)
        return 0.0;
    double sum = 0.0;
    // Walks back from the newest block. Adding ringSize keeps the index from going negative: with
    // ringIndex 1 and k 3, the block read is ringSize - 2.
    for (int k = 0; k < n; ++k)
        sum += ring[(size_t) ((ringIndex - k + ringSize) % ringSize)];
    return sum / n;
}

double KWeightedMeter::meanWeighted (int blocks) const noexcept
{
    return mean (ringWeighted, blocks);
}

double KWeightedMeter::meanPlain (int blocks) const noexcept
{
    return mean (ringPlain, blocks);
}

float rmsLevelDb (const float* samples, int frames) noexcept
{
    // Having no samples gives -120, which stays distinct from the -100 floor for silence.
    if (samples == nullptr || frames < 1)
        return -120.0f;
    double sum = 0.0;
    for (int i = 0; i < frames; ++i)
        sum += (double) samples[i] * samples[i];
    const auto r = (float) std::sqrt (sum / frames);
    // Zero is handled apart because its logarithm is minus infinity. An RMS of 0.5 gives about -6
    // dB.
    return r > 0.0f ? std::max (20.0f * std::log10 (r), -100.0f) : -100.0f;
}

float peakLevelDb (const float* samples, int frames) noexcept
{
    float p = 0.0f;
    if (samples != nullptr)
        for (int i = 0; i < frames; ++i)
            p = std::max (p, std::abs (samples[i]));
    return p > 0.0f ? std::max (20.0f * std::log10 (p), -100.0f) : -100.0f;
}

float meterFraction (float db) noexcept
{
    // Maps -60 dB to 0, -30 dB to 0.5 and 0 dB to 1; levels beyond either end are clamped.
    return std::clamp ((db + 60.0f) / 60.0f, 0.0f, 1.0f);
}

float frameRateCompensate (float c, double k) noexcept
{
    if (k == 1.0)
        return c;
    // A step of c leaves 1 - c of the distance, so k steps leave (1 - c) to the power k. With c =
    // 0.2 and k = 2 that is 0.64, and the single combined step is 0.36.
    return (float) (1.0 - std::pow (1.0 - (double) c, k));
}

float frameRateCompensate (float c) noexcept
{
    if (fixedFrameRate() == 1)
        return c;
    return frameRateCompensate (c, frameDeltaScale());
}
