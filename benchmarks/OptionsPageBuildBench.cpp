// Building the Devices, Metronome, Audio recording and Video & streaming pages as the options
// window does when a switch or a device change asks for it: refreshPage lays the page out twice
// (once for the page, once through resized). The standalone set-up with the stand-in driver (two
// driver types), five MIDI inputs, three meter sources, the lesson on, alpha with a codec list
// and the live output on, so every row of each page is built.

#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "midi/MetronomeEngine.h"
#include "options/OptionsDeviceFakes.h"
#include "options/OptionsPanel.h"
#include "support/FakeMidiPorts.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
/** The panel with every row of the four pages, standalone, in one place for both benchmarks. */
struct OptionsPageBench
{
    harmolux::test::FakeMidiPorts midi;
    ScopedMidiPorts installed { midi };
    juce::AudioDeviceManager manager;
    MetronomeEngine engine;
    std::unique_ptr<OptionsPanel> panel;

    OptionsPageBench()
    {
        loadEmbeddedFonts();
        setThemeWithColour (0, 0xFFFF5B5B);
        for (int i = 0; i < 5; ++i)
            midi.plugInput ("Keys " + juce::String (i + 1), "hw:" + juce::String (i + 1));
        optionstest::openFakeOptionsDevice (manager, 2);
        panel = std::make_unique<OptionsPanel>();
        panel->setSize (760, 560);
        panel->setDeviceManager (&manager);
        panel->setMetronome (&engine, false);
        panel->setLessonState (true, true, "harmolux.app/l/K7Q2", 120);
        std::vector<AudioSourceRow> rows (3);
        rows[0] = { "App audio (synth)", 0, true };
        rows[1] = { "Desktop audio", 1, true };
        rows[2] = { "Microphone / audio input", 2, true, true, 1.0f, 3, false, true, true };
        panel->setAudioSources (rows);
        panel->setTransparency (true, true);
        panel->setAlphaCodecs (true, 1, { { 1, "ProRes 4444", "Large files, bitrate capped." }, { 2, "PNG in MOV", "Lossless." } });
        panel->setVideoLimits (10, 15);
        panel->setRecordTracks ({ 0, 1 });
        panel->setLiveOutput (true, true, 2, "Publishing.");
    }

    ~OptionsPageBench()
    {
        panel->setDeviceManager (nullptr);
        panel.reset();
        manager.closeAudioDevice();
    }
};

/** A switch or a device change on the page: refreshPage (two layouts of the same page). */
void BM_OptionsPageBuild (benchmark::State& bench)
{
    OptionsPageBench rig;
    auto& panel = *rig.panel;
    panel.showPage ((int) bench.range (0));
    panel.refreshPage();
    for (auto _ : bench)
    {
        panel.refreshPage();
        benchmark::DoNotOptimize (panel.page.shown.data());
    }
    bench.counters["rows"] = (double) panel.page.shown.size();
}
BENCHMARK (BM_OptionsPageBuild)->ArgName ("page")->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

/** Opening the page from the sidebar, coming from the next page: one layout, and the page's
    controls shown and the other page's hidden. */
void BM_OptionsPageOpen (benchmark::State& bench)
{
    OptionsPageBench rig;
    auto& panel = *rig.panel;
    const int pageId = (int) bench.range (0);
    for (auto _ : bench)
    {
        bench.PauseTiming();
        panel.showPage ((pageId + 1) % 4);
        bench.ResumeTiming();
        panel.showPage (pageId);
        benchmark::DoNotOptimize (panel.page.shown.data());
    }
}
BENCHMARK (BM_OptionsPageOpen)->ArgName ("page")->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
} // namespace
