// The options window's per-frame costs, with the software renderer: the whole panel on the
// Chord definitions page while it listens for a chord (it repaints every frame then), the
// chord label editor's rebuild and its paint at 620 px, and the gradient editor's paint.

#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "options/GradientEditor.h"
#include "options/OptionsPanel.h"

#include "ComponentPaintLoop.h"

#include <benchmark/benchmark.h>

namespace
{
void prepareOptionsLook()
{
    loadEmbeddedFonts();
    setThemeWithColour (0, 0xFFFF5B5B);
}

void BM_OptionsListeningPanelPaint (benchmark::State& bench)
{
    prepareOptionsLook();
    OptionsPanel panel;
    panel.setSize (820, 640);
    panel.showPage (5);
    panel.startChordCapture();
    benchComponentPaint (bench, panel);
}
BENCHMARK (BM_OptionsListeningPanelPaint)->Unit (benchmark::kMillisecond);

void BM_ChordLabelEditorRefresh (benchmark::State& bench)
{
    prepareOptionsLook();
    ChordLabelEditor editor;
    editor.setSize (620, 600);
    editor.load ({ 60, 64, 67, 70, 74 }, std::nullopt);
    editor.mode = ChordLabelEditor::tonesMode;
    editor.selectedTone = 2;
    for (auto _ : bench)
    {
        editor.refresh();
        benchmark::DoNotOptimize (editor.cells.data());
    }
}
BENCHMARK (BM_ChordLabelEditorRefresh)->Unit (benchmark::kMillisecond);

void BM_ChordLabelEditorPaint620 (benchmark::State& bench)
{
    prepareOptionsLook();
    ChordLabelEditor editor;
    editor.setSize (620, 600);
    editor.load ({ 60, 64, 67, 70, 74 }, std::nullopt);
    editor.mode = ChordLabelEditor::tonesMode;
    editor.selectedTone = 2;
    editor.refresh();
    editor.setSize (620, editor.getPreferredHeight (620));
    benchComponentPaint (bench, editor);
}
BENCHMARK (BM_ChordLabelEditorPaint620)->Unit (benchmark::kMillisecond);

void BM_GradientEditorPaint540 (benchmark::State& bench)
{
    prepareOptionsLook();
    GradientEditor editor;
    editor.setSize (540, 206);
    SavedGradient g { "g", "Bench", {} };
    for (int i = 0; i < 6; ++i)
        g.stops.push_back ({ (float) i / 5.0f, juce::Colour::fromHSV ((float) i / 6.0f, 0.8f, 0.9f, 1.0f).getARGB() });
    editor.open (g);
    benchComponentPaint (bench, editor);
}
BENCHMARK (BM_GradientEditorPaint540)->Unit (benchmark::kMillisecond);
} // namespace
