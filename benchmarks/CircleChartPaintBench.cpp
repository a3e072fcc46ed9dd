// The circle of fifths' own paint at its size on the Wide Layout (about 462 x 430), glow on at
// amount 1.0, dark theme with the solid default accent and with a spread accent (every node its
// own colour), with the software renderer:
//   CircleChartNewChord: a four-note seventh chord going up a fifth on every paint, the chart's
//   picture for it never kept (twelve chords in turn, four pictures kept), so each paint draws a
//   new chord's picture: the cost of a new chord on the chart, glows included.
//   CircleChartSameChord: the same chord painted again, the kept picture blitted.

#include "look/ThemePalette.h"
#include "engine/AccentPaint.h"
#include "widgets/music/CircleOfFifthsChart.h"

#include <benchmark/benchmark.h>

namespace
{
void circleBenchTheme (bool spread)
{
    if (spread)
        setTheme (0, AccentPaint::fromStops ({ { 0.0f, 0xFFFF5B5B }, { 0.35f, 0xFFFFD45B }, { 0.7f, 0xFF5BC8FF }, { 1.0f, 0xFF9B5BFF } }));
    else
        setThemeWithColour (0, 0xFFFF5B5B);
    themePalette().glowEnabled = true;
    themePalette().glowAmount = 1.0f;
}

void circleChartNewChord (benchmark::State& state)
{
    circleBenchTheme (state.range (0) != 0);
    CircleOfFifthsChart chart;
    chart.setSize (462, 430);
    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
    int root = 0;
    auto paintNext = [&]
    {
        root = (root + 7) % 12;
        chart.setNotes ({ root, root + 4, root + 7, root + 10 }, root);
        juce::Graphics g (image);
        chart.paintEntireComponent (g, true);
    };
    for (int i = 0; i < 24; ++i) // every node face and cache warm
        paintNext();
    const int rendersBefore = chart.getChartRenderCount();
    for (auto _ : state)
    {
        paintNext();
        benchmark::DoNotOptimize (image.getPixelData());
    }
    if (chart.getChartRenderCount() - rendersBefore != (int) state.iterations())
        state.SkipWithError ("a picture came from the cache");
    state.SetLabel (state.range (0) != 0 ? "462x430, spread accent" : "462x430, solid accent");
}
BENCHMARK (circleChartNewChord)->Name ("CircleChartNewChord")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void circleChartSameChord (benchmark::State& state)
{
    circleBenchTheme (false);
    CircleOfFifthsChart chart;
    chart.setSize (462, 430);
    chart.setNotes ({ 0, 4, 7, 10 }, 0);
    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        chart.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.SetLabel ("462x430, solid accent");
}
BENCHMARK (circleChartSameChord)->Name ("CircleChartSameChord")->Unit (benchmark::kMillisecond);
} // namespace
