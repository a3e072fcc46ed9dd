// Cost of the editor's background fill straight into a software target, at the size a chord
// change repaints in a 2560 x 1440 window: the chord name, the circle and the staff whole, about
// 1.3 million pixels, more than the caches hold. Target: a small part of a 2 ms frame (under
// 0.3 ms per fill).
//   FillRectOpaque/W/H: one opaque fill of a W x H band of a 2560 x 1440 window image.

#include "fx/SoftwareTargetBlit.h"

#include <benchmark/benchmark.h>

namespace
{
void fillRectOpaqueBand (benchmark::State& state)
{
    juce::Image window (juce::Image::ARGB, 2560, 1440, true, juce::SoftwareImageType());
    const juce::Rectangle<int> band (0, 100, (int) state.range (0), (int) state.range (1));
    juce::Graphics g (window);
    juce::uint8 shade = 0;
    for (auto _ : state)
    {
        fillRectOpaque (g, band, juce::Colour (0xFF000000u | (juce::uint32) (++shade) * 0x010101u));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * band.getWidth() * band.getHeight());
    const juce::Image::BitmapData pixels (window, juce::Image::BitmapData::readOnly);
    if (pixels.getPixelColour (band.getRight() - 1, band.getBottom() - 1).getRed() != shade)
        state.SkipWithError ("the fill did not reach the band's last pixel");
}
BENCHMARK (fillRectOpaqueBand)->Name ("FillRectOpaque")->Args ({ 2560, 520 })->Args ({ 1302, 207 })->Unit (benchmark::kMicrosecond);
} // namespace
