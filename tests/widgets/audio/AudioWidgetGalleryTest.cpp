// The four audio widgets at 600 x 300 in both themes and three colourings, fed a 110 Hz + 3 kHz
// tone and a clipping square wave through a real tap; the pictures go to build/test-output.

#include "AudioWidgetTestSupport.h"

#include "support/TestSupport.h"
#include "widgets/audio/LoudnessWidget.h"
#include "widgets/audio/OscilloscopeWidget.h"
#include "widgets/audio/VuMeterWidget.h"
#include "widgets/audio/WaveformWidget.h"

namespace
{
using namespace audiotest;

// Adds nothing to its base, whose teardown puts theme 0 and the frame pacing back after the last
// pass has left theme 1 set.
class AudioWidgetGallery : public AudioWidgetTest
{
};

// The two modes are separate numbers because the widgets order their maps differently:
// "Multi-band" is 1 for the traces but 2 for the VU meter.
struct Colouring
{
    const char* name;
    int traceMode; // oscilloscope and waveform colour mode
    int vuMap;     // VU meter colour map
};

const Colouring colourings[] = { { "Accent", 0, 0 }, { "Multi-band", 1, 2 }, { "Magma", 2, 1 } };

/** Pixels that differ clearly from the widget's own background in a tile. */
int inkedPixels (const juce::Image& tile)
{
    // One pixel at the top centre stands for the background, so the count means something only
    // while the widget leaves that spot unpainted.
    const auto bg = tile.getPixelAt (tile.getWidth() / 2, 2);
    int n = 0;
    for (int y = 0; y < tile.getHeight(); y += 2)
        for (int x = 0; x < tile.getWidth(); x += 2)
        {
            const auto p = tile.getPixelAt (x, y);
            // The sum is compared before the conditional picks 1 or 0: channel differences of 30,
            // 20 and 15 make 65 and count, three of 20 make exactly 60 and do not.
            n += std::abs (p.getRed() - bg.getRed()) + std::abs (p.getGreen() - bg.getGreen())
                         + std::abs (p.getBlue() - bg.getBlue()) > 60 ? 1 : 0;
        }
    // Every second row and column was sampled, so each hit stands for a 2 x 2 block.
    return n * 4;
}

/** Rows between which the tile holds clearly inked pixels. */
int inkedHeight (const juce::Image& tile)
{
    const auto bg = tile.getPixelAt (tile.getWidth() / 2, 2);
    int top = -1, bottom = -1;
    for (int y = 0; y < tile.getHeight(); ++y)
        for (int x = 0; x < tile.getWidth(); x += 3)
        {
            const auto p = tile.getPixelAt (x, y);
            if (std::abs (p.getRed() - bg.getRed()) + std::abs (p.getGreen() - bg.getGreen())
                    + std::abs (p.getBlue() - bg.getBlue()) > 45)
            {
                if (top < 0)
                    top = y;
                bottom = y;
                // Leaves only the x loop: one inked pixel settles the row, and bottom moves on
                // with each later inked row.
                break;
            }
        }
    // A distance between rows, so a single inked row gives 0, just as an empty tile does.
    return top < 0 ? 0 : bottom - top;
}
} // namespace

TEST_F (AudioWidgetGallery, FourWidgetsInBothThemesAndThreeColourings)
{
    struct Feed
    {
        const char* name;
        Signal signal;
        // The clip state expected of the first meter; it does not shape the signal.
        bool clips;
    };
    // The tone's two sines sum to at most 0.75, below full scale, while the square sits at +1 or
    // -1 and flips every 109 frames.
    const Feed feeds[] = {
        { "tone", [] (std::int64_t i, int) { const double t = (double) i / 48000.0;
                                              return (float) (0.45 * std::sin (6.283185307179586 * 110.0 * t)
                                                              + 0.3 * std::sin (6.283185307179586 * 3000.0 * t)); },
          false },
        { "square", [] (std::int64_t i, int) { return (i / 109) % 2 == 0 ? 1.0f : -1.0f; }, true },
    };

    constexpr int W = 600, H = 300;
    for (const auto& feed : feeds)
    {
        // Six columns, three colourings for each of two themes, and one row per widget.
        juce::Image gallery (juce::Image::RGB, W * 6, H * 4, true);
        juce::Graphics gg (gallery);
        for (int theme : { 0, 1 })
        {
            resetLook (theme);
            for (int c = 0; c < 3; ++c)
            {
                const auto& colouring = colourings[c];
                SCOPED_TRACE (juce::String (feed.name) + ", theme " + juce::String (theme) + ", " + colouring.name);
                // A fresh tap, feeder and widgets for each column, so no history or clip state
                // carries over from the last one.
                AnalysisTap tap;
                tap.setSampleRate (48000.0);
                TapFeeder feeder { tap, feed.signal };
                OscilloscopeWidget scope (tap);
                WaveformWidget wave (tap);
                VuMeterWidget vu (tap);
                LoudnessWidget loud (tap);
                scope.colorMode = colouring.traceMode;
                wave.colorMode = colouring.traceMode;
                wave.speed = 4.0f; // "Off": the history fills in 2.5 s
                vu.colourMap = colouring.vuMap;
                // The order sets the gallery rows, and the height check below relies on the two
                // traces coming first.
                VizWidget* widgets[] = { &scope, &wave, &vu, &loud };
                for (auto* w : widgets)
                    w->setSize (W, H);
                // 180 ticks of 800 frames are 144,000 frames, 3 s at 48 kHz, enough to fill the
                // 2.5 s history.
                for (int tick = 0; tick < 180; ++tick)
                {
                    // Written before the ticks, so all four widgets see the same new frames; 800
                    // is one 60 fps frame's worth, matching the fixture's pacing.
                    feeder.write (800);
                    for (auto* w : widgets)
                        w->tick();
                }

                EXPECT_GT (vu.meters[0].level, -60.0f);
                EXPECT_GT (vu.meters[1].level, -60.0f);
                EXPECT_EQ (vu.meters[0].clip, feed.clips);
                EXPECT_GT (loud.readingDb(), -30.0f);

                for (int row = 0; row < 4; ++row)
                {
                    const auto tile = renderWidget (*widgets[row]);
                    // Theme 1 with colouring 2 lands in column 5, at x = 3000.
                    gg.drawImageAt (tile, (theme * 3 + c) * W, row * H);
                    EXPECT_GT (inkedPixels (tile), 2000) << "row " << row;
                    if (row < 2)
                    {
                        // More than half of the 300-pixel tile must lie between the outermost
                        // inked rows.
                        EXPECT_GT (inkedHeight (tile), 150) << "the trace is not flat, row " << row;
                    }
                }
            }
        }
        harmolux::test::savePng (gallery, juce::String ("audio-widgets-") + feed.name + ".png");
        harmolux::test::savePng (gallery.rescaled (W * 3, H * 2, juce::Graphics::highResamplingQuality),
                                 juce::String ("audio-widgets-") + feed.name + "-small.png");
    }
}
