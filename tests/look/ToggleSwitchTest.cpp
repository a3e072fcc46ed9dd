/*
 * Checks an on/off switch at two levels: the pixels it paints in each state, and the state changes
 * made by code or by mouse. The fixture gives the switch a 60 x 30 area and appends each callback
 * value to a vector, so a test can check both how many notifications arrived and their order.
 * Mouse releases go straight to mouseUp, with no window and no press before them.
 */
#include "look/LookTestSupport.h"
#include "look/ToggleSwitch.h"

using namespace looktest;

namespace
{
class ToggleSwitchTest : public LookTest
{
protected:
    ToggleSwitch toggle;
    std::vector<bool> calls;

    void SetUp() override
    {
        LookTest::SetUp();
        toggle.setSize (60, 30);
        toggle.onChange = [this] (bool on) { calls.push_back (on); };
    }
};

TEST_F (ToggleSwitchTest, TrackAndKnobGeometry)
{
    // The track sits at the left edge and is centred vertically: (30 - 21) / 2 = 4.5.
    EXPECT_EQ (toggle.trackBounds(), juce::Rectangle<float> (0.0f, 4.5f, 38.0f, 21.0f));

    const auto& p = themePalette();
    const auto bg = juce::Colours::black;

    auto image = snapshot (toggle, bg);
    EXPECT_EQ (image.getPixelAt (10, 15).getARGB(), 0xFFFFFFFFu) << "knob at x 2..19 when off";
    EXPECT_EQ (image.getPixelAt (30, 15).getARGB(), p.switchOff);
    EXPECT_EQ (image.getPixelAt (45, 15), bg) << "nothing right of the 38 px track";
    EXPECT_EQ (image.getPixelAt (30, 2), bg) << "track starts at y 4.5";

    toggle.setOn (true, false);
    image = snapshot (toggle, bg);
    // Switched on, the knob keeps a 2 px gap at the right: 38 - 17 - 2 = 19, so x 20 and 27 are
    // white while 17 is still track.
    EXPECT_EQ (image.getPixelAt (27, 15).getARGB(), 0xFFFFFFFFu) << "knob of diameter 17 at x 19 when on";
    EXPECT_EQ (image.getPixelAt (20, 15).getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ (image.getPixelAt (17, 15).getARGB(), p.accent);
    EXPECT_EQ (image.getPixelAt (10, 15).getARGB(), p.accent);

    // An area smaller than 38 x 21 shrinks the track to fit, leaving no offset.
    toggle.setSize (30, 12);
    EXPECT_EQ (toggle.trackBounds(), juce::Rectangle<float> (0.0f, 0.0f, 30.0f, 12.0f));
}

TEST_F (ToggleSwitchTest, SetOnNotifiesOnlyWhenAskedAndOnlyOnChange)
{
    toggle.setOn (true, false);
    // Asks for a notification, but the switch is already on from the silent call before, so
    // nothing is reported.
    toggle.setOn (true, true);
    EXPECT_TRUE (calls.empty());
    toggle.setOn (false, true);
    EXPECT_EQ (calls, std::vector<bool> { false });
    EXPECT_FALSE (toggle.isOn());
}

TEST_F (ToggleSwitchTest, ReleaseInsideFlipsAndOutsideDoesNothing)
{
    // One miss each to the right, below and to the left. The edge is exclusive: y 30 is already
    // outside a height of 30.
    toggle.mouseUp (mouseAt (toggle, 70.0f, 10.0f));
    toggle.mouseUp (mouseAt (toggle, 10.0f, 30.0f));
    toggle.mouseUp (mouseAt (toggle, -1.0f, 10.0f));
    EXPECT_FALSE (toggle.isOn());
    EXPECT_TRUE (calls.empty());

    // The last pixel inside. It lies beyond the 38 px track, so the whole component takes clicks,
    // not just the drawn part.
    toggle.mouseUp (mouseAt (toggle, 59.0f, 29.0f));
    EXPECT_TRUE (toggle.isOn());
    toggle.mouseUp (mouseAt (toggle, 0.0f, 0.0f));
    EXPECT_FALSE (toggle.isOn());
    EXPECT_EQ (calls, (std::vector<bool> { true, false }));

    toggle.onChange = nullptr;
    toggle.mouseUp (mouseAt (toggle, 5.0f, 5.0f));
    EXPECT_TRUE (toggle.isOn()) << "flips without a callback too";
}
} // namespace
