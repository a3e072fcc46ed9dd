// The spectrum, spectrogram and stereometer as a user sees them, fed through a real tap; the
// pictures go to build/test-output.

#include "SpectralTestSupport.h"

#include "support/TestSupport.h"
#include "widgets/audio/SpectrogramWidget.h"
#include "widgets/audio/SpectrumWidget.h"
#include "widgets/audio/StereometerWidget.h"

namespace
{
using namespace audiotest;

class SpectralGallery : public AudioWidgetTest
{
};

/** A C major triad with three partials per note and a little pink noise, the same on both channels. */
Signal GalleryChordSignal()
{
    // Copies of the returned signal share this generator, whose state moves on once per new frame,
    // so frames must be asked for in order. The fixed seed makes each new chord signal repeat the
    // same noise.
    auto pink = std::make_shared<PinkNoise>();
    pink->white.amplitude = 0.05f;
    auto noise = generatorSignal (pink);
    return [noise] (std::int64_t i, int channel)
    {
        const double t = (double) i / 48000.0;
        double v = 0;
        // Partials have amplitudes 0.12, 0.06 and 0.04, so a note peaks at no more than 0.22 and
        // the triad at 0.66, which leaves headroom for the noise.
        for (double hz : { 261.63, 329.63, 392.0 })
            for (int partial = 1; partial <= 3; ++partial)
                v += 0.12 / partial * std::sin (6.283185307179586 * hz * partial * t);
        return (float) v + noise (i, channel);
    };
}

/** An exponential sweep 100 Hz .. 10 kHz over two seconds, then silence. */
Signal GallerySweepSignal()
{
    return [] (std::int64_t i, int)
    {
        const double t = std::min ((double) i / 48000.0, 2.0);
        // The frequency is 100 * exp (k * t), and k = ln (100) / 2 makes it 100 * 100 = 10 kHz at
        // t = 2. The phase below is the integral of that frequency; multiplying the frequency by t
        // instead would sweep too far.
        const double k = std::log (100.0) / 2.0;
        const double phase = 6.283185307179586 * 100.0 * (std::exp (k * t) - 1.0) / k;
        return i < 96000 ? (float) (0.5 * std::sin (phase)) : 0.0f;
    };
}

/** Pixels that differ clearly from the tile's own background (its top-left corner region). */
int GalleryInked (const juce::Image& tile, juce::Colour background)
{
    int n = 0;
    for (int y = 0; y < tile.getHeight(); y += 2)
        for (int x = 0; x < tile.getWidth(); x += 2)
        {
            const auto p = tile.getPixelAt (x, y);
            // The sum and the comparison bind before the conditional, so each sampled pixel adds 1
            // or 0. Alpha is not compared.
            n += std::abs (p.getRed() - background.getRed()) + std::abs (p.getGreen() - background.getGreen())
                         + std::abs (p.getBlue() - background.getBlue()) > 60 ? 1 : 0;
        }
    // Stepping by 2 both ways samples a quarter of the pixels, so 375 hits stand for 1500.
    return n * 4;
}
} // namespace

TEST_F (SpectralGallery, SpectrumShapesAxesAndThemes)
{
    constexpr int W = 420, H = 220;
    for (int theme : { 0, 1 })
    {
        resetLook (theme);
        juce::Image gallery (juce::Image::RGB, W * 3, H * 3, true);
        juce::Graphics gg (gallery);
        // One tap and one feeder serve all nine tiles of a theme: the chord runs on from tile to
        // tile, and every widget after the first starts on a tap that already holds audio.
        AnalysisTap tap;
        tap.setSampleRate (48000.0);
        TapFeeder feeder { tap, GalleryChordSignal() };
        for (int shape = 0; shape < 3; ++shape)
            for (int axis = 0; axis < 3; ++axis)
            {
                SpectrumWidget w (tap);
                w.setSize (W, H);
                w.spectrumShape = shape;
                w.scale = axis;
                w.highlight.setMode (1);
                for (int tick = 0; tick < 30; ++tick)
                {
                    feeder.write (800);
                    w.tick();
                }
                const auto tile = renderWidget (w);
                gg.drawImageAt (tile, axis * W, shape * H);
                // The background is read from the tile itself, near the top middle, so the same
                // check works in both themes.
                EXPECT_GT (GalleryInked (tile, tile.getPixelAt (W / 2, 8)), 1500) << "shape " << shape << " axis " << axis;
                const auto readout = w.noteReadoutText();
                // The three fundamentals are equally strong, so any of the chord's notes may win.
                // The upper partials that fall on B and D have only a third of that amplitude.
                EXPECT_TRUE (readout.startsWith ("C") || readout.startsWith ("E") || readout.startsWith ("G")) << readout;
            }
        harmolux::test::savePng (gallery, theme == 0 ? "spectrum-gallery-dark.png" : "spectrum-gallery-light.png");
    }
}

TEST_F (SpectralGallery, SpectrogramModesAndOrientations)
{
    constexpr int W = 320, H = 240;
    juce::Image gallery (juce::Image::RGB, W * 4, H, true);
    juce::Graphics gg (gallery);
    int tileIndex = 0;
    for (bool sharp : { false, true })
        for (int orient : { 0, 1 })
        {
            AnalysisTap tap;
            tap.setSampleRate (48000.0);
            SpectrogramWidget w (tap);
            w.reassign = sharp;
            w.spectroOrient = orient;
            // The sideways orientation gets a 240 x 320 widget, so time and frequency keep the
            // same lengths in pixels.
            w.setSize (orient == 1 ? H : W, orient == 1 ? W : H);
            TapFeeder sweep { tap, GallerySweepSignal() };
            // 130 ticks write 104000 frames: the 96000 of the sweep and 8000 of silence, a gap
            // before the chord.
            for (int tick = 0; tick < 130; ++tick)
            {
                sweep.write (800);
                w.tick();
            }
            // A second feeder counts its own frames from 0 but writes to the same tap, so the
            // widget sees the chord as following the sweep.
            TapFeeder chord { tap, GalleryChordSignal() };
            for (int tick = 0; tick < 100; ++tick)
            {
                chord.write (800);
                w.tick();
            }
            auto tile = renderWidget (w);
            // This stretches the 240 x 320 picture without turning it. The ink is counted
            // afterwards, so each tile is judged on the same number of pixels.
            if (orient == 1)
                tile = tile.rescaled (W, H); // laid out in the gallery's tile shape
            gg.drawImageAt (tile, (tileIndex % 4) * W, 0);
            EXPECT_GT (GalleryInked (tile, juce::Colour (w.getColourTable()[0])), 2000) << "sharp " << sharp << " orient " << orient;
            ++tileIndex;
        }
    harmolux::test::savePng (gallery, "spectrogram-gallery.png");
}

TEST_F (SpectralGallery, StereometerModesAndSignals)
{
    constexpr int W = 240, H = 220;
    // The order here sets the gallery's columns, from left to right.
    const int modes[] = { 3, 2, 0, 1 };
    struct Feed
    {
        const char* name;
        Signal signal;
    };
    auto left = std::make_shared<WhiteNoise>();
    auto right = std::make_shared<WhiteNoise>();
    // Both generators start from the same default seed; without this one the channels would be
    // identical and the "wide" feed would be mono.
    right->engine.seed (99u);
    auto leftNoise = generatorSignal (left), rightNoise = generatorSignal (right);
    const Feed feeds[] = {
        { "mono", [] (std::int64_t i, int) { return (float) (0.4 * std::sin (6.283185307179586 * 330.0 * (double) i / 48000.0)); } },
        { "wide", [leftNoise, rightNoise] (std::int64_t i, int ch) { return 0.6f * (ch == 0 ? leftNoise (i, 0) : rightNoise (i, 1)); } },
        { "anti-phase", [] (std::int64_t i, int ch)
          { return (ch == 0 ? 0.4f : -0.4f) * (float) std::sin (6.283185307179586 * 330.0 * (double) i / 48000.0); } },
    };
    juce::Image gallery (juce::Image::RGB, W * 4, H * 3, true);
    juce::Graphics gg (gallery);
    for (int f = 0; f < 3; ++f)
        for (int m = 0; m < 4; ++m)
        {
            // A new tap per tile keeps the previous feed out of the picture and out of the
            // correlation.
            AnalysisTap tap;
            tap.setSampleRate (48000.0);
            StereometerWidget w (tap);
            w.mode = modes[m];
            w.setSize (W, H);
            TapFeeder feeder { tap, feeds[f].signal };
            for (int tick = 0; tick < 30; ++tick)
            {
                feeder.write (800);
                w.tick();
            }
            const auto tile = renderWidget (w);
            gg.drawImageAt (tile, m * W, f * H);
            EXPECT_GT (GalleryInked (tile, tile.getPixelAt (4, H / 2)), 100) << feeds[f].name << " mode " << modes[m];
            if (f == 0)
            {
                EXPECT_GT (w.correlation, 0.95f);
            }
            // Equal channels correlate at +1 and inverted ones at -1, and the limits of 0.95 leave
            // a little room. The "wide" feed is checked for ink only.
            if (f == 2)
            {
                EXPECT_LT (w.correlation, -0.95f);
            }
        }
    harmolux::test::savePng (gallery, "stereometer-gallery.png");
}
