// The Interface, Meter gradient, Text & notes, Layout, Status bar and About pages: their grids on
// the panel's page width, their rows by state, and what their tiles, swatches and menus report.

#include "look/ColourMaps.h"
#include "options/OptionsPanel.h"
#include "options/OptionsInk.h"
#include "options/OptionsTestSupport.h"

#include <set>

using namespace optionstest;

namespace
{
// Works on a bare panel, without a window or an editor. Showing a page or changing its state lays
// out cards, text blocks, shown components and tile rectangles, and the tests read these back,
// press them or take a snapshot of them. What the panel reports goes through callbacks into
// vectors, so the number and order of reports can be checked. Rectangles and card pointers are
// good only until the page is next rebuilt, so they are fetched again after a change.
class OptionsLookPagesTest : public OptionsTest
{
protected:
    // The size is set before any page is shown, since the grids depend on the width. The callbacks
    // capture the fixture, which owns the panel and so lives as long as they can be called.
    void SetUp() override
    {
        OptionsTest::SetUp();
        panel.setSize (820, 640);
        panel.onAccentColourChanged = [this] (juce::uint32 c) { accentColours.push_back (c); };
        panel.onAccentPaintChanged = [this] (const AccentPaint& p, bool persist) { paints.push_back ({ p, persist }); };
        panel.onSavedColoursChanged = [this] (const std::vector<juce::uint32>& l) { savedReports.push_back (l); };
        panel.onSavedGradientsChanged = [this] (const std::vector<SavedGradient>& l) { gradientReports.push_back (l); };
        panel.onMeterPaletteChanged = [this] (int m) { meterReports.push_back (m); };
    }

    // Returns a pointer into the page's card list, or null when no card has the title. A rebuild
    // replaces that list, so look the card up again after any change to the page.
    const OptionsCard* cardTitled (const juce::String& title) const
    {
        for (const auto& card : panel.page.cards)
            if (card.title == title)
                return &card;
        return nullptr;
    }
    // Compares addresses with the page's own list of shown components, so it answers what the
    // current layout includes, whatever the component's visible flag says.
    bool shown (const juce::Component& c) const
    {
        return std::find (panel.page.shown.begin(), panel.page.shown.end(), &c) != panel.page.shown.end();
    }
    // Blocks of kind 0 are the rows with a switch; other kinds, such as notes, are left out.
    juce::StringArray toggleTitles() const
    {
        juce::StringArray titles;
        for (const auto& block : panel.page.textBlocks)
            if (block.kind == 0)
                titles.add (block.title);
        return titles;
    }
    // Sends the press to the content component at the centre of `r`, in the content's coordinates.
    // `r` is a copy because a press may rebuild the page and replace the vector the rectangle came
    // from.
    void press (juce::Rectangle<int> r, bool right = false)
    {
        panel.content.mouseDown (mouseAt (panel.content, r.getCentre(),
                                          right ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)
                                                : juce::ModifierKeys()));
    }
    // Counts the different top edges, so rectangles side by side make one row: tops of 0, 0 and 34
    // give 2, and an empty list gives 0.
    static int rowsOf (const std::vector<juce::Rectangle<int>>& rects)
    {
        std::set<int> ys;
        for (const auto& r : rects)
            ys.insert (r.getY());
        return (int) ys.size();
    }

    OptionsPanel panel;
    std::vector<juce::uint32> accentColours;
    // The bool is the callback's persist flag, kept beside the paint so that tests can check
    // whether a change is meant to be saved.
    std::vector<std::pair<AccentPaint, bool>> paints;
    std::vector<std::vector<juce::uint32>> savedReports;
    std::vector<std::vector<SavedGradient>> gradientReports;
    std::vector<int> meterReports;
};

// The id is made anew on each call. Keep the returned gradient when a test has to compare against
// the very one it saved.
SavedGradient duskGradient()
{
    return { makeGradientId(), "Dusk", { { 0.0f, 0xFF223366 }, { 1.0f, 0xFFFF8844 } } };
}
} // namespace

// Pins down the pixel sizes that an 820 px wide panel gives, then calls the grid functions
// directly with narrower areas.
TEST_F (OptionsLookPagesTest, GridsAtThePanelWidth)
{
    panel.showPage (6);
    const auto* colour = cardTitled ("Colour");
    ASSERT_NE (colour, nullptr);
    EXPECT_EQ (colour->bounds.getWidth(), 484);
    // Nine presets and "+" on one row of ten.
    ASSERT_EQ (panel.accentSwatchRects.size(), 9u);
    EXPECT_EQ (rowsOf (panel.accentSwatchRects), 1);
    EXPECT_EQ (panel.plusSwatchRect.getY(), panel.accentSwatchRects[0].getY());
    // Swatches are 34 px apart, so the ninth starts 272 px from the first and "+" takes the tenth
    // place at 306.
    EXPECT_EQ (panel.plusSwatchRect.getX() - panel.accentSwatchRects[8].getX(), 34);
    EXPECT_TRUE (panel.savedSwatchRects.empty());

    // Dividers: Style, Accent, (Saved), Backdrop, Picture; the hint row in between has none.
    auto dividers = colour->dividers;
    ASSERT_GE (dividers.size(), 4u);
    EXPECT_EQ (dividers[2] - dividers[1], 42 + 18) << "accent row 42 and hint 18";

    std::vector<juce::uint32> thirteen;
    for (juce::uint32 i = 0; i < 13; ++i)
        thirteen.push_back (0xFF101010u + i);
    panel.setCustomColours (thirteen);
    EXPECT_EQ (panel.savedColours.size(), 12u) << "a thirteenth saved colour is never kept";
    ASSERT_EQ (panel.savedSwatchRects.size(), 12u);
    // Ten swatches fit on a row, so twelve make one full row and a second with two.
    EXPECT_EQ (rowsOf (panel.savedSwatchRects), 2);
    dividers = cardTitled ("Colour")->dividers;
    // With saved colours the hint moves below their row: the accent row is back to its own 42, and
    // the saved row takes 76 for two lines (42 + 34) plus the hint's 18.
    EXPECT_EQ (dividers[2] - dividers[1], 42);
    EXPECT_EQ (dividers[3] - dividers[2], 76 + 18);

    panel.accentStyleControl.setSelectedIndex (1, true);
    // Five built-in gradients and the "New gradient" tile, as none is saved yet.
    ASSERT_EQ (panel.gradientTileRects.size(), 6u);
    EXPECT_TRUE (panel.accentSwatchRects.empty() && panel.savedSwatchRects.empty() && panel.plusSwatchRect.isEmpty());
    EXPECT_EQ (rowsOf (panel.gradientTileRects), 2);
    // From the top of the first tile to the bottom of the last is 166 px, which fits two rows of
    // 78 with 10 between them. The meter tiles' 254 below fits three such rows.
    EXPECT_EQ (panel.gradientTileRects.back().getBottom() - panel.gradientTileRects.front().getY(), 172 - 6);
    EXPECT_FALSE (shown (panel.accentLabel));

    panel.showPage (7);
    // One tile for each colour map, and one more at the front for "Per widget".
    ASSERT_EQ ((int) panel.meterTileRects.size(), colourMapNames().size() + 1);
    EXPECT_EQ (rowsOf (panel.meterTileRects), 3);
    EXPECT_EQ (panel.meterTileRects.back().getBottom() - panel.meterTileRects.front().getY(), 260 - 6);
    // Three columns share 452 px less two gaps of 10: 432 / 3 = 144.
    EXPECT_EQ (panel.meterTileRects[1].getWidth(), (452 - 20) / 3);

    panel.showPage (8);
    ASSERT_EQ (panel.namingTileRects.size(), 3u);
    EXPECT_EQ (rowsOf (panel.namingTileRects), 1);
    EXPECT_EQ (panel.namingTileRects[0].getHeight(), 60);

    // The grid functions themselves on narrower areas.
    EXPECT_EQ (rowsOf (OptionsPanel::tileGrid (3, { 0, 0, 300, 100 }, 60)), 2);
    EXPECT_EQ (rowsOf (OptionsPanel::tileGrid (3, { 0, 0, 200, 100 }, 60)), 3);
    // In 332 px nine steps of 34 leave 26 for the tenth swatch, so the eleventh, index 10, starts
    // the second row.
    EXPECT_EQ (OptionsPanel::swatchGrid (11, { 0, 0, 332, 100 })[10].getY(), 34);
}

// Checks when a colour enters the saved list, where it goes, and how swatch presses and the remove
// menu use that list.
TEST_F (OptionsLookPagesTest, PickedColoursAndTheSavedList)
{
    panel.setCustomColours ({ 0xFF123456 });
    panel.showPage (6);
    struct Case
    {
        juce::uint32 picked;
        bool saved;
    };
    // A preset (white included) or an already saved colour leaves the list alone; a picked
    // colour always gets alpha FF.
    for (const auto c : { Case { 0xFFFFFFFF, false }, Case { 0xFF5B8CFF, false }, Case { 0xFF123456, false },
                          Case { 0x80ABCDEF, true } })
    {
        savedReports.clear();
        // Picking reports the accent at once, while the saved list changes only when the picker
        // closes. Dragging through many colours therefore saves just the last one.
        panel.customColourPicked (juce::Colour (c.picked));
        // The alpha bits are forced on: 0x80ABCDEF is reported and saved as 0xFFABCDEF.
        EXPECT_EQ (accentColours.back(), c.picked | 0xFF000000u);
        panel.customColourPickerClosed();
        EXPECT_EQ (savedReports.size(), c.saved ? 1u : 0u) << juce::String::toHexString ((int) c.picked);
    }
    // The new colour goes in front of the older one.
    EXPECT_EQ (panel.savedColours, (std::vector<juce::uint32> { 0xFFABCDEF, 0xFF123456 }));

    // setAppearance with a new solid colour saves it; with a preset it does not.
    savedReports.clear();
    panel.setAppearance (0, 0xFFFF5BA8, AccentPaint::solid (0xFFFF5BA8));
    panel.setAppearance (0, 0xFF0A0B0C, AccentPaint::solid (0xFF0A0B0C));
    // Two calls but one report, because 0xFFFF5BA8 is a preset and only 0xFF0A0B0C is new.
    ASSERT_EQ (savedReports.size(), 1u);
    EXPECT_EQ (panel.savedColours.front(), 0xFF0A0B0Cu);

    // Presses on a preset and a saved swatch pick them; a right-click menu removes a saved one.
    accentColours.clear();
    press (panel.accentSwatchRects[3]);
    press (panel.savedSwatchRects[1]);
    // The saved list is now 0A0B0C, ABCDEF, 123456, so the swatch at index 1 reports ABCDEF. A
    // left press leaves the list as it is.
    EXPECT_EQ (accentColours, (std::vector<juce::uint32> { 0xFF3DDC8A, panel.savedColours[1] }));
    const auto before = panel.savedColours;
    // The first argument is the menu's answer, where 1 removes and 0 means dismissed; the second
    // is the swatch's index. An index past the end is ignored, since the list can change while a
    // menu is open.
    panel.savedColourMenuChosen (1, 0);
    EXPECT_EQ (panel.savedColours.size(), before.size() - 1);
    EXPECT_EQ (savedReports.back(), panel.savedColours);
    panel.savedColourMenuChosen (1, 99); // a menu answered after the list shrank
    panel.savedColourMenuChosen (0, 0);  // dismissed
    EXPECT_EQ (panel.savedColours.size(), before.size() - 1);
}

// Switches the accent between gradient and solid, then checks which tile is drawn as selected.
TEST_F (OptionsLookPagesTest, StyleSwitchAndGradientSelection)
{
    panel.showPage (6);
    panel.accentStyleControl.setSelectedIndex (1, true);
    ASSERT_EQ (paints.size(), 1u);
    EXPECT_TRUE (paints[0].second) << "the layout is saved";
    EXPECT_EQ (paints[0].first.stops, builtInGradients()[0].stops) << "Sunset";
    EXPECT_EQ (panel.accentStyleControl.getSelectedIndex(), 1);
    // A gradient also carries one solid colour, its dominant one. Going back to Solid reports that
    // colour, so the accent does not jump to something unrelated.
    const auto dominant = paints[0].first.dominantColour();
    EXPECT_EQ (paints[0].first.colour, dominant);

    panel.accentStyleControl.setSelectedIndex (0, true);
    ASSERT_FALSE (accentColours.empty());
    EXPECT_EQ (accentColours.back(), dominant) << "Solid keeps the dominant colour";
    EXPECT_FALSE (panel.accentPaint.isGradient());

    // The selection ring follows stops in order: the same stops listed in another order are
    // not the gradient.
    auto dusk = duskGradient();
    panel.setSavedGradients ({ dusk });
    // Reads the pixel 3 px above the middle of the tile's top edge, where the selection ring is
    // drawn. It takes a new snapshot each time, so it shows the current state.
    auto ringPixel = [this] (const juce::Rectangle<int>& r)
    {
        const auto image = snapshot (panel.content);
        return image.getPixelAt (r.getCentreX(), r.getY() - 3);
    };
    AccentPaint same;
    same.stops = dusk.stops;
    same.colour = same.dominantColour();
    panel.setAppearance (0, same.colour, same);
    // Five built-in tiles, the saved one at index 5, then "New gradient" at index 6.
    ASSERT_EQ (panel.gradientTileRects.size(), 7u);
    EXPECT_EQ (ringPixel (panel.gradientTileRects[5]).getARGB(), same.colour);
    AccentPaint reordered = same;
    // The stops keep their positions and colours and only trade places in the list, so a
    // comparison that sorted them first would still draw the ring.
    std::reverse (reordered.stops.begin(), reordered.stops.end());
    panel.setAppearance (0, same.colour, reordered);
    EXPECT_NE (ringPixel (panel.gradientTileRects[5]).getARGB(), same.colour);
}

// Goes through presses on the tiles and the answers of a saved gradient's menu: 1 edits, 2
// duplicates, 3 deletes and 0 is a dismissed menu.
TEST_F (OptionsLookPagesTest, GradientTilesAndTheirMenu)
{
    panel.setSavedGradients ({ duskGradient() });
    panel.setAppearance (0, 0xFFFF5B5B, AccentPaint::fromStops (builtInGradients()[1].stops));
    panel.showPage (6);
    ASSERT_EQ (panel.gradientTileRects.size(), 7u);

    // A right-click on a built-in gradient neither applies it nor opens a menu.
    press (panel.gradientTileRects[0], true);
    // Also shows that the setAppearance call above did not report back; only the user's own
    // choices do.
    EXPECT_TRUE (paints.empty());
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu opened";
    press (panel.gradientTileRects[2]);
    ASSERT_EQ (paints.size(), 1u);
    EXPECT_EQ (paints[0].first.stops, builtInGradients()[2].stops);

    // Duplicates the same gradient twice. The copies share a name, so only their ids tell them
    // apart.
    panel.gradientMenuChosen (2, 0);
    panel.gradientMenuChosen (2, 0);
    ASSERT_EQ (panel.userGradients.size(), 3u);
    EXPECT_EQ (panel.userGradients[1].name, "Dusk copy");
    EXPECT_EQ (panel.userGradients[2].name, "Dusk copy");
    EXPECT_NE (panel.userGradients[1].id, panel.userGradients[2].id);
    EXPECT_NE (panel.userGradients[1].id, panel.userGradients[0].id);
    EXPECT_EQ (gradientReports.size(), 2u);
    // Five built-in tiles, three saved ones and "New gradient".
    EXPECT_EQ (panel.gradientTileRects.size(), 9u) << "the page was rebuilt";

    panel.gradientMenuChosen (3, 1);
    EXPECT_EQ (panel.userGradients.size(), 2u);
    // Two gradients are left, so index 5 is past the end and nothing is removed or reported. The
    // total stays at three reports: two copies and one deletion.
    panel.gradientMenuChosen (3, 5); // answered after the list shrank
    panel.gradientMenuChosen (0, 0);
    EXPECT_EQ (panel.userGradients.size(), 2u);
    EXPECT_EQ (gradientReports.size(), 3u);

    panel.gradientMenuChosen (1, 0);
    EXPECT_TRUE (panel.gradientEditorOpen);
    EXPECT_TRUE (shown (panel.gradientEditor));
    EXPECT_EQ (panel.gradientEditor.gradient.name, "Dusk");
    // Calls the editor's own callback, as its save button would. The panel then closes the editor
    // and reports the paint with the persist flag set.
    panel.gradientEditor.onSave (panel.gradientEditor.gradient);
    EXPECT_FALSE (panel.gradientEditorOpen);
    EXPECT_TRUE (paints.back().second);

    press (panel.gradientTileRects.back()); // "New gradient"
    EXPECT_TRUE (panel.gradientEditorOpen);
    EXPECT_EQ (panel.gradientEditor.gradient.name, "My gradient");
    panel.gradientEditor.onCancel();
    EXPECT_FALSE (shown (panel.gradientEditor));
}

// The note about "Per widget" is the part of the page that depends on the choice, so a rebuild is
// needed only when the choice moves to or from that tile.
TEST_F (OptionsLookPagesTest, MeterPageRebuildsOnlyAcrossPerWidget)
{
    panel.showPage (7);
    auto noteShown = [this]
    {
        for (const auto& b : panel.page.textBlocks)
            if (b.kind == 1 && b.body.startsWith ("Per widget"))
                return true;
        return false;
    };
    EXPECT_TRUE (noteShown());
    // Plants a block of a kind the page does not use. A rebuild makes the block list anew and so
    // drops it, which lets `rebuilt` tell a rebuild from a page left in place.
    auto marker = [this] { panel.page.textBlocks.push_back ({ 9, {}, "marker", {} }); };
    auto rebuilt = [this]
    {
        for (const auto& b : panel.page.textBlocks)
            if (b.kind == 9)
                return false;
        return true;
    };
    marker();
    press (panel.meterTileRects[2]); // "Magma"
    EXPECT_TRUE (rebuilt());
    EXPECT_FALSE (noteShown());
    marker();
    // From one map to another the page stays, so the marker from the line above survives and
    // serves for the next press as well.
    press (panel.meterTileRects[4]); // "Ice"
    EXPECT_FALSE (rebuilt());
    press (panel.meterTileRects[0]);
    EXPECT_TRUE (rebuilt());
    // Tile 0 reports -1, the value for no common map.
    EXPECT_EQ (meterReports, (std::vector<int> { colourMapMagma, colourMapIce, -1 }));
}

// Starts from the default state and turns things on one at a time, checking which rows come and
// go.
TEST_F (OptionsLookPagesTest, InterfaceRowsByState)
{
    panel.showPage (6);
    EXPECT_TRUE (shown (panel.chooseImageButton));
    EXPECT_FALSE (shown (panel.removeImageButton) || shown (panel.backdropFitControl) || shown (panel.backdropDimSlider));
    EXPECT_FALSE (toggleTitles().contains ("GPU acceleration"));
    EXPECT_FALSE (shown (panel.glowAmountSlider));
    EXPECT_NE (cardTitled ("Capture"), nullptr);
    EXPECT_EQ (cardTitled ("Lesson partner"), nullptr);

    panel.setBackdropPicture ("/some/picture.png", 3, 0.3f);
    EXPECT_TRUE (shown (panel.removeImageButton) && shown (panel.backdropFitControl) && shown (panel.backdropDimSlider));
    EXPECT_EQ (panel.backdropFitControl.getItems(), juce::StringArray ({ "Fill", "Fit", "Stretch", "Tile" }));
    EXPECT_EQ (panel.backdropFitControl.getSelectedIndex(), 3);

    panel.setGlow (true, 0.5f);
    EXPECT_TRUE (shown (panel.glowAmountSlider));
    panel.setGpuState (true, true, false);
    // Gives an empty string when the page has no such row, so a missing row fails the startsWith
    // checks too.
    auto gpuBlurb = [this]
    {
        for (const auto& b : panel.page.textBlocks)
            if (b.kind == 0 && b.title == "GPU acceleration")
                return b.body;
        return juce::String();
    };
    EXPECT_TRUE (gpuBlurb().startsWith ("Draws glow"));
    panel.setGpuState (false, true, true);
    EXPECT_TRUE (gpuBlurb().startsWith ("Turned itself off this session"));

    panel.setInterfaceCapture (false, false); // the plug-in
    EXPECT_EQ (cardTitled ("Capture"), nullptr);
}

// Offers the panel one good picture, three files that cannot be decoded, an empty File and a
// folder, and checks that only the good one replaces the path.
TEST_F (OptionsLookPagesTest, ChosenPictures)
{
    std::vector<juce::String> images;
    panel.onBackdropImageChanged = [&] (juce::String p) { images.push_back (p); };
    panel.showPage (6);
    const auto folder = juce::File::createTempFile ("pictures");
    folder.createDirectory();
    const auto good = folder.getChildFile ("good.png");
    {
        juce::Image image (juce::Image::RGB, 4, 4, true);
        juce::FileOutputStream out (good);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    const auto text = folder.getChildFile ("renamed.png");
    text.replaceWithText ("not a picture");
    const auto cut = folder.getChildFile ("cut.png");
    {
        juce::MemoryBlock bytes;
        good.loadFileAsData (bytes);
        // Twenty bytes hold the 8-byte PNG signature and the first 12 bytes of the header chunk.
        // The file starts like a real PNG but breaks off before its height.
        cut.replaceWithData (bytes.getData(), 20);
    }

    panel.backdropPictureChosen (good);
    ASSERT_EQ (images.size(), 1u);
    EXPECT_EQ (panel.backdropImagePath, good.getFullPathName());
    const auto badJpeg = folder.getChildFile ("noise.jpg");
    const char noise[] = "\xff\xd8\xff\xe0 not really a jpeg";
    // Leaves out the string's terminating zero.
    badJpeg.replaceWithData (noise, sizeof (noise) - 1);
    for (const auto& bad : { text, cut, badJpeg })
    {
        panel.backdropPictureChosen (bad);
        EXPECT_EQ (images.size(), 1u);
        EXPECT_EQ (panel.backdropImagePath, good.getFullPathName()) << "the old picture stays";
        EXPECT_TRUE (shown (panel.pictureProblemLabel));
        EXPECT_TRUE (panel.pictureProblemLabel.getText().contains (bad.getFileName()));
    }
    // An empty File and a folder change nothing: no report is made and the good picture stays.
    panel.backdropPictureChosen ({});
    panel.backdropPictureChosen (folder);
    EXPECT_EQ (images.size(), 1u);
    EXPECT_EQ (panel.backdropImagePath, good.getFullPathName());
    panel.removeImageButton.onClick();
    // Removing the picture is reported as an empty path.
    EXPECT_EQ (images.back(), juce::String());
    EXPECT_FALSE (shown (panel.removeImageButton));
    folder.deleteRecursively();
}

TEST_F (OptionsLookPagesTest, FontsFallBackWithoutRewriting)
{
    std::vector<juce::String> fonts;
    panel.onInterfaceFontChanged = [&] (const juce::String& f) { fonts.push_back (f); };
    panel.setInterfaceFont ("A Family That Is Not Installed");
    panel.showPage (8);
    ASSERT_FALSE (panel.fontFamilies.isEmpty());
    // Item ids start at 1, because a ComboBox uses 0 for nothing selected. Id n therefore stands
    // for family n - 1, and the last family has an id equal to the list's size.
    EXPECT_EQ (panel.interfaceFontChoice.getSelectedId(), 1);
    EXPECT_TRUE (fonts.empty()) << "nothing is rewritten until the user picks";
    panel.interfaceFontChoice.setSelectedId (panel.fontFamilies.size(), juce::sendNotificationSync);
    ASSERT_EQ (fonts.size(), 1u);
    EXPECT_EQ (fonts[0], panel.fontFamilies[panel.fontFamilies.size() - 1]);
}

// Checks the preview's text and width first, then measures how strongly the item tags are drawn in
// each state.
TEST_F (OptionsLookPagesTest, StatusBarPreview)
{
    std::array<bool, 7> all;
    all.fill (true);
    panel.setStatusBarOptions (true, all);
    panel.showPage (10);
    ASSERT_FALSE (panel.statusPreviewArea.isEmpty());
    const auto text = panel.statusPreviewText();
    EXPECT_EQ (juce::StringArray::fromTokens (text, "    ", {}).size() >= 1, true);
    EXPECT_TRUE (text.startsWith (juce::String::fromUTF8 ("\xe2\x97\x8f Record \xe2\x96\xbe    Grab clip")));
    EXPECT_TRUE (text.endsWith (juce::String::fromUTF8 ("\xe2\x96\xb6 1:03 / 3:24")));
    // All seven fit on one line of the bar at the panel's width.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (uiFont (12.0f, 400), text, 0.0f, 0.0f);
    // 28 px of the area's width are kept free of text.
    EXPECT_LT (glyphs.getBoundingBox (0, -1, true).getWidth(), (float) panel.statusPreviewArea.getWidth() - 28.0f);

    std::array<bool, 7> none {};
    panel.setStatusBarOptions (true, none);
    // The braces set all seven items to false.
    EXPECT_EQ (panel.statusPreviewText(), juce::String()) << "only LIVE is left";

    // Tag opacities: the brightest tag pixel of an on item and an off item, shown and hidden.
    auto tagInk = [this] (size_t item)
    {
        const auto image = snapshot (panel.content, optionsInk::slot (16));
        const auto row = panel.statusItemRows[item];
        const auto bg = optionsInk::slot (16);
        int best = 0;
        for (int y = row.getY(); y < row.getBottom(); ++y)
            for (int x = row.getRight() - 140; x < row.getRight() - 50; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                best = juce::jmax (best, std::abs (c.getRed() - bg.getRed()) + std::abs (c.getGreen() - bg.getGreen())
                                             + std::abs (c.getBlue() - bg.getBlue()));
            }
        return (float) best;
    };
    std::array<bool, 7> mixed {};
    mixed[0] = true;
    panel.setStatusBarOptions (true, mixed);
    // The on item with the bar shown is the full-strength reference. Dividing by it leaves just
    // the opacity, whatever the theme's colours are.
    const float onShown = tagInk (0), offShown = tagInk (1);
    panel.setStatusBarOptions (false, mixed);
    const float onHidden = tagInk (0), offHidden = tagInk (1);
    EXPECT_NEAR (offShown / onShown, 0.5f, 0.08f);
    EXPECT_NEAR (onHidden / onShown, 0.45f, 0.08f);
    // Both dimmings multiply: 0.5 for an item that is off times 0.45 for a hidden bar gives 0.225.
    EXPECT_NEAR (offHidden / onShown, 0.225f, 0.06f);
    EXPECT_NEAR (panel.statusItemSwitches[0].getAlpha(), 0.45f, 0.01f);
    EXPECT_FALSE (panel.statusItemSwitches[0].isEnabled());
}

// Builds a small bundle folder and puts the notices file in different places, to see when the page
// offers its button.
TEST_F (OptionsLookPagesTest, AboutPageAndTheNoticesFile)
{
    const auto root = juce::File::createTempFile ("bundle");
    const auto binaries = root.getChildFile ("Contents/x86_64-linux");
    binaries.createDirectory();
    const auto program = binaries.getChildFile ("Harmolux.so");
    program.replaceWithText ("x");
    panel.noticesProgramFile = program;

    struct Case
    {
        const char* place; // relative to the bundle root; empty: none
        bool folder;
        bool button;
    };
    // No file, a file in the resources, a file next to the program, and a folder that merely has
    // the right name, which must not count.
    for (const auto c : { Case { "", false, false }, Case { "Contents/Resources", false, true },
                          Case { "Contents/x86_64-linux", false, true }, Case { "Contents/Resources", true, false } })
    {
        // Both places are emptied for each case, or the file of the case before would still be
        // found. The deletion is recursive because the last case makes a folder.
        root.getChildFile ("Contents/Resources").deleteRecursively();
        binaries.getChildFile ("THIRD-PARTY-NOTICES.txt").deleteRecursively();
        juce::File notices;
        if (juce::String (c.place).isNotEmpty())
        {
            notices = root.getChildFile (c.place).getChildFile ("THIRD-PARTY-NOTICES.txt");
            if (c.folder)
                notices.createDirectory();
            else
            {
                notices.getParentDirectory().createDirectory();
                notices.replaceWithText ("notices");
            }
        }
        // The page is shown only after the file is in place, since whether the button is there is
        // decided when the page is built.
        panel.showPage (11);
        EXPECT_EQ (shown (panel.noticesButton), c.button) << c.place << (c.folder ? " (folder)" : "");
        // The path found is compared only when a button is expected. In the other cases the &&
        // makes the left side false, which equals c.button.
        EXPECT_EQ (OptionsPanel::locateThirdPartyNotices (program) == notices && c.button, c.button);
        ASSERT_NE (cardTitled ("Acknowledgments"), nullptr);
    }
    EXPECT_TRUE (panel.acknowledgementsLabel.getText().contains ("IBM Plex + Bravura & Petaluma"));
    EXPECT_FALSE (panel.acknowledgementsLabel.getText().contains ("melatonin"));
    EXPECT_NE (cardTitled ("Support"), nullptr);
    EXPECT_NE (cardTitled ("Privacy"), nullptr);
    root.deleteRecursively();
}

// Visits a selection of labels in both themes and compares each with its palette slot, then with
// the card behind it.
TEST_F (OptionsLookPagesTest, LabelsTakeTheirPaletteColoursInBothThemes)
{
    struct Case
    {
        int page;
        juce::Label* label;
        int slot;
    };
    const std::vector<Case> cases { { 6, &panel.modeLabel, 13 },       { 6, &panel.backdropLabel, 13 },
                                    { 6, &panel.swatchHintLabel, 10 }, { 8, &panel.interfaceFontLabel, 13 },
                                    { 9, &panel.gutterLabel, 13 },     { 9, &panel.gutterReadout, 15 },
                                    { 9, &panel.gutterNoteLabel, 10 }, { 10, &panel.statusItemLabels[0], 13 },
                                    { 11, &panel.supportLabel, 13 },   { 11, &panel.acknowledgementsLabel, 13 } };
    // Light first: the panel was built in the dark theme, so every colour must follow the switch.
    for (const int theme : { 1, 0 })
    {
        setTheme (theme, AccentPaint::solid (AccentPaint::defaultColour));
        // setTheme alone changes the palette; this call tells the components to take their colours
        // from it again. The loop ends with theme 0, so the dark theme is left set.
        panel.sendLookAndFeelChange();
        for (const auto& c : cases)
        {
            panel.showPage (c.page);
            const auto ink = c.label->findColour (juce::Label::textColourId);
            EXPECT_EQ (ink, optionsInk::slot (c.slot)) << c.label->getText() << " in theme " << theme;
            // Readable: far from the page card it sits on.
            const auto card = optionsInk::slot (16);
            // Brightness runs from 0 to 1. The absolute difference lets the same limit serve light
            // text on dark and dark text on light.
            EXPECT_GT (std::abs (ink.getPerceivedBrightness() - card.getPerceivedBrightness()), 0.2f)
                << c.label->getText() << " in theme " << theme;
        }
    }
}
