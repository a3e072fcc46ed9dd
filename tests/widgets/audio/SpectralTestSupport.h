#pragma once

// Shared by the spectrum, spectrogram and stereometer tests: deterministic noise and a few
// picture measurements.

#include "AudioWidgetTestSupport.h"

#include "canvas/SettingsStack.h"

#include <random>

namespace audiotest
{
/** White noise of the given RMS-ish amplitude from a fixed seed, the same on both channels. */
struct WhiteNoise
{
    std::mt19937 engine { 1234u };
    std::uniform_real_distribution<float> uniform { -1.0f, 1.0f };
    float amplitude = 0.5f;
    float next() { return amplitude * uniform (engine); }
};

/** Pink noise (-3 dB per octave) by Paul Kellet's refined filter over white noise, built for
    44.1 kHz. */
struct PinkNoise
{
    WhiteNoise white;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    float next()
    {
        const double w = white.next();
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        return (float) (pink * 0.11);
    }
};

/** A signal from a generator that produces frames in order (both channels equal). */
template <typename Generator>
Signal generatorSignal (std::shared_ptr<Generator> generator)
{
    auto last = std::make_shared<std::pair<std::int64_t, float>> (-1, 0.0f);
    return [generator, last] (std::int64_t frame, int)
    {
        if (frame != last->first)
            *last = { frame, generator->next() };
        return last->second;
    };
}

/** Slope (units per octave) of a least-squares line through (log2 f, value) pairs. */
inline double slopePerOctave (const std::vector<std::pair<double, double>>& points)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (auto [f, v] : points)
    {
        const double x = std::log2 (f);
        sx += x;
        sy += v;
        sxx += x * x;
        sxy += x * v;
    }
    const double n = (double) points.size();
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

/** Labels of the rows of a settings panel, sections as "#Heading". */
inline juce::StringArray panelRowLabels (juce::Component& panel)
{
    juce::StringArray out;
    for (const auto& row : dynamic_cast<SettingsStack&> (panel).rows)
        out.add (row.isSection ? "#" + row.heading : row.label->getText());
    return out;
}

/** The mean column of the topmost row holding pixels near the colour, or -1. */
inline double topColumnOf (const juce::Image& image, juce::Colour colour, int tolerance = 60)
{
    for (int y = 0; y < image.getHeight(); ++y)
    {
        double sum = 0;
        int count = 0;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                    + std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
            {
                sum += x;
                ++count;
            }
        }
        if (count > 0)
            return sum / count;
    }
    return -1.0;
}
} // namespace audiotest
