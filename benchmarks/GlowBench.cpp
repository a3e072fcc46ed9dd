// The CPU glow over a whole 1265 x 821 canvas at glow amount 1.0, rendered afresh on every
// frame (nothing can come from a cache), as drawn where there is no GPU. Target: at most 4 ms
// per frame on one core, so the widgets that glow keep a 60 fps frame.
//
//   Key: a held four-note chord on an 88-key keyboard that fills the canvas, each key in its
//        own colour through a colour field over the whole area (the chord changes every frame);
//   Bar: the stroke glow of a full-width trace, radius 30 and spread 12 (a new path every frame).

#include "fx/Bloom.h"
#include "fx/GlowColourField.h"
#include "look/ThemePalette.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int canvasWidth = 1265, canvasHeight = 821;

void BM_GlowKeyChordCanvas (benchmark::State& state)
{
    themePalette().glowEnabled = true;
    themePalette().glowAmount = 1.0f;
    juce::Image canvas (juce::Image::ARGB, canvasWidth, canvasHeight, true);
    const float keyWidth = (float) canvasWidth / 52.0f;
    const juce::uint32 colours[] = { 0xFFFF5B5B, 0xFF5BC8FF, 0xFFFFD45B, 0xFF9B5BFF };

    Bloom bloom (Bloom::Key);
    bloom.setArea ({ 0, 0, canvasWidth, canvasHeight }, 0);
    int frame = 0;
    for (auto _ : state)
    {
        // White keys of a C major or an A minor seventh chord, alternately.
        const int root = (frame++ & 1) == 0 ? 23 : 26;
        const int keys[] = { root, root + 2, root + 4, root + 6 };
        juce::Path path;
        GlowColourField field (keyWidth);
        for (int i = 0; i < 4; ++i)
        {
            const juce::Rectangle<float> key ((float) keys[i] * keyWidth, 0.0f, keyWidth - 1.0f, (float) canvasHeight * 0.96f);
            path.addRoundedRectangle (key, 2.0f);
            field.addRect (key, colours[i]);
        }
        field.applyTo (bloom);
        juce::Graphics g (canvas);
        bloom.drawGlow (g, path, juce::Colour (colours[0]), keyWidth, 1.0f);
        benchmark::ClobberMemory();
    }
    state.SetLabel ("88-key chord, colour field, 1265 x 821");
}
BENCHMARK (BM_GlowKeyChordCanvas)->Unit (benchmark::kMillisecond);

void BM_GlowBarTraceCanvas (benchmark::State& state)
{
    themePalette().glowEnabled = true;
    themePalette().glowAmount = 1.0f;
    juce::Image canvas (juce::Image::ARGB, canvasWidth, canvasHeight, true);

    Bloom bloom (Bloom::Bar);
    bloom.setArea ({ 0, 0, canvasWidth, canvasHeight }, 12);
    const juce::PathStrokeType stroke (2.0f);
    float phase = 0.0f;
    for (auto _ : state)
    {
        juce::Path trace;
        phase += 0.37f;
        for (int x = 0; x <= canvasWidth; x += 2)
        {
            const float t = (float) x * 0.02f + phase;
            const float y = (float) canvasHeight * (0.5f + 0.3f * std::sin (t) * std::cos (0.13f * t));
            if (x == 0)
                trace.startNewSubPath (0.0f, y);
            else
                trace.lineTo ((float) x, y);
        }
        juce::Graphics g (canvas);
        bloom.drawStrokeGlow (g, trace, juce::Colour (0xFF5BC8FF), 30.0f, stroke);
        benchmark::ClobberMemory();
    }
    state.SetLabel ("full-width trace, radius 30, spread 12, 1265 x 821");
}
BENCHMARK (BM_GlowBarTraceCanvas)->Unit (benchmark::kMillisecond);
} // namespace
