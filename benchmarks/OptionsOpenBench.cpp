// Opening the options from the settings button of a standalone editor: every control filled from
// the current settings, the stand-in audio driver listed, then the window created and shown on
// the display (run under Xvfb). Each opening starts from a closed window, as a click would.

#include "BenchStandaloneEditor.h"
#include "editor/FakeAudioDevices.h"
#include "look/FontRegistry.h"
#include "look/ThemePalette.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_OpenOptionsWindow (benchmark::State& bench)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        bench.SkipWithError ("no display");
        return;
    }
    loadEmbeddedFonts();
    editortest::FakeAudioSystem devices;
    devices.alpha->outputs = { "Speakers", "Headphones", "USB DAC" };
    devices.alpha->inputs = { "Mic", "Line in" };
    devices.alpha->defaultOutput = "Speakers";
    devices.beta->outputs = { "HDMI" };
    devices.start ("Alpha");

    BenchStandaloneEditor rig;
    auto& editor = *rig.editor;
    editor.setSize (1100, 740);
    editor.openOptions(); // the first opening builds the page and lists the fonts
    editor.optionsWindow.reset();

    for (auto _ : bench)
    {
        editor.openOptions();
        benchmark::DoNotOptimize (editor.optionsWindow.get());
        bench.PauseTiming();
        editor.optionsWindow.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        bench.ResumeTiming();
    }
}
BENCHMARK (BM_OpenOptionsWindow)->Unit (benchmark::kMillisecond)->Iterations (60);
} // namespace
