/*
 * Turns a block of samples into per-bin decibel levels with display ballistics, and rates how far
 * each bin stands out. The analyser windows the samples, transforms them, and then updates the
 * instant, smoothed and peak arrays, which share one index per bin. The highlight keeps its own
 * clock and state. Its followTop must run once per frame before that frame's binValue calls,
 * because it sets the valid flag, smoothing factor and top level they use.
 */
#include "widgets/audio/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

void SpectrumAnalyser::prepare (int newOrder)
{
    newOrder = std::clamp (newOrder, 10, 14);
    // An unchanged order keeps the buffers, so the smoothed levels and held peaks carry on.
    if (newOrder == order && fft != nullptr)
        return;

    order = newOrder;
    size = 1 << order;
    // A real transform of n points runs as a complex one of n / 2: even samples as the real
    // part, odd ones as the imaginary part, then separated with these twiddles.
    fft = std::make_unique<juce::dsp::FFT> (order - 1);
    const auto m = (size_t) size / 2;
    packed.assign (m, {});
    packedSpectrum.assign (m, {});
    twiddles.resize (m);
    for (size_t k = 0; k < m; ++k)
    {
        const double angle = -2.0 * juce::MathConstants<double>::pi * (double) k / (double) size;
        twiddles[k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }

    const auto n = (size_t) size;
    window.resize (n);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        window[i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) (size - 1));
        sum += window[i];
    }
    // Unit mean, so a full-scale sine at a bin centre reads 0 dB.
    const auto norm = (float) ((double) size / sum);
    for (auto& w : window)
        w *= norm;

    work.assign (2 * n, 0.0f);
    instantDb.assign (n / 2, -100.0f);
    smoothDb.assign (n / 2, -100.0f);
    peakDb.assign (n / 2, -100.0f);
    holdSeconds.assign (n / 2, 0.0f);
}

void SpectrumAnalyser::setFallRate (float dbPerFrame) noexcept
{
    if (! std::isfinite (dbPerFrame))
        return;
    // The floor keeps levels falling even for a zero or negative rate.
    fallRate = std::max (dbPerFrame, 0.01f);
    peakFallRate = 0.42f * fallRate;
}

void SpectrumAnalyser::analyse (const float* samples, int count)
{
    analyse (samples, count, juce::Time::getMillisecondCounterHiRes());
}

void SpectrumAnalyser::analyse (const float* samples, int count, double nowMs)
{
    // A first call without prepare builds the buffers here, so that one call allocates.
    if (fft == nullptr)
        prepare (order);

    const int n = size;
    std::fill (work.begin(), work.end(), 0.0f);
    // A short block is zero-padded and a longer one is cut to its first n samples; a null pointer
    // gives a silent frame.
    const int copied = std::clamp (count, 0, n);
    if (samples != nullptr)
        std::copy (samples, samples + copied, work.begin());
    juce::FloatVectorOperations::multiply (work.data(), window.data(), std::min ((int) window.size(), copied));

    // Magnitudes of the bins below n / 2 (the only ones read) into work. With E and O the
    // transforms of the even and the odd samples and Z = E + iO the packed transform:
    // E[k] = (Z[k] + conj Z[m - k]) / 2, O[k] = (Z[k] - conj Z[m - k]) / 2i, X[k] = E[k] + w^k O[k].
    const int m = n / 2;
    for (int i = 0; i < m; ++i)
        packed[(size_t) i] = { work[2 * (size_t) i], work[2 * (size_t) i + 1] };
    fft->perform (packed.data(), packedSpectrum.data(), false);
    for (int k = 0; k < m; ++k)
    {
        const auto z = packedSpectrum[(size_t) k];
        // The mask wraps k = 0 to bin 0, since Z repeats every m bins: with m = 1024, k = 0 gives
        // 1024 & 1023 = 0 and k = 1 gives 1023.
        const auto c = std::conj (packedSpectrum[(size_t) ((m - k) & (m - 1))]);
        const auto even = (z + c) * 0.5f;
        const auto odd = (z - c) * juce::dsp::Complex<float> (0.0f, -0.5f);
        work[(size_t) k] = std::abs (even + twiddles[(size_t) k] * odd);
    }

    double dt = lastTimeMs > 0.0 ? (nowMs - lastTimeMs) * 0.001 : 1.0 / 60.0;
    lastTimeMs = nowMs;
    // Limits the step after a stall or a repeated timestamp: at 2.4 dB per frame, one call drops a
    // level by at most 6 * 2.4 = 14.4 dB.
    dt = std::clamp (dt, 1.0 / 240.0, 0.1);
    const auto fall = (float) (60.0 * dt) * fallRate;
    const auto peakFall = (float) (60.0 * dt) * peakFallRate;

    const float scale = 2.0f / (float) n;
    for (int i = 0; i < n / 2; ++i)
    {
        const float a = scale * work[(size_t) i];
        // Zero and NaN both fail the comparison and read as -100 dB.
        const float d = a > 0.0f ? std::max (20.0f * std::log10 (a), -100.0f) : -100.0f;
        instantDb[(size_t) i] = d;

        auto& smooth = smoothDb[(size_t) i];
        smooth = d > smooth ? d : std::max (smooth - fall, d);

        auto& peak = peakDb[(size_t) i];
        auto& hold = holdSeconds[(size_t) i];
        // Strictly greater, so a level that only equals the peak does not restart the hold.
        if (d > peak)
        {
            peak = d;
            hold = 0.75f;
        }
        else if (hold > 0.0f)
        {
            hold -= (float) dt;
        }
        else
        {
            // The peak never sinks below the smoothed level, which was updated just above.
            peak = std::max (peak - peakFall, smooth);
        }
    }
}

//==============================================================================
void SpectrumHighlight::setMode (int m) noexcept
{
    m = std::clamp (m, 0, 2);
    // Clearing primed makes the next followTop take its top level as it comes and the averages
    // restart from the current levels.
    if (m != mode)
        primed = false;
    mode = m;
}

void SpectrumHighlight::resize (int n)
{
    if ((int) average.size() != n)
    {
        average.assign ((size_t) std::max (n, 0), 0.0f);
        primed = false;
    }
}

void SpectrumHighlight::followTop (float top, std::uint32_t nowMs) noexcept
{
    const std::uint32_t gap = nowMs - lastMs; // unsigned: a wrapped counter still gives the gap
    if (gap <= 500u)
    {
        // Read before primed is set below, so the first frame after a reset counts as invalid.
        valid = primed;
        dt = std::clamp ((float) gap * 0.001f, 1.0f / 240.0f, 0.1f);
    }
    else
    {
        valid = false;
        dt = 1.0f / 60.0f;
    }
    // Makes the averaging independent of frame rate: at rate 0.003 and dt 1/60, alpha is 1 -
    // exp(-0.003), about 0.003.
    alpha = 1.0f - std::exp (-dt * std::max (60.0f * averageRate, 0.0001f));
    lastMs = nowMs;
    // The top rises at once but falls by at most 20 dB per second.
    if (valid && top <= topDb)
        top = std::max (topDb - 20.0f * dt, top);
    topDb = top;
    primed = true;
}

float SpectrumHighlight::binValue (int bin, float level) noexcept
{
    if (mode == 1)
        return mapLevel (level, 0.0f);
    if (mode == 2)
    {
        if (bin < 0 || bin >= (int) average.size())
            return 0.5f;
        auto& avg = average[(size_t) bin];
        // Changes the average, so call this once per bin and frame; an invalid frame seeds it with
        // the level, which then maps to 0.5.
        avg = valid ? avg + (level - avg) * alpha : level;
        return mapLevel (level, avg);
    }
    return 0.5f;
}

float SpectrumHighlight::mapLevel (float level, float reference) const noexcept
{
    // With a range of 45, a level 45 dB under the top gives 0; with a contrast range of 10, a
    // level 10 dB over its average gives 10 / 20 + 0.5 = 1.
    const float v = mode == 1 ? 1.0f - (topDb - level) / std::max (levelRange, 1.0f)
                              : (level - reference) / std::max (2.0f * contrastRange, 1.0f) + 0.5f;
    return std::clamp (v, 0.0f, 1.0f);
}

float SpectrumHighlight::emphasis (float h) const noexcept
{
    if (! active())
        return 1.0f;
    // With amount 0.7, h = 1 gives 1.7, h = 0.5 gives 1 and h = 0 gives 0.3; the floor only acts
    // once amount exceeds 0.85.
    return std::max ((2.0f * h - 1.0f) * amount + 1.0f, 0.15f);
}
