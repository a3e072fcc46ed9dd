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

// A four-note chord pressed and released on the Wide Layout's keyboard (88 keys, 1265 px, or
// 2560 px as the layout gives it in a 2560 x 1440 window with the second argument 1; "Console
// Light", glow on): per change, the lit keys' refresh and the keyboard's paint of the
// area it asked to repaint, into a reused image. With the argument 1 each press is a new chord
// (a dominant seventh up a fifth each time, twelve in turn), so no glow kept for a chord is
// the one shown; every chord is played once before the timing. Reports the repainted area.
void keyboardChordChange (benchmark::State& bench)
{
    loadEmbeddedFonts();
    setThemeWithColour (0, 0xFFFF5B5B);
    themePalette().glowEnabled = true;

    juce::MidiKeyboardState state;
    auto widget = std::make_unique<KeyboardWidget> (state, [] { return false; }, [] (bool) {});
    if (bench.range (1) != 0)
        widget->setBounds (0, 0, 2560, 332);
    else
        widget->setBounds (0, 0, 1265, 160);
    widget->setKeyStyle ("Console Light");
    auto& keys = widget->keyboard;
    juce::Image image (juce::Image::ARGB, keys.getWidth(), keys.getHeight(), true);
    {
        juce::Graphics warm (image);
        keys.paintEntireComponent (warm, true);
    }

    const bool newChords = bench.range (0) != 0;
    int chord[] = { 60, 64, 67, 70 };
    int presses = 0;
    bool down = false;
    double area = 0.0;
    juce::MidiBuffer taken;
    auto change = [&]
    {
        down = ! down;
        if (down && newChords)
        {
            const int root = 55 + (presses * 7) % 12;
            for (int k = 0; k < 4; ++k)
                chord[k] = root + (k == 0 ? 0 : k == 1 ? 4 : k == 2 ? 7 : 10);
        }
        presses += down ? 1 : 0;
        for (const int note : chord)
        {
            if (down)
                state.noteOn (1, note, 1.0f);
            else
                state.noteOff (1, note, 0.0f);
        }
        // The state queues each change for an audio block; take them as a block would, or the
        // queue grows and each note costs a walk through it.
        taken.clear();
        state.processNextMidiBuffer (taken, 0, 1, true);
        keys.refreshLitKeys();
        juce::Graphics g (image);
        g.reduceClipRegion (keys.lastKeysRepaint);
        keys.paintEntireComponent (g, true);
    };
    for (int i = 0; i < 26; ++i)
        change();
    for (auto _ : bench)
    {
        change();
        for (const auto& r : keys.lastKeysRepaint)
            area += (double) r.getWidth() * (double) r.getHeight();
        benchmark::DoNotOptimize (image.getPixelData());
    }
    bench.counters["repaint_kpx"] = benchmark::Counter (area / 1000.0, benchmark::Counter::kAvgIterations);
    bench.SetLabel ((juce::String (newChords ? "a new chord each press" : "the same chord") + ", " + juce::String (widget->getWidth()) + " px").toStdString());
    widget.reset();
}
} // namespace

BENCHMARK (keyboardFullPaint)->Name ("KeyboardFullPaint")->DenseRange (0, 6)->Unit (benchmark::kMillisecond);
BENCHMARK (keyboardChordChange)->Name ("KeyboardChordChange")->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
