/*
 * Gives tests a way to make audio, play it through the sampler engine and measure what comes out.
 * A test writes its samples into the rig's folder, loads SFZ text that names them, sends notes to
 * the engine itself and then renders. Rendering leaves its result in two channel vectors, which
 * the level and frequency helpers read, so they describe the latest render. The free functions
 * work on plain float arrays and can be used without the rig.
 */
#pragma once

#include "instruments/sfz/SfzEngine.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

namespace harmolux::test
{
/** Writes short test samples (sines, ramps) as WAV files. */
inline juce::File writeWav (const juce::File& file, const std::vector<float>& mono, double rate = 48000.0, int bits = 16,
                            int channels = 1, const juce::StringPairArray& metadata = {})
{
    file.getParentDirectory().createDirectory();
    // JUCE opens an existing file for appending, so without this a second run would write after
    // the old data.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, metadata, 0));
    // On failure the writer has not taken the stream, so the unique_ptr still deletes it.
    if (writer == nullptr)
        return {};
    // The writer now owns the stream; keeping it here too would delete it twice.
    stream.release();
    juce::AudioBuffer<float> buffer (channels, (int) mono.size());
    // Each channel gets the same mono data.
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, mono.data(), (int) mono.size());
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

inline std::vector<float> sine (double frequency, double seconds, double rate = 48000.0, float amplitude = 0.5f)
{
    std::vector<float> v ((size_t) (seconds * rate));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate);
    return v;
}

/** The fundamental of a periodic signal by autocorrelation: the shortest lag whose correlation is
    within 10 % of the best one, refined between samples. 0 for silence. */
inline double measureFrequency (const float* x, int n, double rate, double lowest = 25.0, double highest = 5000.0)
{
    const int minLag = juce::jmax (2, (int) (rate / highest));
    const int maxLag = juce::jmin (n / 2, (int) (rate / lowest));
    // Room for lag maxLag + 1, the right-hand neighbour that the peak test needs at maxLag. With
    // enough input at 48 kHz and the default limits, the lags run from 9 to 1920.
    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    double energy = 0.0;
    // Stopping at n - maxLag - 1 keeps x[i + lag] inside the input even at the longest lag, and
    // gives every lag the same number of products.
    for (int i = 0; i < n - maxLag - 1; ++i)
        energy += (double) x[i] * x[i];
    if (energy <= 1.0e-9)
        return 0.0;
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag + 1; ++lag)
    {
        double s = 0.0;
        for (int i = 0; i < n - maxLag - 1; ++i)
            s += (double) x[i] * x[i + lag];
        r[(size_t) lag] = s / energy;
        best = juce::jmax (best, r[(size_t) lag]);
    }
    for (int lag = minLag + 1; lag <= maxLag; ++lag)
    {
        const double a = r[(size_t) lag - 1], b = r[(size_t) lag], c = r[(size_t) lag + 1];
        // Multiples of the period correlate as well or better: 440 Hz at 48 kHz has a period of
        // 109.09 samples, and lag 1200 fits eleven periods exactly. Accepting the first local peak
        // within 10 % picks 109 instead.
        if (b >= 0.9 * best && b >= a && b >= c)
        {
            // Vertex of the parabola through the three points: a = 0.8, b = 1, c = 0.9 gives a
            // shift of about 0.17 towards c.
            const double denom = a - 2.0 * b + c;
            const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
            return rate / ((double) lag + shift);
        }
    }
    return 0.0;
}

/** The frequency of the strongest partial between 0.8 and 1.25 times `expected` (a Hann-windowed
    DFT scanned at 0.05 Hz): the first partial of a tone whose upper partials are stretched, where
    autocorrelation would read it sharp. */
inline double measurePartialNear (const float* x, int n, double rate, double expected)
{
    std::vector<double> windowed ((size_t) n);
    for (int i = 0; i < n; ++i)
        windowed[(size_t) i] = x[i] * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1)));
    auto magnitude = [&] (double f)
    {
        // Goertzel
        const double w = 2.0 * juce::MathConstants<double>::pi * f / rate, c = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double s0 = windowed[(size_t) i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Squared magnitude; enough for finding the largest, so no root is taken.
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    };
    double best = 0.0, bestF = 0.0;
    // A quarter of the DFT's bin spacing, fine enough not to step over the window's main lobe:
    // 0.25 Hz for one second of input.
    const double coarse = rate / n / 4.0;
    for (double f = expected * 0.8; f <= expected * 1.25; f += coarse)
        if (const double m = magnitude (f); m > best)
        {
            best = m;
            bestF = f;
        }
    // Searches one coarse step either side of the best so far, which stays the answer unless a
    // finer step beats it.
    for (double f = bestF - coarse; f <= bestF + coarse; f += 0.05)
        if (const double m = magnitude (f); m > best)
        {
            best = m;
            bestF = f;
        }
    return bestF;
}

inline float rms (const float* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (double) x[i] * x[i];
    return n > 0 ? (float) std::sqrt (s / n) : 0.0f;
}

/** An engine at 48 kHz over a folder of fixture samples written at test time. */
struct SfzRig
{
    juce::File folder = testHome().getChildFile ("sfz-fixtures");
    sfz::Engine engine;
    juce::String reason;
    std::vector<float> left, right;

    SfzRig()
    {
        folder.createDirectory();
        engine.setSampleRate (48000.0);
        engine.setSamplesPerBlock (512);
    }

    void sineSample (const juce::String& name, double frequency, double seconds = 2.0, double rate = 48000.0)
    {
        // The rate goes into both the sine and the file header, so the pitch holds when it differs
        // from the engine's 48 kHz.
        writeWav (folder.getChildFile (name), sine (frequency, seconds, rate), rate);
    }

    bool load (const juce::String& sfzText, const juce::String& name = "test.sfz")
    {
        const auto file = folder.getChildFile (name);
        // The text is saved beside the samples, so regions can name them by bare file name.
        file.replaceWithText (sfzText);
        reason.clear();
        return engine.loadSfzFile (file, reason);
    }

    /** Renders the frames (in blocks of 512) and keeps them in left/right. */
    void render (int frames)
    {
        // Replaces the previous render, but the engine is not reset: sounding notes carry on into
        // the next call.
        left.assign ((size_t) frames, 0.0f);
        right.assign ((size_t) frames, 0.0f);
        for (int done = 0; done < frames;)
        {
            // The last block takes the remainder: 36000 frames are 70 blocks of 512 and one of
            // 160.
            const int n = juce::jmin (512, frames - done);
            float* out[2] = { left.data() + done, right.data() + done };
            engine.renderBlock (out, n);
            done += n;
        }
    }
    void renderSeconds (double seconds) { render ((int) (seconds * 48000.0)); }

    double frequency() const { return measureFrequency (left.data(), (int) left.size(), 48000.0); }
    float level() const { return rms (left.data(), (int) left.size()); }
    /** RMS of the left channel between two times (seconds) of the last render. */
    float levelBetween (double from, double to) const
    {
        // The end is clamped to what was rendered; the start is not, so it must lie within the
        // render. An empty span gives 0.
        const int a = (int) (from * 48000.0), b = juce::jmin ((int) left.size(), (int) (to * 48000.0));
        return rms (left.data() + a, b - a);
    }
};
} // namespace harmolux::test
