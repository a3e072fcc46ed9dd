/*
 * Drives level meters at three depths: MeterBallistics stepped directly with constant readings,
 * VuMeterWidget reading audio out of an AnalysisTap, and the painted image and GPU quads of a full
 * bar. In the widget tests a TapFeeder writes a signal into the tap, repeated tick() calls let the
 * ballistics settle, and the meters array is then read back. Levels are in dB: a meter starts at
 * -120, while a silent or empty tap reads -100, so the two states can be told apart.
 */
#include "AudioWidgetTestSupport.h"

#include "look/ColourMaps.h"
#include "support/TestSupport.h"
#include "widgets/audio/VuMeterWidget.h"

namespace
{
using namespace audiotest;

class VuMeter : public AudioWidgetTest
{
};

/** Steps a meter with a constant reading n times. */
void steps (MeterBallistics& m, int n, float rms, float peak, bool fast = true, bool fixed = true, double k = 1.0)
{
    for (int i = 0; i < n; ++i)
        m.update (rms, peak, fast, fixed, k);
}
} // namespace

TEST_F (VuMeter, WindowIsFiftyMillisecondsWithinLimits)
{
    // 44100 * 0.05 = 2205. At 1000 Hz the 50 frames are raised to 64, at 768000 Hz the 38400 are
    // cut to 32768, and a zero or negative rate gives the 48 kHz window.
    for (auto [rate, frames] : { std::pair { 44100.0, 2205 }, { 48000.0, 2400 }, { 1000.0, 64 }, { 768000.0, 32768 },
                                 { 0.0, 2400 }, { -44100.0, 2400 } })
        EXPECT_EQ (VuMeterWidget::windowFrames (rate), frames) << rate;
}

TEST_F (VuMeter, AttackAndReleaseMoveTheirShareOfTheDistancePerFrame)
{
    struct Case
    {
        bool fast;
        float from, to, afterOne;
    };
    // All moves span 100 dB, so the results show the shares: attack covers 60 % fast and 35 %
    // slow, release 30 % fast and 10 % slow.
    for (auto c : { Case { true, -120, -20, -60 }, Case { false, -120, -20, -85 }, Case { true, -20, -120, -50 },
                    Case { false, -20, -120, -30 } })
    {
        // With k = 1 fixed and measured pacing must agree.
        for (bool fixed : { true, false })
        {
            MeterBallistics m;
            m.level = c.from;
            m.update (c.to, c.to, c.fast, fixed, 1.0); // k = 1: a frame delta of exactly 1/60 s
            EXPECT_NEAR (m.level, c.afterOne, 1e-4f) << c.fast << " " << c.from << " fixed " << fixed;
        }
    }

    // Two 60 Hz frames at once (1/30 s) move as two single frames would.
    MeterBallistics twice, slow;
    // By hand: two single frames go -120 to -60 to -36, so one double frame must leave 0.4 * 0.4 =
    // 0.16 of the distance, also -36.
    twice.update (-20.0f, -20.0f, true, false, 2.0);
    steps (slow, 2, -20.0f, -20.0f);
    EXPECT_NEAR (twice.level, slow.level, 1e-3f);

    MeterBallistics broken;
    broken.update (std::numeric_limits<float>::quiet_NaN(), -10.0f, true, true, 1.0);
    EXPECT_EQ (broken.level, -120.0f) << "a level that is not a number starts again at -120";
    // An infinite hold would outrank every later peak, so it has to give way to the new reading.
    broken.peakHold = std::numeric_limits<float>::infinity();
    broken.update (-50.0f, -50.0f, true, true, 1.0);
    EXPECT_EQ (broken.peakHold, -50.0f);
}

TEST_F (VuMeter, PeakHoldsFortyEightFramesThenFallsAndTheClipDotStaysNinety)
{
    MeterBallistics m;
    m.update (-3.0f, -0.05f, true, true, 1.0); // a clipping window
    EXPECT_TRUE (m.clip);
    EXPECT_FLOAT_EQ (m.peakHold, -0.05f);

    steps (m, 48, -100.0f, -100.0f);
    EXPECT_FLOAT_EQ (m.peakHold, -0.05f) << "held for 48 frames";
    steps (m, 1, -100.0f, -100.0f);
    EXPECT_NEAR (m.peakHold, -0.65f, 1e-5f) << "then 0.6 dB per frame";
    steps (m, 1, -100.0f, -100.0f);
    EXPECT_NEAR (m.peakHold, -1.25f, 1e-5f);

    // 48 + 1 + 1 + 39 = 89 frames; the next step is the 90th.
    steps (m, 39, -100.0f, -100.0f); // 89 frames after the clip
    EXPECT_TRUE (m.clip);
    steps (m, 1, -100.0f, -100.0f);
    EXPECT_FALSE (m.clip) << "out 90 frames after the last clipping window";

    // Measured pacing at 1/30 s: the counters run twice as fast; the fixed mode counts ticks.
    MeterBallistics measured, ticks;
    // With k = 2, 45 measured ticks count as 90 frames and put the dot out, while fixed pacing
    // ignores k and counts 45. The measured hold ends after 24 ticks, and the other 21 fall 1.2 dB
    // each, to about -25.25.
    measured.update (-3.0f, -0.05f, true, false, 2.0);
    ticks.update (-3.0f, -0.05f, true, true, 2.0);
    steps (measured, 45, -100.0f, -100.0f, true, false, 2.0);
    steps (ticks, 45, -100.0f, -100.0f, true, true, 2.0);
    EXPECT_FALSE (measured.clip);
    EXPECT_TRUE (ticks.clip);
    EXPECT_LT (measured.peakHold, -20.0f) << "24 frames of hold, then 1.2 dB per tick";
    EXPECT_FLOAT_EQ (ticks.peakHold, -0.05f);
}

TEST_F (VuMeter, ReadsTheTapPerChannel)
{
    // A full-scale square on the left and its inverse on the right: left and right read 0 dB,
    // mid (their average) is silence, side is the square itself.
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    // One period is 100 samples, so the 2400-frame window at 48 kHz holds 24 whole periods.
    TapFeeder feeder { tap, [] (std::int64_t i, int ch) { const float s = (i / 50) % 2 == 0 ? 1.0f : -1.0f; return ch == 0 ? s : -s; } };

    VuMeterWidget widget (tap);
    widget.setSize (120, 200);
    widget.tick();
    EXPECT_EQ (widget.meters[0].level, -120.0f + 0.6f * 20.0f) << "before the first audio: -100 dB, an empty bar";
    // Twice the window length, so no silence from before the write is left in the reading.
    feeder.write (4800);

    struct Case
    {
        int channel;
        float first, second;
        const char* label;
    };
    // Channel 0 fills both meters; the others leave the second at its starting -120. The
    // out-of-range 9 must behave like 4.
    for (auto c : { Case { 0, 0.0f, 0.0f, "L" }, Case { 1, 0.0f, -120.0f, "L" }, Case { 2, 0.0f, -120.0f, "R" },
                    Case { 3, -100.0f, -120.0f, "M" }, Case { 4, 0.0f, -120.0f, "S" }, Case { 9, -100.0f, -120.0f, "S" } })
    {
        VuMeterWidget w (tap);
        w.channel = c.channel;
        for (int i = 0; i < 60; ++i)
            w.tick();
        EXPECT_NEAR (w.meters[0].level, c.first, 0.01f) << c.channel;
        EXPECT_NEAR (w.meters[1].level, c.second, 0.01f) << c.channel;
        EXPECT_STREQ (VuMeterWidget::barLabel (c.channel, 0), c.label);
        EXPECT_EQ (VuMeterWidget::barCount (c.channel), c.channel == 0 ? 2 : 1);
        // On mid the two full-scale channels cancel and the dot stays dark, so clipping is judged
        // on the mixed signal, not on its inputs.
        EXPECT_EQ (w.meters[0].clip, c.first == 0.0f) << c.channel;
    }

    // The side of a mono signal (identical left and right) is silence.
    AnalysisTap monoTap;
    TapFeeder mono { monoTap, sineSignal (44100.0, 440.0, 0.8) };
    mono.write (4096);
    VuMeterWidget side (monoTap);
    side.channel = 4;
    for (int i = 0; i < 60; ++i)
        side.tick();
    EXPECT_NEAR (side.meters[0].level, -100.0f, 0.01f);
    // The level approaches -100 in shares and needs a tolerance; the peak jumps to its reading at
    // once and is exact.
    EXPECT_EQ (side.meters[0].peakHold, -100.0f);
}

TEST_F (VuMeter, AFullScaleSquareFillsTheBarWithThePeakLineOnTop)
{
    AnalysisTap tap;
    TapFeeder feeder { tap, [] (std::int64_t i, int) { return (i / 40) % 2 == 0 ? 1.0f : -1.0f; } };
    feeder.write (8192);
    VuMeterWidget widget (tap);
    widget.channel = 1;
    widget.setSize (60, 200);
    for (int i = 0; i < 40; ++i)
        widget.tick();

    const auto bar = VuMeterWidget::layoutBars (60, 200, 1)[0];
    // A 5 px margin surrounds bar and label: 5 + 176 + 14 + 5 = 200.
    EXPECT_EQ (bar.barArea, juce::Rectangle<float> (5, 5, 50, 176));
    EXPECT_EQ (bar.labelArea, juce::Rectangle<float> (5, 181, 50, 14));

    const auto image = renderWidget (widget);
    const auto accent = juce::Colour (themePalette().accent);
    EXPECT_GT (countNear (image, accent, 30, { 10, 100, 40, 70 }), 40 * 70 * 9 / 10) << "the bar is filled";
    // The peak line sits 1 px above the bar top, 2 px high, in the primary text colour.
    EXPECT_GT (countNear (image, juce::Colour (themePalette().text), 40, { 10, 4, 40, 2 }), 60);
    EXPECT_TRUE (widget.meters[0].clip);
    harmolux::test::savePng (image, "vu-meter-full-scale.png");

    // The GPU quads of the same bar: one per device row, the top anti-aliased, the peak line added.
    MeterQuadList quads;
    widget.appendMeterQuads (quads, bar, widget.meters[0], 2.0f, true);
    // At scale 2 the 176 px bar covers 352 device rows, and its edges at x 5 and 55 become 10 and
    // 110.
    EXPECT_GE (quads.size(), 352u);
    EXPECT_EQ (quads.front().x0, 10.0f);
    EXPECT_EQ (quads.front().x1, 110.0f);
}

TEST_F (VuMeter, GradientsSkipTheDarkestPartOfTheMapInTheLightTheme)
{
    AnalysisTap tap;
    VuMeterWidget widget (tap);
    widget.setColourMap (1);
    EXPECT_EQ (widget.barColour (0.0f), colourMapColour (1, 0.0f));
    // In the light theme the range 0 to 1 is squeezed into 0.45 to 1, so only the low end changes.
    resetLook (1);
    EXPECT_EQ (widget.barColour (0.0f), colourMapColour (1, 0.45f));
    EXPECT_EQ (widget.barColour (1.0f), colourMapColour (1, 1.0f));

    juce::XmlElement stored ("Widget");
    stored.setAttribute ("colorMap", 7);
    stored.setAttribute ("channel", 9);
    widget.loadSettings (stored);
    EXPECT_EQ (widget.colourMap, 7) << "kept as stored";
    EXPECT_EQ (widget.channel, 9);
    // The light theme is still set, so 0.5 is looked up at 0.725.
    EXPECT_EQ (widget.barColour (0.5f), colourMapColour (7, 0.45f + 0.55f * 0.5f)) << "drawn with the Accent map";
}
