// The edit-mode canvas: one paint of its grid dots at 1265 x 775 with the 8 px grid (about
// 15,000 dot pairs) with the software renderer, and one snapping drag step among 40 frames.

#include "canvas/WidgetCanvas.h"
#include "look/ThemePalette.h"

#include <benchmark/benchmark.h>

namespace
{
WidgetFactory emptyWidgets()
{
    // The requested type is ignored and a plain VizWidget comes back, so any name will do and the
    // timings are about the canvas, not a widget's content.
    return [] (const juce::String&) -> std::unique_ptr<VizWidget> { return std::make_unique<VizWidget>(); };
}

void editCanvasPaint (benchmark::State& bench)
{
    juce::ScopedJuceInitialiser_GUI gui;
    setThemeWithColour (0, 0xFFFF5B5B);
    WidgetCanvas canvas (emptyWidgets());
    canvas.setSize (1265, 775);
    canvas.setGridPx (8);
    canvas.setEditMode (true);

    juce::Image image (juce::Image::ARGB, 1265, 775, true);
    {
        // One untimed paint first, so that work done only on a first paint stays out of the
        // result.
        juce::Graphics warm (image);
        canvas.paint (warm);
    }
    for (auto _ : bench)
    {
        juce::Graphics g (image);
        canvas.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (8, 8));
    }
}
BENCHMARK (editCanvasPaint)->Unit (benchmark::kMillisecond);

void snappingDragStep (benchmark::State& bench)
{
    juce::ScopedJuceInitialiser_GUI gui;
    WidgetCanvas canvas (emptyWidgets());
    canvas.setSize (1265, 775);
    canvas.setEditMode (true);
    canvas.snapToGrid = false;
    // Eight columns by five rows. Steps of 1.5 and 1.6 against a size of 1.2 x 1.3 leave a gap of
    // 0.3 both ways, so no frames overlap.
    for (int i = 0; i < 40; ++i)
        canvas.createFrame ("any", (float) (i % 8) * 1.5f, (float) (i / 8) * 1.6f, 1.2f, 1.3f, {});
    canvas.layoutFrames();
    if (canvas.frames.size() != 40)
    {
        bench.SkipWithError ("the frames were not made");
        return;
    }
    // Index 17 is column 1, row 2 (17 % 8 and 17 / 8), so it has neighbours on all four sides.
    auto* frame = canvas.frames[17];
    canvas.pressFrame (frame, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    // Set after the press, so the steps run with 0 whatever the press chose.
    frame->dragZones = 0;
    int step = 0;
    for (auto _ : bench)
    {
        // 7 and 5 share no factor, so the position repeats only after 35 steps and differs from
        // the one before on every step.
        frame->setBounds (300 + (step % 7), 200 + (step % 5), 126, 104);
        ++step;
        canvas.dragStep (frame);
        benchmark::DoNotOptimize (canvas.guides.size());
    }
}
BENCHMARK (snappingDragStep)->Unit (benchmark::kMicrosecond);
} // namespace
