// Cost of the single-channel stack blur behind the CPU glow, on a 512 x 512 mask, for the layer
// radii the glow presets produce (1, 2, 4, ... up to the wide Key layer of a large key) and a
// few beyond. Target: under 2 ms per blur on one core.
//
// Also the whole CPU glow of a chromatic strip cell row (three layers, area image, edge fade and
// colour field), as drawn on every repaint of a lit strip.

#include "fx/Bloom.h"
#include "fx/GlowColourField.h"
#include "fx/StackBlur.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void BM_StackBlur512 (benchmark::State& state)
{
    const int size = 512;
    const int radius = (int) state.range (0);

    // A mask with a filled shape in the middle, like a glow's path mask.
    std::vector<juce::uint8> source ((size_t) (size * size), 0);
    for (int y = 160; y < 352; ++y)
        for (int x = 96; x < 416; ++x)
            source[(size_t) (y * size + x)] = 255;

    std::vector<juce::uint8> pixels (source.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        pixels = source;
        state.ResumeTiming();
        stackBlur (pixels.data(), size, size, size, radius);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * size * size);
}
BENCHMARK (BM_StackBlur512)->Arg (1)->Arg (2)->Arg (4)->Arg (8)->Arg (12)->Arg (18)->Arg (30)->Arg (48)->Arg (64)
    ->Arg (128)->Arg (256)->Unit (benchmark::kMillisecond);

void BM_ChromaticStripGlowCpu (benchmark::State& state)
{
    const int width = 640, height = 120;
    const float cellHeight = 80.0f;
    juce::Image target (juce::Image::ARGB, width, height, true);

    juce::Path cells;
    const float step = ((float) width - 33.0f) / 12.0f + 3.0f;
    for (int pc : { 0, 4, 7, 10 })
        cells.addRoundedRectangle ((float) pc * step, 20.0f, step - 3.0f, cellHeight, 1.0f);

    Bloom bloom (Bloom::Cell);
    bloom.setArea ({ 0, 0, width, height }, juce::roundToInt (0.35f * cellHeight));
    const bool multiColour = state.range (0) != 0;

    for (auto _ : state)
    {
        GlowColourField field (cellHeight);
        int i = 0;
        for (int pc : { 0, 4, 7, 10 })
            field.addRect ({ (float) pc * step, 20.0f, step - 3.0f, cellHeight }, multiColour ? (0xFF000000u | (juce::uint32) (0x3F << (8 * (i++ % 3)))) : 0xFFFF5B5Bu);
        field.applyTo (bloom);

        juce::Graphics g (target);
        bloom.drawGlow (g, cells, juce::Colour (0xFFFF5B5Bu), cellHeight, 1.0f);
        // Change the intensity a little so a multi-colour field cannot take its cached image.
        bloom.drawGlow (g, cells, juce::Colour (0xFFFF5B5Bu), cellHeight, 0.999f);
    }
    state.SetLabel (multiColour ? "two renders, colour field" : "two renders, one colour");
}
BENCHMARK (BM_ChromaticStripGlowCpu)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
