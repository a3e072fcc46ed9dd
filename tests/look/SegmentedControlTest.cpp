/*
 * Drives one segmented control through pointer releases and index requests, then paints it and
 * checks single pixels. The fixture records what onChange reports, so a test can tell a silent
 * selection from an announced one. Paint tests draw over magenta, which lets an untouched pixel be
 * told from a painted one, and compare with the current theme palette. Their coordinates follow
 * from the control's width divided by its item count, so changing a size or adding an item moves
 * the expected pixels.
 */
#include "look/LookTestSupport.h"
#include "look/SegmentedControl.h"

using namespace looktest;

namespace
{
class SegmentedControlTest : public LookTest
{
protected:
    SegmentedControl control;
    // Holds the reported indices in order and is compared as a whole, so an extra or missing call
    // fails the test.
    std::vector<int> calls;

    // The base set-up runs before the callback is installed. The callback captures the fixture,
    // which owns the control and so outlives it.
    void SetUp() override
    {
        LookTest::SetUp();
        control.onChange = [this] (int index) { calls.push_back (index); };
    }

    void addItems (std::initializer_list<const char*> labels)
    {
        for (auto* label : labels)
            control.addItem (label);
    }
};

TEST_F (SegmentedControlTest, ReleaseSelectsTheSegmentUnderThePointerClampedToTheRow)
{
    // With three items, 300 px gives segments of 100 px: x 99 is still segment 0 and x 100 is the
    // first pixel of segment 1.
    control.setSize (300, 28);
    EXPECT_EQ (control.segmentAt (10), -1);
    control.mouseUp (mouseAt (control, 10.0f, 10.0f));
    EXPECT_TRUE (calls.empty()) << "no items, nothing happens";

    addItems ({ "One", "Two", "Three" });
    EXPECT_EQ (control.getSelectedIndex(), 0) << "the first segment is selected from the start";

    struct Case { int x; int segment; };
    // Positions outside the row go to the nearest end: 450 gives 2, and -20 and -150 both give 0.
    for (const auto& c : { Case { 0, 0 }, Case { 99, 0 }, Case { 100, 1 }, Case { 199, 1 }, Case { 200, 2 },
                           Case { 299, 2 }, Case { 450, 2 }, Case { -20, 0 }, Case { -150, 0 } })
        EXPECT_EQ (control.segmentAt (c.x), c.segment) << "x " << c.x;

    control.mouseUp (mouseAt (control, 299.0f, 10.0f));
    EXPECT_EQ (control.getSelectedIndex(), 2);
    // x 250 is again segment 2, already selected by the release at 299, so only the release at -20
    // adds a second call.
    control.mouseUp (mouseAt (control, 250.0f, 10.0f));
    control.mouseUp (mouseAt (control, -20.0f, 10.0f));
    EXPECT_EQ (control.getSelectedIndex(), 0);
    EXPECT_EQ (calls, (std::vector<int> { 2, 0 })) << "a release on the selected segment calls nothing";
}

TEST_F (SegmentedControlTest, SetSelectedIndexClamps)
{
    addItems ({ "A", "B", "C" });

    struct Case { int requested; int selected; };
    // The lower limit is -1, meaning no selection, so -5 becomes -1 while 7 becomes 2. Ending on 0
    // matters: the announced request below must be a real change.
    for (const auto& c : { Case { 7, 2 }, Case { 1, 1 }, Case { -5, -1 }, Case { -1, -1 }, Case { 0, 0 } })
    {
        control.setSelectedIndex (c.requested, false);
        EXPECT_EQ (control.getSelectedIndex(), c.selected) << "requested " << c.requested;
    }
    EXPECT_TRUE (calls.empty());

    // 5 is clamped to 2 before it is compared and reported, so the callback sees 2 and the next
    // request for 2 is no change.
    control.setSelectedIndex (5, true);
    control.setSelectedIndex (2, true);
    EXPECT_EQ (calls, std::vector<int> { 2 }) << "no call when the clamped index is already selected";

    SegmentedControl single;
    single.addItem ("Only");
    single.setSelectedIndex (3, false);
    EXPECT_EQ (single.getSelectedIndex(), 0);

    // With no items the index reads 0, not -1, so an index of 0 does not prove that a segment
    // exists.
    SegmentedControl empty;
    empty.setSelectedIndex (4, false);
    EXPECT_EQ (empty.getSelectedIndex(), 0);
}

TEST_F (SegmentedControlTest, NoSegmentIsDrawnSelectedAtMinusOne)
{
    const auto& p = themePalette();
    addItems ({ "A", "B", "C" });
    control.setSize (300, 30);

    auto image = snapshot (control, juce::Colours::magenta);
    EXPECT_EQ (image.getPixelAt (10, 15).getARGB(), p.surface);

    control.setSelectedIndex (-5, false);
    image = snapshot (control, juce::Colours::magenta);
    // Each x lies 10 px into one of the 100 px segments, so all three are checked for the
    // unselected track colour.
    for (int x : { 10, 110, 210 })
        EXPECT_EQ (image.getPixelAt (x, 15).getARGB(), p.track) << "x " << x;
}

TEST_F (SegmentedControlTest, MonospaceSwitchesToTheFramedLook)
{
    // Either argument turns the frame on; the flag decides only whether the labels are monospaced.
    control.setMonospaceLabels (false);
    EXPECT_TRUE (control.isFramed());
    EXPECT_FALSE (control.hasMonoLabels());
    control.setMonospaceLabels (true);
    EXPECT_TRUE (control.hasMonoLabels());

    addItems ({ "A", "B" });
    control.setSize (200, 30);
    const auto& p = themePalette();
    const auto image = snapshot (control, juce::Colours::magenta);
    EXPECT_EQ (image.getPixelAt (120, 6).getARGB(), p.inputBackground);
    EXPECT_EQ (image.getPixelAt (10, 6).getARGB(), p.controlHover) << "selected segment";
}

TEST_F (SegmentedControlTest, CompactSelectionRoundsOnlyTheOuterEnds)
{
    const auto& p = themePalette();
    const auto accent = juce::Colour (p.accent);
    control.setMonospaceLabels (false);
    control.setCompact();
    control.setAccentSelection();
    control.addItem ("Solo");
    control.setSize (120, 24);

    auto image = snapshot (control, juce::Colours::magenta);
    EXPECT_EQ (image.getPixelAt (60, 4), accent);
    // An edge pixel can be a blend of two colours, so a corner only has to be clearly different
    // from the accent.
    EXPECT_GT (colourDistance (image.getPixelAt (1, 1), accent), 30) << "top-left corner rounded";
    EXPECT_GT (colourDistance (image.getPixelAt (118, 22), accent), 30) << "bottom-right corner rounded";

    // Two items make segments of 60 px that meet at x 60. Pixels 58 and 62 on row 1 lie beside
    // that joint, where a rounded corner would show.
    control.addItem ("Duo");
    image = snapshot (control, juce::Colours::magenta);
    EXPECT_GT (colourDistance (image.getPixelAt (1, 1), accent), 30) << "first segment keeps its left corners";
    EXPECT_EQ (image.getPixelAt (58, 1), accent) << "and has square right corners";

    control.setSelectedIndex (1, false);
    image = snapshot (control, juce::Colours::magenta);
    EXPECT_EQ (image.getPixelAt (62, 1), accent) << "last segment has square left corners";
    EXPECT_GT (colourDistance (image.getPixelAt (118, 1), accent), 30);
}

TEST_F (SegmentedControlTest, RoundedRecordSegmentCarriesABadgeAboveTheFrame)
{
    const auto& p = themePalette();
    control.roundedStyle = true;
    control.recordIndex = 1;
    addItems ({ "Synth", "Record" });
    control.setSize (240, 40);
    const auto bg = juce::Colours::magenta;

    const auto image = snapshot (control, bg);
    EXPECT_EQ (image.getPixelAt (60, 4), bg) << "frame starts 9 px down";
    EXPECT_EQ (image.getPixelAt (12, 24).getARGB(), p.surface) << "selected segment 0";
    // Segment 1 ends at 240 - 4 = 236; its badge is 42 x 16 at x 192, overlapping the frame's top.
    EXPECT_EQ (image.getPixelAt (194, 8).getARGB(), p.accent);
    // Row 12 is below the frame's top at row 9, so the accent here shows that the badge is painted
    // over the frame.
    EXPECT_EQ (image.getPixelAt (196, 12).getARGB(), p.accent);
    EXPECT_EQ (image.getPixelAt (188, 4), bg);
    EXPECT_EQ (image.getPixelAt (20, 9).getARGB() == p.track, false) << "the frame's outline is on row 9";

    // In the default style the record segment itself takes the accent when selected, where another
    // selected segment takes the surface colour.
    SegmentedControl plainRecord;
    plainRecord.recordIndex = 0;
    plainRecord.addItem ("Rec");
    plainRecord.setSize (100, 30);
    const auto plain = snapshot (plainRecord, bg);
    EXPECT_EQ (plain.getPixelAt (10, 25).getARGB(), p.accent) << "selected record segment is filled with the accent";
}
} // namespace
