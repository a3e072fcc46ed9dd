// Per-frame costs of the spectral widgets with the software renderer: a spectrum frame (tick and
// paint) at 8192 points and 600 x 300 drawing bars and curve with glow; one spectrogram column in
// Classic and Sharp mode at several FFT sizes; a stereometer tick and paint at 600 x 300 with
// 48 kHz audio. Audio goes through a real analysis tap, a new 60 Hz frame's worth before each run.

#include "engine/AudioRing.h"
#include "look/ColourOverride.h"
#include "look/FontRegistry.h"
#include "look/FramePacing.h"
#include "look/ThemePalette.h"
#include "widgets/audio/SpectrogramWidget.h"
#include "widgets/audio/SpectrumWidget.h"
#include "widgets/audio/StereometerWidget.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
/** A chord with partials and a touch of noise, stereo with a slight width. */
struct Feeder
{
    // Held by reference, so the tap has to outlive the feeder; each benchmark declares its tap
    // first for that reason.
    AnalysisTap& tap;
    // Counts the frames written so far and carries the tones' phase from one call to the next, so
    // no block boundary puts a click into the spectrum.
    std::int64_t frame = 0;
    // 800 frames are one 60 Hz frame at 48 kHz (48000 / 60), and also the largest block write()
    // hands to the tap.
    std::vector<float> left = std::vector<float> (800), right = std::vector<float> (800);
    // The fixed seed gives every run the same noise, which keeps timings comparable.
    juce::Random random { 7 };

    // Longer requests are split to fit the buffers: 16384 frames go out as 20 blocks of 800 and
    // one of 384. Zero or a negative count writes nothing.
    void write (int frames)
    {
        while (frames > 0)
        {
            const int n = std::min (frames, 800);
            for (int i = 0; i < n; ++i)
            {
                const double t = (double) (frame + i) / 48000.0;
                double v = 0;
                for (double hz : { 261.63, 329.63, 392.0, 1046.5, 3000.0 })
                    v += 0.1 * std::sin (6.283185307179586 * hz * t);
                const float noise = 0.02f * (random.nextFloat() - 0.5f);
                left[(size_t) i] = (float) v + noise;
                // The right channel takes the chord at 0.9 and the noise with its sign flipped, so
                // the two sides differ and the stereometer gets more than a straight line to draw.
                right[(size_t) i] = (float) v * 0.9f - noise;
            }
            const float* channels[] = { left.data(), right.data() };
            tap.write (channels, 2, n);
            frame += n;
            frames -= n;
        }
    }
};

// Look settings are process-wide and outlast a benchmark, so each one calls this first. Without
// it, a spectrum run with glow off would leave glow off for whatever runs next.
void setUpLook()
{
    loadEmbeddedFonts();
    setThemeWithColour (0, 0xFFFF5B5B);
    themePalette().glowEnabled = true;
    themePalette().glowAmount = 1.0f;
    setFixedFrameRate (1);
}

void spectrumFrame (benchmark::State& bench)
{
    setUpLook();
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    Feeder feeder { tap };
    SpectrumWidget widget (tap);
    widget.setBounds (0, 0, 600, 300);
    widget.autoFFT = false;
    // The argument is an exponent: 2^13 = 8192 points, the size in the benchmark's name. Automatic
    // sizing is turned off above so that it stays there.
    widget.analyser.prepare (13);
    widget.spectrumShape = (int) bench.range (0); // 2: bars and curve
    // Has to follow setUpLook(), which turns glow on whatever the argument says.
    themePalette().glowEnabled = bench.range (1) != 0;
    // Twice the FFT length, so the first timed tick already has a full window of audio behind it.
    feeder.write (16384);
    juce::Image image (juce::Image::ARGB, 600, 300, true);
    for (auto _ : bench)
    {
        // Synthesising the tones is kept off the clock, so only the widget's tick and paint are
        // measured.
        bench.PauseTiming();
        feeder.write (800);
        bench.ResumeTiming();
        widget.tick();
        juce::Graphics g (image);
        // Stays in force until the end of the iteration, so it covers the whole paint below; its
        // first argument follows the same glow switch as the palette.
        ColourOverrideScope scope (bench.range (1) != 0, 1.0f, appAccentPaint());
        widget.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    bench.SetLabel (std::string (bench.range (0) == 0 ? "bars" : bench.range (0) == 1 ? "curve" : "bars and curve")
                    + (bench.range (1) != 0 ? ", glow" : ", no glow"));
}

void spectrogramColumn (benchmark::State& bench)
{
    setUpLook();
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    Feeder feeder { tap };
    SpectrogramWidget widget (tap);
    widget.autoFft = false;
    // Also an exponent: 11, 12 and 13 ask for 2048, 4096 and 8192 points.
    widget.requestedOrder = (int) bench.range (1);
    widget.reassign = bench.range (0) == 1;
    widget.setBounds (0, 0, 600, 300);
    feeder.write (16384);
    for (auto _ : bench)
    {
        bench.PauseTiming();
        feeder.write (800);
        bench.ResumeTiming();
        widget.tick(); // fixed 60 fps: one column per tick
        benchmark::DoNotOptimize (widget.getWriteColumn());
    }
    // Built after the loop from the order the widget reports, not the one requested, so the label
    // shows the size it ended up with.
    bench.SetLabel ((juce::String (widget.reassign ? "Sharp " : "Classic ") + juce::String (1 << widget.getCurrentOrder())).toStdString());
}

void stereometerFrame (benchmark::State& bench)
{
    setUpLook();
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    Feeder feeder { tap };
    StereometerWidget widget (tap);
    widget.setBounds (0, 0, 600, 300);
    // A tenth of a second of audio, so the first paint has a trace to draw.
    feeder.write (4800);
    juce::Image image (juce::Image::ARGB, 600, 300, true);
    for (auto _ : bench)
    {
        bench.PauseTiming();
        feeder.write (800);
        bench.ResumeTiming();
        widget.tick();
        juce::Graphics g (image);
        ColourOverrideScope scope (true, 1.0f, appAccentPaint());
        widget.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
} // namespace

// The first argument is the shape (0 bars, 1 curve, 2 both), the second glow on or off. The last
// pair repeats the first without glow, so their difference is the cost of glow.
BENCHMARK (spectrumFrame)
    ->Name ("SpectrumFrame8192At600x300")
    ->Args ({ 2, 1 })
    ->Args ({ 0, 1 })
    ->Args ({ 1, 1 })
    ->Args ({ 2, 0 })
    ->Unit (benchmark::kMillisecond);
// The first argument picks Sharp (1) or Classic (0), the second the FFT order. The modes can be
// compared directly only at order 13, the one both run.
BENCHMARK (spectrogramColumn)
    ->Name ("SpectrogramColumn")
    ->Args ({ 0, 13 })
    ->Args ({ 1, 11 })
    ->Args ({ 1, 12 })
    ->Args ({ 1, 13 })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (stereometerFrame)->Name ("StereometerFrame600x300")->Unit (benchmark::kMillisecond);
