// The look pages' paints with the software renderer at the options window's default size: the
// Interface page with ten gradient tiles (five built-in, four saved and "New gradient"), whose
// previews are drawn a column at a time, and the Meter gradient page with its seven tiles of
// twelve bars each, as the whole window and as the page alone. Both repaint as the user picks,
// so each should stay well inside a frame.

#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "options/OptionsPanel.h"

#include "ComponentPaintLoop.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_OptionsInterfaceTenGradientTilesPaint (benchmark::State& bench)
{
    loadEmbeddedFonts();
    setThemeWithColour (0, 0xFFFF5B5B);
    OptionsPanel panel;
    panel.setSize (820, 640);
    std::vector<SavedGradient> saved;
    for (int i = 0; i < 4; ++i)
    {
        SavedGradient g { makeGradientId(), "Mine " + juce::String (i + 1), {} };
        for (int s = 0; s < 3 + i; ++s)
            g.stops.push_back ({ (float) s / (float) (2 + i),
                                 juce::Colour::fromHSV ((float) (s + i) / 7.0f, 0.7f, 0.9f, 1.0f).getARGB() });
        saved.push_back (g);
    }
    panel.setSavedGradients (saved);
    panel.setAppearance (0, 0xFFFF5B5B, AccentPaint::fromStops (builtInGradients()[0].stops));
    panel.showPage (6);
    if (panel.gradientTileRects.size() != 10)
        bench.SkipWithError ("the Interface page does not show ten gradient tiles");
    benchComponentPaint (bench, panel);
}
BENCHMARK (BM_OptionsInterfaceTenGradientTilesPaint)->Unit (benchmark::kMillisecond);

/** The Meter gradient page at the default size in the dark theme, ready to paint. */
void showMeterGradientPageForBench (OptionsPanel& panel)
{
    loadEmbeddedFonts();
    setThemeWithColour (0, 0xFFFF5B5B);
    panel.setSize (820, 640);
    panel.setMeterColourMap (2);
    panel.showPage (7);
}

void BM_OptionsMeterGradientPagePaint (benchmark::State& bench)
{
    OptionsPanel panel;
    showMeterGradientPageForBench (panel);
    benchComponentPaint (bench, panel);
}
BENCHMARK (BM_OptionsMeterGradientPagePaint)->Unit (benchmark::kMillisecond);

/** The page alone (the scrolling content with its rows and tiles), without the window's frame. */
void BM_OptionsMeterGradientPageContentPaint (benchmark::State& bench)
{
    OptionsPanel panel;
    showMeterGradientPageForBench (panel);
    benchComponentPaint (bench, panel.content);
}
BENCHMARK (BM_OptionsMeterGradientPageContentPaint)->Unit (benchmark::kMillisecond);
} // namespace
