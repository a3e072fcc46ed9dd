// One full paint of an 88-key keyboard widget at 1265 x 160 in each look, with the software
// renderer, as the canvas does after a layout change or in the "60 fps" mode. C-E-G is held
// and glow is on, so the glow passes of lit keys are paid for too. The first paint of each run
// builds the caches (Grand layers, shadow masks); the timing loop measures steady frames.

#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "widgets/music/KeyboardStyle.h"
#include "widgets/music/KeyboardWidget.h"

#include "ComponentPaintLoop.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void keyboardFullPaint (benchmark::State& bench)
{
    loadEmbeddedFonts();
    setThemeWithColour (0, 0xFFFF5B5B);
    themePalette().glowEnabled = true;

    const auto& style = keyboardStyles()[(size_t) bench.range (0)];
    juce::MidiKeyboardState state;
    for (int note : { 60, 64, 67 })
        state.noteOn (1, note, 1.0f);

    auto widget = std::make_unique<KeyboardWidget> (state, [] { return false; }, [] (bool) {});
    widget->setShowNoteNames (false); // the keyboard fills the whole 1265 x 160
    widget->setBounds (0, 0, 1265, 160);
    widget->setKeyStyle (style.name);
    widget->tick();

    benchComponentPaint (bench, *widget);
    bench.SetLabel (style.name.toStdString());
    widget.reset();
}
} // namespace

BENCHMARK (keyboardFullPaint)->Name ("KeyboardFullPaint")->DenseRange (0, 6)->Unit (benchmark::kMillisecond);
