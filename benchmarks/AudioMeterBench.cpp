// The audio meters' per-frame costs: the loudness feed per 512-frame stereo block, the VU meter's
// level step (RMS, peak and ballistics of both channels) per block, and one full paint of each
// of the four audio widgets at 600 x 300 with the software renderer and glow on, fed a
// 110 Hz + 3 kHz tone through a real analysis tap.

#include "engine/AudioRing.h"
#include "look/ColourOverride.h"
#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "widgets/audio/AnalysisFilters.h"
#include "widgets/audio/LoudnessWidget.h"
#include "widgets/audio/OscilloscopeWidget.h"
#include "widgets/audio/VuMeterWidget.h"
#include "widgets/audio/WaveformWidget.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int blockFrames = 512;

std::vector<float> tone (int frames, double phase)
{
    std::vector<float> out ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = (double) i / 48000.0 + phase;
        out[(size_t) i] = (float) (0.45 * std::sin (6.283185307179586 * 110.0 * t) + 0.3 * std::sin (6.283185307179586 * 3000.0 * t));
    }
    return out;
}

void loudnessFeed (benchmark::State& bench)
{
    const auto left = tone (blockFrames, 0.0), right = tone (blockFrames, 0.001);
    KWeightedMeter meter;
    meter.prepare (48000.0);
    for (auto _ : bench)
    {
        meter.process (left.data(), right.data(), blockFrames);
        benchmark::DoNotOptimize (meter.getBlockFill());
    }
    bench.SetItemsProcessed (bench.iterations() * blockFrames);
}

void vuLevelStep (benchmark::State& bench)
{
    const auto left = tone (blockFrames, 0.0), right = tone (blockFrames, 0.001);
    MeterBallistics meters[2];
    for (auto _ : bench)
    {
        meters[0].update (rmsLevelDb (left.data(), blockFrames), peakLevelDb (left.data(), blockFrames), true, false, 1.0);
        meters[1].update (rmsLevelDb (right.data(), blockFrames), peakLevelDb (right.data(), blockFrames), true, false, 1.0);
        benchmark::DoNotOptimize (meters[0].level + meters[1].level);
    }
}

void audioWidgetPaint (benchmark::State& bench)
{
    loadEmbeddedFonts();
    setThemeWithColour (0, 0xFFFF5B5B);
    themePalette().glowEnabled = true;
    themePalette().glowAmount = 1.0f;

    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    std::unique_ptr<VizWidget> widget;
    switch (bench.range (0))
    {
        case 0: widget = std::make_unique<OscilloscopeWidget> (tap); break;
        case 1: widget = std::make_unique<WaveformWidget> (tap); break;
        case 2: widget = std::make_unique<VuMeterWidget> (tap); break;
        default: widget = std::make_unique<LoudnessWidget> (tap); break;
    }
    const char* names[] = { "oscilloscope", "waveform", "vuMeter", "loudness" };
    widget->setBounds (0, 0, 600, 300);

    // Three seconds of the tone, ticked as the editor does at 60 fps.
    for (int tick = 0; tick < 180; ++tick)
    {
        const auto block = tone (800, tick * 800 / 48000.0);
        const float* channels[] = { block.data(), block.data() };
        tap.write (channels, 2, 800);
        widget->tick();
    }

    juce::Image image (juce::Image::ARGB, 600, 300, true);
    const auto block = tone (800, 0.5);
    const float* channels[] = { block.data(), block.data() };
    for (auto _ : bench)
    {
        // Each frame brings new audio, as on screen: the glow cannot be served from its cache.
        bench.PauseTiming();
        tap.write (channels, 2, 800);
        widget->tick();
        bench.ResumeTiming();
        juce::Graphics g (image);
        ColourOverrideScope scope (true, 1.0f, appAccentPaint());
        widget->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    bench.SetLabel (names[bench.range (0)]);
    widget.reset();
}
} // namespace

BENCHMARK (loudnessFeed)->Name ("LoudnessFeedPer512FrameBlock")->Unit (benchmark::kMicrosecond);
BENCHMARK (vuLevelStep)->Name ("VuLevelStepPer512FrameBlock")->Unit (benchmark::kMicrosecond);
BENCHMARK (audioWidgetPaint)->Name ("AudioWidgetPaint600x300")->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
