/*
 * Checks the popover that offers alternative readings of a chord: its size, its hit areas, its
 * keyboard picks, the way a choice is reported, and its painting. Positions map through hotSpotAt
 * to a code: 0 and up for rows, -1 for nothing, -2 and -3 for the footer halves, -4 for the link
 * of the empty state. Calling activate with a code posts the choice, and onAction runs later from
 * the message loop, so tests pump messages before they look at the result. Most geometry checks
 * rest on a 28 px header and rows of 30 px.
 */
#include "widgets/music/AlternatesPopover.h"

#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Reading = AlternatesPopover::Reading;

// Builds one row. The name's length goes into the root, so a test can see which row's definition
// came back: "C" gives 1, "Am/C" 4, "Fmaj9" 5.
Reading reading (const juce::String& name, const juce::String& tag, int action, bool current = false)
{
    Reading r;
    r.name = name;
    r.tag = tag;
    r.action = action;
    r.current = current;
    r.definition.root = name.length(); // something that tells the rows apart
    return r;
}

// The first row is the current one, the only one marked to disable; the others save. Tests rely on
// this order when they address rows by index.
std::vector<Reading> threeRows()
{
    return { reading ("C", "DETECTED", ChordLabelAction::disable, true),
             reading ("Am/C", "", ChordLabelAction::save),
             reading ("Fmaj9", "", ChordLabelAction::save) };
}

class AlternatesPopoverTest : public ::testing::Test
{
protected:
    // Text widths are measured in several tests, so the fonts must be loaded first. The theme is
    // global and is set afresh for each test of this fixture.
    void SetUp() override
    {
        loadEmbeddedFonts();
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
    }

    // Holds the latest reported choice and the number of reports, so a missing or doubled callback
    // shows up in the count.
    struct Choice
    {
        int action = -1;
        ChordDefinition definition;
        int calls = 0;
    };

    static void listen (AlternatesPopover& p, Choice& choice)
    {
        // The callback keeps a reference, so the Choice has to be alive whenever messages are
        // pumped.
        p.onAction = [&choice] (int action, const ChordDefinition& d)
        {
            choice.action = action;
            choice.definition = d;
            ++choice.calls;
        };
    }
};

TEST_F (AlternatesPopoverTest, Sizes)
{
    AlternatesPopover empty ({}, false, false);
    EXPECT_EQ (empty.getWidth(), 210);
    EXPECT_EQ (empty.getHeight(), 102);

    AlternatesPopover three (threeRows(), false, true);
    EXPECT_EQ (three.getWidth(), 210);
    // 28 px of header, 3 * 30 of rows and 32 at the bottom make 150.
    EXPECT_EQ (three.getHeight(), 150);

    auto rows = threeRows();
    rows[1].name = "C13#11b9(no3)/Bb with a long name";
    rows[1].tag = "YOURS";
    // Rounded up, as a column even a fraction of a pixel too narrow would cut the name.
    const int nameWidth = (int) std::ceil (uiMonoFont (13.5f, 400).getStringWidthFloat (rows[1].name));
    AlternatesPopover wide (rows, false, true);
    EXPECT_GT (wide.getWidth(), 210);
    // Wide enough for name, tag and margins, and for the whole name in its column.
    EXPECT_GE (wide.getWidth(),
               (int) std::ceil (uiMonoFont (9.5f, 400).getStringWidthFloat ("YOURS")) + nameWidth + 52);
    // The column width follows from the popover width alone; equality shows that the popover grew
    // by just what the name needs.
    EXPECT_EQ (AlternatesPopover::nameColumnWidth (wide.getWidth()), nameWidth);

    // No wider than the canvas allows: there the name is cut with an ellipsis.
    const int baseWidth = (int) std::ceil (uiMonoFont (9.5f, 400).getStringWidthFloat ("YOURS")) + nameWidth + 52;
    // The fourth argument caps the width. Even 10 px above the bare sum of name, tag and margins
    // the column is too narrow, so the uncapped popover has to be wider than that.
    AlternatesPopover capped (rows, false, true, baseWidth + 10);
    EXPECT_EQ (capped.getWidth(), baseWidth + 10);
    EXPECT_LT (AlternatesPopover::nameColumnWidth (capped.getWidth()), nameWidth);
}

TEST_F (AlternatesPopoverTest, ALongSlashChordShowsWhole)
{
    auto rows = threeRows();
    // The long name goes into the row tagged DETECTED, the longest tag here, where a collision is
    // most likely.
    rows[0].name = "C7(b9,#11,b13)/Bb";
    AlternatesPopover popover (rows, false, true, 1200);
    const int nameWidth = (int) std::ceil (uiMonoFont (13.5f, 400).getStringWidthFloat (rows[0].name));
    EXPECT_GE (AlternatesPopover::nameColumnWidth (popover.getWidth()), nameWidth);

    juce::Image image (juce::Image::ARGB, popover.getWidth(), popover.getHeight(), true);
    {
        juce::Graphics g (image);
        popover.paintEntireComponent (g, true);
    }
    harmolux::test::savePng (image, "music-popover-long-name.png");
    // The name's last letters are drawn where the whole name ends, and the tag stays clear of it:
    // between the name's end and the tag's start only the background shows.
    const int nameLeft = 25, rowTop = 28, rowHeight = 30;
    // Background sample from the middle of the third row, which has a short name and no tag.
    const auto panel = image.getPixelAt (popover.getWidth() / 2, rowTop + 2 * rowHeight + rowHeight / 2);
    // Counts pixels clearly brighter than the panel, which works because the dark theme is set.
    // Four pixels at the top and bottom of the row are left out, so row edges do not count as
    // text.
    auto inked = [&] (int x0, int x1)
    {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = rowTop + 4; y < rowTop + rowHeight - 4; ++y)
                if (image.getPixelAt (x, y).getBrightness() > panel.getBrightness() + 0.25f)
                    ++n;
        return n;
    };
    EXPECT_GT (inked (nameLeft + nameWidth - 12, nameLeft + nameWidth), 0) << "the name's end";
    // The tag's letters are spaced out, so it is measured with the same extra kerning; without it
    // the computed left edge would lie inside the tag.
    const int tagWidth = (int) std::ceil (uiMonoFont (9.5f, 400).withExtraKerningFactor (0.1f).getStringWidthFloat ("DETECTED"));
    const int tagLeft = popover.getWidth() - 10 - tagWidth;
    // Two pixels of slack on each side keep the soft edges of the letters out of the count.
    EXPECT_EQ (inked (nameLeft + nameWidth + 2, tagLeft - 2), 0) << "between name and tag";
}

struct HitCase
{
    int x, y;
    bool hasDefinition;
    int code;
};

// The hit test is static and gets size, row count and flags as arguments, so this suite needs
// neither the fonts nor the theme of the fixture above.
class PopoverHitTable : public ::testing::TestWithParam<HitCase> {};

TEST_P (PopoverHitTable, ThreeRowsAt210By150)
{
    const auto c = GetParam();
    EXPECT_EQ (AlternatesPopover::hotSpotAt (210, 150, 3, true, c.hasDefinition, c.x, c.y), c.code)
        << "(" << c.x << ", " << c.y << ")";
}

// Points sit on both sides of each boundary. Row i covers y from 28 + 30 * i for 30 px, so 57 is
// the last pixel of row 0 and 117 that of row 2. The footer runs from 118 to 148 and splits at x =
// 105, half of 210. Without a definition its right half is dead and does not fall back to the left
// one. The outermost pixel column on either side hits nothing.
INSTANTIATE_TEST_SUITE_P (Points, PopoverHitTable,
                          ::testing::Values (HitCase { 20, 10, true, -1 },   // header
                                             HitCase { 20, 27, true, -1 },   // divider under the header
                                             HitCase { 20, 28, true, 0 },
                                             HitCase { 20, 57, true, 0 },
                                             HitCase { 20, 58, true, 1 },
                                             HitCase { 20, 117, true, 2 },
                                             HitCase { 20, 118, true, -2 },  // footer, left half
                                             HitCase { 104, 130, true, -2 },
                                             HitCase { 105, 130, true, -3 }, // right half
                                             HitCase { 105, 130, false, -1 },
                                             HitCase { 20, 148, true, -2 },
                                             HitCase { 20, 149, true, -1 },  // bottom border
                                             HitCase { 0, 60, true, -1 },    // left edge
                                             HitCase { 209, 60, true, -1 },  // right edge
                                             HitCase { 208, 60, true, 1 }));

TEST_F (AlternatesPopoverTest, EmptyStateHitsOnlyTheLink)
{
    // The link covers y 70 to 100 inside the 1 px border, whether or not there is a definition.
    EXPECT_EQ (AlternatesPopover::hotSpotAt (210, 102, 0, false, false, 50, 69), -1);
    EXPECT_EQ (AlternatesPopover::hotSpotAt (210, 102, 0, false, false, 50, 70), -4);
    EXPECT_EQ (AlternatesPopover::hotSpotAt (210, 102, 0, false, true, 50, 100), -4);
    EXPECT_EQ (AlternatesPopover::hotSpotAt (210, 102, 0, false, false, 50, 101), -1);
    EXPECT_EQ (AlternatesPopover::hotSpotAt (210, 102, 0, false, false, 0, 80), -1);
    // A popover too short for the link has no link to hit.
    EXPECT_EQ (AlternatesPopover::hotSpotAt (210, 60, 0, false, false, 50, 27 + 43), -1);
}

TEST_F (AlternatesPopoverTest, OnlyTheDigitsOneToNinePickRows)
{
    // Digits count from one and rows from zero; a digit beyond the row count gives -1, and '0'
    // does not stand for a tenth row.
    EXPECT_EQ (AlternatesPopover::rowForCharacter ('1', 3), 0);
    EXPECT_EQ (AlternatesPopover::rowForCharacter ('3', 3), 2);
    EXPECT_EQ (AlternatesPopover::rowForCharacter ('4', 3), -1);
    EXPECT_EQ (AlternatesPopover::rowForCharacter ('9', 12), 8);
    EXPECT_EQ (AlternatesPopover::rowForCharacter ('0', 12), -1);
    // ':' and letters follow '9' in the code table; they must not pick rows 10 and up.
    EXPECT_EQ (AlternatesPopover::rowForCharacter (':', 12), -1);
    EXPECT_EQ (AlternatesPopover::rowForCharacter (';', 12), -1);
    // 'a' - '1' is 48, so with 60 rows a check against the row count alone would let it through;
    // ':' gives 9 in the same way with 12 rows.
    EXPECT_EQ (AlternatesPopover::rowForCharacter ('a', 60), -1);
    EXPECT_EQ (AlternatesPopover::rowForCharacter (0, 12), -1);
}

TEST_F (AlternatesPopoverTest, ChoicesArriveThroughTheMessageLoop)
{
    AlternatesPopover popover (threeRows(), false, true);
    Choice choice;
    listen (popover, choice);

    // True tells JUCE the key was used, although nothing has been reported yet.
    EXPECT_TRUE (popover.keyPressed (juce::KeyPress ('2', 0, '2')));
    EXPECT_EQ (choice.calls, 0) << "the choice must not run inside the popover's own event";
    harmolux::test::pumpMessages (30);
    EXPECT_EQ (choice.calls, 1);
    EXPECT_EQ (choice.action, ChordLabelAction::save);
    EXPECT_EQ (choice.definition.root, 4); // the "Am/C" row

    // Keys that pick no row are refused, so other components can still handle them.
    EXPECT_FALSE (popover.keyPressed (juce::KeyPress ('7', 0, '7')));
    EXPECT_FALSE (popover.keyPressed (juce::KeyPress (':', 0, ':')));

    // Row 0 carries the disable action, but as the current row it must not report it.
    popover.activate (0); // the current row only closes
    popover.activate (AlternatesPopover::editLabel); // no enabled definition: ignored
    popover.activate (AlternatesPopover::none);
    harmolux::test::pumpMessages (30);
    // Still the single call from the '2' key: none of the three activations above reported
    // anything.
    EXPECT_EQ (choice.calls, 1);

    popover.activate (AlternatesPopover::addLabel);
    harmolux::test::pumpMessages (30);
    EXPECT_EQ (choice.action, ChordLabelAction::create);
    // A new label starts from a default definition, not from one of the rows.
    EXPECT_EQ (choice.definition.root, ChordDefinition().root);
}

TEST_F (AlternatesPopoverTest, EditAndDefinitionsLink)
{
    AlternatesPopover withDefinition (threeRows(), true, true);
    Choice choice;
    listen (withDefinition, choice);
    // The same call was ignored in the test above; here the popover was built with a definition,
    // so it goes through.
    withDefinition.activate (AlternatesPopover::editLabel);
    harmolux::test::pumpMessages (30);
    EXPECT_EQ (choice.action, ChordLabelAction::edit);

    AlternatesPopover empty ({}, false, false);
    listen (empty, choice);
    EXPECT_FALSE (empty.keyPressed (juce::KeyPress ('1', 0, '1')));
    const juce::MouseEvent* none = nullptr;
    juce::ignoreUnused (none);
    // Feeds the hit code straight into activate, tying the link's position to the action it
    // triggers.
    empty.activate (AlternatesPopover::hotSpotAt (210, 102, 0, false, false, 40, 80));
    harmolux::test::pumpMessages (30);
    EXPECT_EQ (choice.action, ChordLabelAction::openSettings);
    // Both popovers report to the same Choice: one edit and one openSettings.
    EXPECT_EQ (choice.calls, 2);
}

TEST_F (AlternatesPopoverTest, DismissRunsOnDestructionAndTheChoiceAfterTheBoxCloses)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    juce::Component anchor;
    anchor.setBounds (100, 100, 300, 200);
    anchor.addToDesktop (0);
    anchor.setVisible (true);

    bool dismissed = false;
    bool dismissedBeforeChoice = false;
    Choice choice;

    auto popover = std::make_unique<AlternatesPopover> (threeRows(), false, true);
    // Ownership moves into the call-out box below, so this pointer is good only until the box
    // closes and deletes its content; it is not used after the pump that follows activate.
    auto* raw = popover.get();
    raw->onDismiss = [&] { dismissed = true; };
    raw->onAction = [&] (int action, const ChordDefinition&)
    {
        // Records whether the dismissal had already happened when the choice arrived; checking
        // both flags at the end would not show their order.
        dismissedBeforeChoice = dismissed;
        choice.action = action;
        ++choice.calls;
    };
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (popover), { 150, 150, 40, 20 }, nullptr);
    juce::ignoreUnused (box);
    harmolux::test::pumpMessages (50);

    raw->activate (2);
    // Closing the box and reporting the choice both need the message loop, hence the longer pump.
    harmolux::test::pumpMessages (200);
    EXPECT_TRUE (dismissed);
    EXPECT_EQ (choice.calls, 1);
    EXPECT_EQ (choice.action, ChordLabelAction::save);
    EXPECT_TRUE (dismissedBeforeChoice) << "the box closes before the choice is reported";
}

TEST_F (AlternatesPopoverTest, GalleryDarkAndLight)
{
    for (int mode : { 0, 1 })
    {
        setTheme (mode, AccentPaint::solid (AccentPaint::defaultColour));
        auto rows = threeRows();
        // Inserting at the front moves the current row to index 1, which the accent bar check
        // below depends on.
        rows.insert (rows.begin(), reading ("C6", "YOURS", ChordLabelAction::save));
        rows[0].tagColour = 0xFF3DDC8A;
        rows.push_back (reading ("Em#5/C", "OFF", ChordLabelAction::save));
        rows.back().disabled = true;
        rows.back().tagColour = themePalette().iconFaint;
        rows[1].tagColour = themePalette().iconFaint;

        AlternatesPopover full (rows, true, true);
        AlternatesPopover empty ({}, false, false);
        // Both popovers side by side with 10 px around and between them, which gives the 30 and
        // the 20.
        juce::Image sheet (juce::Image::ARGB, full.getWidth() + empty.getWidth() + 30, full.getHeight() + 20, true);
        {
            juce::Graphics g (sheet);
            g.fillAll (juce::Colour (themePalette().track));
            g.saveState();
            g.setOrigin (10, 10);
            full.paintEntireComponent (g, true);
            // Drops the first offset; setOrigin is relative, so the second popover would otherwise
            // land 10 px too far right and down.
            g.restoreState();
            g.setOrigin (full.getWidth() + 20, 10);
            empty.paintEntireComponent (g, true);
        }
        harmolux::test::savePng (sheet, mode == 0 ? "music-popover-dark.png" : "music-popover-light.png");

        // The header, the current row's accent bar and the footer's labels are drawn.
        const auto panel = juce::Colour (themePalette().panelBackground);
        // Takes an area in the first popover's own coordinates and adds the sheet margin of 10.
        // The channel differences are summed as absolute values, so it works for light text on
        // dark and dark on light: 40 + 30 + 21 = 91 counts, 90 does not.
        auto differs = [&] (juce::Rectangle<int> area)
        {
            int n = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto c = sheet.getPixelAt (10 + x, 10 + y);
                    const int distance = std::abs (c.getRed() - panel.getRed()) + std::abs (c.getGreen() - panel.getGreen())
                                         + std::abs (c.getBlue() - panel.getBlue());
                    n += distance > 90 ? 1 : 0;
                }
            return n;
        };
        EXPECT_GT (differs ({ 12, 4, 100, 20 }), 20) << "header text";
        // The second row starts at 28 + 30 = 58; the area skips 4 px at its top and bottom and the
        // border column at x = 0.
        EXPECT_GT (differs ({ 1, 28 + 30 + 4, 2, 22 }), 20) << "the current row's bar";
        EXPECT_GT (differs ({ 12, full.getHeight() - 28, 60, 24 }), 20) << "+ ADD LABEL";
    }
    // The theme outlives the test, so the dark one is put back for whatever runs next.
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
}
} // namespace
