/*
 * Feeds synthetic stereo signals through an analysis tap into a stereometer widget and checks the
 * values it derives: correlation, gain, point positions, colours, settings rows and stored
 * attributes. Where sound is needed, a rig writes one block into its tap, ticks the widget, and
 * repeats; the test then reads the widget's fields or asks for a layout and maps points through
 * it. Tap and widget live as long as their rig, so a second run continues from the smoothed state
 * of the first. Tests of gain, directions and menus skip the sound and write the fields directly,
 * including values that no menu item stands for.
 */
#include "SpectralTestSupport.h"

#include "canvas/SettingsStack.h"
#include "widgets/audio/StereometerWidget.h"

namespace
{
using namespace audiotest;

class Stereometer : public AudioWidgetTest
{
};

// Both channels share one frequency, so the relation between them is set by gains and phase alone.
// A negative right gain flips the polarity, and a rightPhase of 1.5707963 turns the right sine
// into a cosine, a quarter period ahead.
Signal StereoStereo (double hz, float leftGain, float rightGain, double rightPhase = 0.0)
{
    return [=] (std::int64_t i, int channel)
    {
        const double t = 6.283185307179586 * hz * (double) i / 48000.0;
        return channel == 0 ? leftGain * (float) std::sin (t) : rightGain * (float) std::sin (t + rightPhase);
    };
}

// The tap is declared before the widget because members are built in declaration order and the
// widget is constructed from the tap.
struct StereoRig
{
    StereoRig()
    {
        tap.setSampleRate (48000.0);
        widget.setSize (212, 200);
    }
    // Each call makes a new feeder for its signal, while the tap still holds the frames of earlier
    // calls. A run of silence after a tone therefore fades the old sound out of the analysis
    // window instead of starting empty.
    void run (Signal signal, int ticks)
    {
        TapFeeder feeder { tap, std::move (signal) };
        for (int i = 0; i < ticks; ++i)
        {
            // 800 frames at 48 kHz are 1/60 s, so one write and one tick make one 60 Hz frame.
            feeder.write (800);
            widget.tick();
        }
    }
    AnalysisTap tap;
    StereometerWidget widget { tap };
};

} // namespace

TEST_F (Stereometer, CorrelationOfMonoAntiPhaseAndSilence)
{
    struct Case
    {
        float leftGain, rightGain;
        double phase;
        float correlation, tolerance;
    };
    // Equal signals give 1 and inverted ones -1. For the quarter-period shift the product of sine
    // and cosine averages to zero over whole periods; that case gets the wider tolerance of 0.05.
    for (auto c : { Case { 0.5f, 0.5f, 0.0, 1.0f, 0.01f }, Case { 0.5f, -0.5f, 0.0, -1.0f, 0.01f },
                    Case { 0.5f, 0.5f, 1.5707963, 0.0f, 0.05f } })
    {
        // A new rig for each case keeps the previous case's smoothed correlation out of the
        // result.
        StereoRig rig;
        rig.run (StereoStereo (440.0, c.leftGain, c.rightGain, c.phase), 40);
        EXPECT_NEAR (rig.widget.correlation, c.correlation, c.tolerance) << c.rightGain << " " << c.phase;
    }

    StereoRig rig;
    rig.run (StereoStereo (440.0, 0.5f, 0.5f), 40);
    // 50 ms are 2400 frames, or three blocks of 800. The first two ticks still find some tone in
    // the window and hold the value at 1, so only the third one halves it.
    rig.run ([] (std::int64_t, int) { return 0.0f; }, 3); // the third tick sees a silent 50 ms window
    EXPECT_NEAR (rig.widget.correlation, 0.5f, 0.002f) << "halved each 60 Hz frame";
    rig.run ([] (std::int64_t, int) { return 0.0f; }, 1);
    EXPECT_NEAR (rig.widget.correlation, 0.25f, 0.002f);
    // The correlation is set by hand and no tick follows, so the painted number does not depend on
    // the signal fed before.
    rig.widget.mode = 1;
    rig.widget.correlation = 0.25f;
    const auto image = renderWidget (rig.widget);
    EXPECT_GT (countNear (image, juce::Colour (themePalette().textSecondary), 30, { 6, 6, 200, 170 }), 20)
        << "the Correlation mode writes its number";

    // With a variable frame time the halving follows the frames' length.
    rig.widget.correlation = 1.0f;
    // Two 60 Hz frames pass in one tick, so the value is halved twice: 1 to 0.5 to 0.25.
    setFrameDelta (2.0 / 60.0);
    rig.widget.tick();
    EXPECT_NEAR (rig.widget.correlation, 0.25f, 0.002f);
}

TEST_F (Stereometer, AutomaticGainAndLayoutNumbers)
{
    StereoRig rig;
    // The expected gains follow 0.92 / envelope, held between 1 and 24: 0.46 gives 2, 0.01 would
    // give 92 and stops at 24, and 2.0 would give 0.46 and stays at 1.
    for (auto [envelope, gain] : { std::pair { 0.01f, 24.0f }, { 0.46f, 2.0f }, { 0.92f, 1.0f }, { 2.0f, 1.0f } })
    {
        rig.widget.envelope = envelope;
        EXPECT_NEAR (rig.widget.automaticGain(), gain, 1e-4) << envelope;
    }

    rig.widget.envelope = 0.46f;
    struct Gain
    {
        int mode, gain;
        float factor;
    };
    // With the envelope at 0.46 the automatic gain is 2. In mode 2 the stored steps double, so 2
    // is 2x and 4 is 8x; 9 is held at 8x and -1 gives 1x. Mode 3 ignores the stored 4 and takes
    // the automatic 2x, as mode 0 does for a stored 0.
    for (auto c : { Gain { 2, 2, 2.0f }, Gain { 2, 4, 8.0f }, Gain { 2, 9, 8.0f }, Gain { 2, -1, 1.0f }, Gain { 3, 4, 2.0f },
                    Gain { 0, 0, 2.0f }, Gain { 0, 1, 1.0f } })
    {
        rig.widget.mode = c.mode;
        rig.widget.gain = c.gain;
        EXPECT_FLOAT_EQ (rig.widget.layout (212, 200).gain, c.factor) << c.mode << " " << c.gain;
    }

    // The numbers hang together: the bar keeps 6 pixels at the left, right and bottom (180 + 14 +
    // 6 = 200), 91 is 6 + 170 / 2, and the radius 79.9 is 0.47 of 170.
    rig.widget.mode = 3;
    const auto lay = rig.widget.layout (212, 200);
    EXPECT_EQ (lay.bar, juce::Rectangle<float> (6, 180, 200, 14));
    EXPECT_FLOAT_EQ (lay.v, 170.0f);
    EXPECT_FLOAT_EQ (lay.cx, 106.0f);
    EXPECT_FLOAT_EQ (lay.cy, 91.0f);
    EXPECT_NEAR (lay.radius, 79.9f, 1e-4);
    EXPECT_FLOAT_EQ (lay.dotRadius, 0.8f);
    EXPECT_FLOAT_EQ (lay.lineWidth, 1.0f);

    // Linear 2x: full-scale mono on the outer circle; 1x: half-scale mono on the half radius.
    rig.widget.mode = 2;
    for (auto [gain, level, distance] : { std::tuple { 2, 1.0f, 1.0f }, { 1, 0.5f, 0.5f } })
    {
        rig.widget.gain = gain;
        const auto l = rig.widget.layout (212, 200);
        const auto p = rig.widget.mapPoint (level, level, l);
        // The centre comes first in the subtraction because y grows down: a mono point lies above
        // it, which makes the distance positive.
        EXPECT_NEAR (l.cy - p.y, distance * l.radius, 1e-3) << gain;
    }
}

TEST_F (Stereometer, StereoFieldDirections)
{
    StereoRig rig;
    struct Case
    {
        int mode;
        bool unipolar;
        float l, r;
        int dx, dy; // sign of x - cx and y - cy (y grows down)
    };
    // Left alone points straight left in mode 3 but up-left in mode 0. Opposite polarity points
    // down in bipolar mode 3, and in the unipolar cases to the side of the positive channel. Mode
    // 7 is outside the known range and must still put mono at the top.
    for (auto c : { Case { 3, false, 0.5f, 0.5f, 0, -1 }, Case { 3, false, 0.5f, 0.0f, -1, 0 }, Case { 3, false, 0.0f, 0.5f, 1, 0 },
                    Case { 3, false, 0.5f, -0.5f, 0, 1 }, Case { 3, true, 0.5f, -0.5f, -1, 0 }, Case { 3, false, -0.5f, -0.5f, 0, -1 },
                    Case { 2, true, -0.5f, 0.5f, 1, 0 }, Case { 0, false, 0.5f, 0.0f, -1, -1 }, Case { 0, false, 0.0f, 0.5f, 1, -1 },
                    Case { 0, false, 0.5f, -0.5f, -1, 0 }, Case { 0, true, -0.5f, -0.5f, 0, -1 }, Case { 7, false, 0.5f, 0.5f, 0, -1 } })
    {
        rig.widget.mode = c.mode;
        rig.widget.unipolar = c.unipolar;
        rig.widget.gain = 1;
        const auto lay = rig.widget.layout (212, 200);
        const auto p = rig.widget.mapPoint (c.l, c.r, lay);
        // Offsets below 0.01 pixel count as centred, so float rounding on an axis does not turn an
        // expected 0 into a direction.
        auto sign = [] (float v) { return std::abs (v) < 0.01f ? 0 : v < 0 ? -1 : 1; };
        EXPECT_EQ (sign (p.x - lay.cx), c.dx) << c.mode << " " << c.unipolar << " " << c.l << "," << c.r;
        EXPECT_EQ (sign (p.y - lay.cy), c.dy) << c.mode << " " << c.unipolar << " " << c.l << "," << c.r;
        if (c.mode == 0 && c.l > 0 && c.r == 0)
        {
            EXPECT_NEAR (p.x - lay.cx, p.y - lay.cy, 1e-4) << "left-only sits up-left at 45 degrees";
        }
    }

    // A sine against its 90-degree copy draws a circle in the Lissajous mode.
    rig.widget.mode = 0;
    rig.widget.unipolar = false;
    rig.widget.gain = 1;
    rig.run (StereoStereo (440.0, 0.5f, 0.5f, 1.5707963), 30);
    const auto lay = rig.widget.layout (212, 200);
    float least = 1e9f, most = 0;
    std::vector<float> ll (2400), rr (2400);
    rig.tap.readLatest (ll.data(), rr.data(), 2400);
    // A 440 Hz period is about 109 frames, so every seventh of the 2400 frames still places points
    // all round the figure.
    for (size_t i = 0; i < ll.size(); i += 7)
    {
        const auto p = rig.widget.mapPoint (ll[i], rr[i], lay);
        const float d = p.getDistanceFrom ({ lay.cx, lay.cy });
        least = std::min (least, d);
        most = std::max (most, d);
    }
    // On a circle the smallest and largest distance from the centre agree; the factor 0.9 leaves
    // room for a slight deviation, while an ellipse or a line would fail.
    EXPECT_GT (least, 0.9f * most) << "a circle";
    EXPECT_NEAR (rig.widget.correlation, 0.0f, 0.05f);
}

TEST_F (Stereometer, ColourMapLooksAndDotColours)
{
    StereoRig rig;
    // Look 1 is skipped by this numbering: index 0 stays 0, while 1, 3 and 5 become 2, 4 and 6. A
    // negative index falls back to 0.
    for (auto [index, look] : { std::pair { 3, 4 }, { 0, 0 }, { -2, 0 }, { 1, 2 }, { 5, 6 } })
    {
        rig.widget.setColourMap (index);
        EXPECT_EQ (rig.widget.look, look) << index;
    }

    // RGB: left-heavy red, centred green, right-heavy blue.
    rig.widget.look = 7;
    struct Case
    {
        float l, r;
        juce::uint32 colour;
    };
    for (auto c : { Case { 0.5f, 0.0f, 0xFFFF0000u }, Case { 0.5f, 0.5f, 0xFF00D900u }, Case { 0.0f, 0.5f, 0xFF0000FFu } })
    {
        // Constant levels make the balance of the block the same at each frame, and one tick is
        // enough for the last colour to follow the new case.
        rig.run ([c] (std::int64_t, int ch) { return ch == 0 ? c.l : c.r; }, 1);
        EXPECT_EQ (rig.widget.getColours().back(), c.colour) << c.l << "," << c.r;
    }
}

TEST_F (Stereometer, PanelRowsSelectionAndRoundTrip)
{
    StereoRig rig;
    auto panel = rig.widget.createSettingsPanel ({});
    EXPECT_EQ (panelRowLabels (*panel), juce::StringArray ({ "#Display", "Mode", "Polarity", "Gain", "Style", "#Look", "Gradient",
                                                        "Correlation bar", "Background", "Guides" }));
    struct Selection
    {
        int mode, look, gain;
        bool unipolar;
        int modeItem, lookItem, gainItem, polarityItem;
    };
    // Stored values and menu positions differ: mode 3 is item 0 and mode 1 is item 3, look 7 is
    // item 1 and look 1 is item 2. Unknown modes and looks show item 0, and gains are clamped, so
    // 9 shows item 4 and -3 item 0. Row numbers count the "#" headings, which makes Gradient row
    // 6.
    for (auto c : { Selection { 3, 1, 0, false, 0, 2, 0, 1 }, Selection { 1, 7, 9, true, 3, 1, 4, 0 },
                    Selection { 9, 12, -3, false, 0, 0, 0, 1 }, Selection { 0, 0, 2, false, 2, 0, 2, 1 } })
    {
        rig.widget.mode = c.mode;
        rig.widget.look = c.look;
        rig.widget.gain = c.gain;
        rig.widget.unipolar = c.unipolar;
        auto p = rig.widget.createSettingsPanel ({});
        auto& stack = dynamic_cast<SettingsStack&> (*p);
        EXPECT_EQ (stack.choiceIndex (1), c.modeItem) << c.mode;
        EXPECT_EQ (stack.choiceIndex (2), c.polarityItem);
        EXPECT_EQ (stack.choiceIndex (3), c.gainItem) << c.gain;
        EXPECT_EQ (stack.choiceIndex (6), c.lookItem) << c.look;
    }
    int changes = 0;
    auto p = rig.widget.createSettingsPanel ([&] { ++changes; });
    auto& stack = dynamic_cast<SettingsStack&> (*p);
    // Combo box ids start at 1, so id 4 is item 3, which stores mode 1. The synchronous
    // notification has the change applied before the next line reads it.
    dynamic_cast<juce::ComboBox*> (stack.rows[1].control)->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (rig.widget.mode, 1);
    dynamic_cast<juce::ComboBox*> (stack.rows[6].control)->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (rig.widget.look, 7);
    EXPECT_EQ (changes, 2);

    auto stored = juce::parseXML ("<Widget mode=\"2\" style=\"1\" dotMode=\"5\" stereoUnipolar=\"1\" stereoGain=\"3\" "
                                  "stereoCorrBar=\"0\" showBg=\"0\" showGuides=\"0\"/>");
    StereometerWidget fresh (rig.tap);
    fresh.loadSettings (*stored);
    juce::XmlElement saved ("Widget");
    fresh.saveSettings (saved);
    // The loop below reads both elements by the same index, so the test stops here if the counts
    // differ.
    ASSERT_EQ (saved.getNumAttributes(), stored->getNumAttributes());
    for (int i = 0; i < stored->getNumAttributes(); ++i)
    {
        EXPECT_EQ (saved.getAttributeName (i), stored->getAttributeName (i)) << "written in order";
        EXPECT_EQ (saved.getAttributeValue (i).getIntValue(), stored->getAttributeValue (i).getIntValue()) << stored->getAttributeName (i);
    }

    // An old layout's stereoLimits stands in for a missing showGuides.
    for (auto [text, guides] : { std::pair { "<Widget stereoLimits=\"0\"/>", false }, { "<Widget stereoLimits=\"0\" showGuides=\"1\"/>", true } })
    {
        // A new widget per text keeps the guides setting of the previous case from hiding a
        // missing fallback. With both attributes present, showGuides wins.
        StereometerWidget w (rig.tap);
        w.loadSettings (*juce::parseXML (text));
        EXPECT_EQ (w.showsGuides(), guides) << text;
    }
}
