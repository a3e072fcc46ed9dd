#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <memory>
#include <vector>

/** The FFT state of one spectrum: a unit-mean Hann window, per-bin levels of the latest frame,
    the displayed levels that rise at once and fall at `fallRate` dB per 60 Hz frame, and a held
    peak (the ghost) that stays 0.75 s and then falls at `peakFallRate`. Every buffer is sized by
    prepare, so an analysis allocates nothing. Message thread only. */
struct SpectrumAnalyser
{
    int order = 11;
    int size = 2048;
    float fallRate = 2.4f;
    float peakFallRate = 0.42f * 2.4f;

    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;
    std::vector<float> work;
    std::vector<juce::dsp::Complex<float>> packed, packedSpectrum, twiddles;
    std::vector<float> instantDb;
    std::vector<float> smoothDb;
    std::vector<float> peakDb;
    std::vector<float> holdSeconds;
    double lastTimeMs = 0.0;

    /** Order clamped to 10..14; rebuilds everything (levels back to -100 dB) when it changes. */
    void prepare (int newOrder);

    /** Sets the fall rate (at least 0.01 dB per frame; a non-finite value is ignored) and the
        ghost's fall with it. */
    void setFallRate (float dbPerFrame) noexcept;

    /** One frame from the newest samples, timed by the high-resolution clock. */
    void analyse (const float* samples, int count);
    /** The same with the clock reading given (milliseconds). */
    void analyse (const float* samples, int count, double nowMs);

    int bins() const noexcept { return size / 2; }
};

/** The highlight of the spectrum: how far each bin stands out, either against the loudest bin
    (Level) or against its own running average (Contrast), as a value 0..1 with 0.5 neutral. */
struct SpectrumHighlight
{
    int mode = 0;
    float amount = 0.7f;
    float levelRange = 45.0f;
    float contrastRange = 10.0f;
    float averageRate = 0.003f;
    float alpha = 0.003f;
    float dt = 1.0f / 60.0f;
    float topDb = 0.0f;
    std::vector<float> average;
    bool primed = false;
    bool valid = false;
    std::uint32_t lastMs = 0;

    void setMode (int m) noexcept;
    void resize (int n);
    /** The frame's timing and top-level step, with the millisecond counter's reading. */
    void followTop (float top, std::uint32_t nowMs) noexcept;
    float binValue (int bin, float level) noexcept;
    float mapLevel (float level, float reference) const noexcept;

    bool active() const noexcept { return mode != 0 && amount > 0.0001f; }
    /** The drawing's factor for a value h: 0.15 .. 1 + amount while active, else 1. */
    float emphasis (float h) const noexcept;
};
