/*
 * Checks the loudness widget's readings, texts, geometry and bar against values worked out by
 * hand. A TapFeeder writes a computed stereo signal into an AnalysisTap, and each tick then
 * measures what the tap has gained, so writes and ticks must alternate. Where every frame has to
 * count, the widget ticks once before any audio, because a first tick takes only a sixtieth of a
 * second from a tap that already holds sound. Readings build up in blocks of 100 ms, 4800 frames
 * at 48 kHz.
 */
#include "AudioWidgetTestSupport.h"

#include "support/TestSupport.h"
#include "widgets/audio/LoudnessWidget.h"

namespace
{
using namespace audiotest;

class Loudness : public AudioWidgetTest
{
};
} // namespace

TEST_F (Loudness, ReadsA997HzSineInEveryMode)
{
    struct Case
    {
        bool bothChannels;
        int mode;
        float reading;
        const char* unit;
    };
    // A full-scale sine has a mean square of 0.5, or -3.01 dB, which the RMS modes show. The LUFS
    // modes add the channels: 0.5 + 0.5 = 1 reads 0 dB, and one channel alone reads -3. At 997 Hz
    // the K-weighting gain cancels the -0.691 offset. Mode 5 must read and be labelled like mode
    // 0.
    for (auto c : { Case { true, 0, 0.0f, "LUFS-M" }, Case { true, 1, 0.0f, "LUFS-S" }, Case { true, 2, -3.0f, "RMS" },
                    Case { true, 3, -3.0f, "RMS" }, Case { false, 0, -3.0f, "LUFS-M" }, Case { true, 5, 0.0f, "LUFS-M" } })
    {
        AnalysisTap tap;
        tap.setSampleRate (48000.0);
        const auto sine = sineSignal (48000.0, 997.0, 1.0);
        TapFeeder feeder { tap, [&] (std::int64_t i, int ch) { return (ch == 0 || c.bothChannels) ? sine (i, ch) : 0.0f; } };
        LoudnessWidget widget (tap);
        widget.mode = c.mode;
        widget.tick();
        // Four seconds give 40 blocks, enough to fill the 30-block short-term window.
        for (int i = 0; i < 60 * 4; ++i)
        {
            feeder.write (800);
            widget.tick();
        }
        EXPECT_NEAR (widget.readingDb(), c.reading, 0.05f) << "mode " << c.mode << " both " << c.bothChannels;
        EXPECT_EQ (LoudnessWidget::formatDb (widget.readingDb()), juce::String (c.reading, 1)) << c.mode;
        EXPECT_STREQ (LoudnessWidget::unitLabel (c.mode), c.unit);
        EXPECT_EQ (LoudnessWidget::formatDb (widget.peakDb()), "0.0");
    }
}

TEST_F (Loudness, ShowsMinusInfinityUntilTheFirstBlockIsComplete)
{
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    TapFeeder feeder { tap, sineSignal (48000.0, 997.0, 1.0) };
    LoudnessWidget widget (tap);
    widget.setSize (200, 120);

    widget.tick();
    EXPECT_EQ (LoudnessWidget::formatDb (widget.readingDb()), juce::String::fromUTF8 ("-\xe2\x88\x9e"));
    EXPECT_EQ (LoudnessWidget::formatDb (widget.peakDb()), juce::String::fromUTF8 ("-\xe2\x88\x9e"));
    harmolux::test::savePng (renderWidget (widget), "loudness-before-audio.png");

    for (int i = 0; i < 5; ++i)
    {
        feeder.write (800);
        widget.tick();
    }
    EXPECT_EQ (widget.readingDb(), -120.0f) << "4000 frames: no block yet";
    feeder.write (800);
    widget.tick();
    EXPECT_NEAR (widget.readingDb(), 0.0f, 0.2f) << "the first 100 ms block is shown at once";
    // No tick follows the change of mode, so the reading must come from the block already
    // measured.
    widget.mode = 1;
    EXPECT_NEAR (widget.readingDb(), 0.0f, 0.2f) << "short-term too, over the blocks there are";
}

TEST_F (Loudness, EachTickMeasuresTheFramesWrittenSinceTheLast)
{
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    TapFeeder feeder { tap, sineSignal (48000.0, 440.0, 0.5) };
    // One second is waiting before the widget exists, and only 48000 / 60 = 800 frames of it may
    // count.
    feeder.write (48000);
    LoudnessWidget widget (tap);
    widget.tick();
    EXPECT_EQ (widget.framesMeasured(), 800) << "the first tick takes fs / 60";

    feeder.write (800);
    widget.tick();
    EXPECT_EQ (widget.framesMeasured(), 1600);

    // Of these 48000 frames the oldest 15232 are passed over, and the tick after the next must not
    // fetch them late.
    feeder.write (48000); // a one-second stall of the message thread
    widget.tick();
    EXPECT_EQ (widget.framesMeasured(), 1600 + 32768) << "the newest 32768 frames";

    widget.tick();
    EXPECT_EQ (widget.framesMeasured(), 1600 + 32768) << "nothing new, nothing measured";

    // The fixed 60 fps mode measures the frames written too, not a sixtieth of a second.
    setFixedFrameRate (1);
    // 1234 differs from 800, so a tick that took its length from the frame rate would fail here.
    feeder.write (1234);
    widget.tick();
    EXPECT_EQ (widget.framesMeasured(), 1600 + 32768 + 1234);
}

TEST_F (Loudness, LayoutOfA200By120Widget)
{
    // The rows stack downwards: 8 + 60.32 = 68.32 for the peak, plus 16 and a gap of 2 gives 86.32
    // for the bar, which ends at 110.
    const auto l = LoudnessWidget::layout (200, 120);
    EXPECT_EQ (l.numberArea.getPosition(), juce::Point<float> (8, 8));
    EXPECT_FLOAT_EQ (l.numberArea.getWidth(), 184.0f);
    EXPECT_NEAR (l.numberArea.getHeight(), 60.32f, 1e-4f);
    EXPECT_FLOAT_EQ (l.numberFontHeight, 46.0f);
    EXPECT_NEAR (l.peakArea.getY(), 68.32f, 1e-4f);
    EXPECT_FLOAT_EQ (l.peakArea.getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (l.barArea.getX(), 10.0f);
    EXPECT_NEAR (l.barArea.getY(), 86.32f, 1e-4f);
    EXPECT_FLOAT_EQ (l.barArea.getWidth(), 180.0f);
    EXPECT_NEAR (l.barArea.getHeight(), 23.68f, 1e-4f);

    // Side margins of 10 would leave a negative bar width here, so sizes must stop at zero.
    const auto tiny = LoudnessWidget::layout (10, 10);
    EXPECT_EQ (tiny.barArea.getWidth(), 0.0f);
    EXPECT_EQ (tiny.numberFontHeight, 0.0f);
}

TEST_F (Loudness, MinusThirtyFillsHalfTheBar)
{
    // A plain RMS reading of -30 dB: a square of amplitude 10^(-30/20).
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    const float a = std::pow (10.0f, -1.5f);
    TapFeeder feeder { tap, [a] (std::int64_t i, int) { return (i / 24) % 2 == 0 ? a : -a; } };
    LoudnessWidget widget (tap);
    widget.mode = 2;
    widget.setSize (200, 120);
    widget.tick();
    for (int i = 0; i < 30; ++i)
    {
        feeder.write (800);
        widget.tick();
    }
    EXPECT_NEAR (widget.readingDb(), -30.0f, 0.01f);
    const auto image = renderWidget (widget);
    harmolux::test::savePng (image, "loudness-minus-30.png");
    const auto accent = juce::Colour (themePalette().accent);
    // The bar runs from x = 10 to 190 with its middle at 100; the strips 12 to 81 and 110 to 179
    // keep clear of the fill's edge.
    const int row = 98; // inside the bar (86.32 .. 110)
    EXPECT_GT (countNear (image, accent, 40, { 12, row, 70, 1 }), 60) << "the left half is filled";
    EXPECT_EQ (countNear (image, accent, 40, { 110, row, 70, 1 }), 0) << "the right half is not";
}
