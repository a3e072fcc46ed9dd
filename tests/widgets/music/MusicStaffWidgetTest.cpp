/*
 * Checks the staff widget in three ways: its settings as stored and loaded through XML, its key
 * label, key menu and settings panel, and the pixels it draws. Each test builds its own widget,
 * drives it through setters, menu results or combo boxes, then reads back getters, callback counts
 * or a rendered picture. The drawing tests take expected positions from the same metrics and music
 * font helpers instead of fixed pixels. They change the shared theme palette, which the fixture
 * resets around each test.
 */
#include "MusicWidgetTestSupport.h"

#include "widgets/music/MusicStaffWidget.h"
#include "widgets/music/StaffGlyphs.h"

namespace
{
using namespace musictest;

// Loading treats an absent attribute in two ways: the clef, key and font go back to a default,
// while the two flags keep what the widget already had.
TEST_F (MusicWidgetTest, StaffLoadRulesForStoredLayouts)
{
    // Every setting starts away from the value a reset would give, so a kept value and a reset one
    // can be told apart below.
    MusicStaffWidget w;
    w.setClef (2);
    w.setStaffFont ("Petaluma");
    w.setShowKeyLabel (false);
    w.setAccentNotes (true);

    juce::XmlElement e ("Widget");
    e.setAttribute ("staffClef", 9);
    e.setAttribute ("keyIndex", 14);
    w.loadSettings (e);
    EXPECT_EQ (w.getClef(), 3);              // clamped: alto
    EXPECT_EQ (w.getStoredKey(), 14);
    EXPECT_EQ (w.keyIndex, 0) << "the stored key comes back only through getStoredKey";
    EXPECT_TRUE (w.getStaffFont().isEmpty()); // a missing font loads as empty (Bravura)
    EXPECT_FALSE (w.getShowKeyLabel());       // missing flags keep their values
    EXPECT_TRUE (w.getAccentNotes());

    w.loadSettings (juce::XmlElement ("Widget"));
    EXPECT_EQ (w.getClef(), 0);               // a missing clef loads as the grand staff
    EXPECT_EQ (w.getStoredKey(), -1);

    // The low end of the clamp: -4 becomes 0, as 9 became 3 above. The same element still carries
    // its keyIndex.
    e.setAttribute ("staffClef", -4);
    e.setAttribute ("staffShowKey", "1");
    e.setAttribute ("staffAccentNotes", "0");
    e.setAttribute ("staffFont", "Petaluma");
    w.loadSettings (e);
    EXPECT_EQ (w.getClef(), 0);
    EXPECT_TRUE (w.getShowKeyLabel());
    EXPECT_FALSE (w.getAccentNotes());
    EXPECT_EQ (w.getStaffFont(), "Petaluma");
}

TEST_F (MusicWidgetTest, StaffSavesItsKeysAndOmitsAnEmptyFont)
{
    MusicStaffWidget w;
    w.setKeyIndex (7);
    w.setClef (1);
    juce::XmlElement e ("Widget");
    w.saveSettings (e);
    EXPECT_EQ (e.getStringAttribute ("keyIndex"), "7");
    EXPECT_EQ (e.getStringAttribute ("staffClef"), "1");
    EXPECT_EQ (e.getStringAttribute ("staffShowKey"), "1");
    EXPECT_EQ (e.getStringAttribute ("staffAccentNotes"), "0");
    EXPECT_FALSE (e.hasAttribute ("staffFont"));

    // The element is reused, so this second save only has to add the font attribute that the first
    // one left out.
    w.setStaffFont ("Petaluma");
    w.saveSettings (e);
    EXPECT_EQ (e.getStringAttribute ("staffFont"), "Petaluma");
}

// The label's rectangle is also its click area, and menu item ids are the key index plus one,
// because a JUCE menu keeps id 0 for no choice.
TEST_F (MusicWidgetTest, KeyLabelAreaAndKeyMenu)
{
    MusicStaffWidget w;
    w.setBounds (0, 0, 400, 300);
    w.setKeyIndex (7);
    renderWidget (w);
    const auto area = w.getKeyLabelArea();
    EXPECT_EQ (area.getX(), 8);
    EXPECT_EQ (area.getY(), 8);
    EXPECT_EQ (area.getHeight(), 23);
    EXPECT_GT (area.getWidth(), 12);
    // 384 is the 400 px width less the 8 px inset on both sides.
    EXPECT_LE (area.getWidth(), 384);

    w.setShowKeyLabel (false);
    renderWidget (w);
    EXPECT_TRUE (w.getKeyLabelArea().isEmpty()) << "a hidden label takes no clicks";

    const auto menu = w.buildKeyMenu();
    int items = 0, ticked = 0;
    // The true argument makes the iterator walk into submenus too. Entries without a positive id,
    // such as separators and submenu headings, are not choices and are left out of the count.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID > 0)
        {
            ++items;
            if (item.isTicked)
            {
                ++ticked;
                EXPECT_EQ (item.itemID, 8);
                EXPECT_EQ (item.text, "G");
            }
        }
    }
    // Twelve major keys at indices 0 to 11 and twelve minor ones at 12 to 23.
    EXPECT_EQ (items, 24);
    EXPECT_EQ (ticked, 1);

    int globalKey = -1, changes = 0;
    w.onSetGlobalKey = [&globalKey] (int k) { globalKey = k; };
    w.onChanged = [&changes] { ++changes; };
    // A menu dismissed without a choice returns 0, which must neither change the key nor report a
    // change.
    w.applyKeyMenuResult (0);
    EXPECT_EQ (changes, 0);
    // Id 22 is index 21, which is 12 for minor plus 9 for A. The global key callback gets the
    // index, not the id.
    w.applyKeyMenuResult (22); // Am
    EXPECT_EQ (w.keyIndex, 21);
    EXPECT_EQ (globalKey, 21);
    EXPECT_EQ (changes, 1);
}

TEST_F (MusicWidgetTest, StaffKeyChoicesFollowTheMode)
{
    MusicStaffWidget w;
    w.setKeyIndex (9); // A major
    int globalKey = -1, changes = 0;
    w.onSetGlobalKey = [&globalKey] (int k) { globalKey = k; };
    auto panel = w.createSettingsPanel ([&changes] { ++changes; });
    std::vector<juce::ComboBox*> combos;
    // The combos are told apart only by their order among the panel's direct children, so adding
    // or moving one there means changing the indices used here.
    for (auto* child : panel->getChildren())
        if (auto* c = dynamic_cast<juce::ComboBox*> (child))
            combos.push_back (c);
    ASSERT_EQ (combos.size(), 4u); // clef, mode, key, staff font
    auto* mode = combos[1];
    auto* key = combos[2];
    // Combo ids are one-based: mode 1 is major, and key id 10 is row 9, the A of key index 9.
    EXPECT_EQ (mode->getSelectedId(), 1);
    EXPECT_EQ (key->getSelectedId(), 10);
    EXPECT_EQ (key->getItemText (9), "A");

    // Synchronous notification runs the panel's handler before the call returns, so the results
    // can be checked at once. Row 9 stays selected and the index moves from 9 to 9 + 12 = 21.
    mode->setSelectedId (2, juce::sendNotificationSync); // minor: same row, Am
    EXPECT_EQ (key->getItemText (9), "Am");
    EXPECT_EQ (key->getSelectedId(), 10);
    EXPECT_EQ (w.keyIndex, 21);
    EXPECT_EQ (globalKey, 21);
    EXPECT_EQ (changes, 1);

    key->setSelectedId (1, juce::sendNotificationSync); // Cm
    EXPECT_EQ (w.keyIndex, 12);
    combos[0]->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (w.getClef(), 2);
    combos[3]->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (w.getStaffFont(), "Petaluma");
    // One report for each user choice: mode, key, clef and font. Refilling the key list on the
    // mode change must not add another.
    EXPECT_EQ (changes, 4);
}

TEST_F (MusicWidgetTest, NoteheadsSitOnTheirSteps)
{
    MusicStaffWidget w;
    w.setBounds (0, 0, 400, 300);
    w.setMusicSnapshot (snapshotOf ({ 60, 64, 67 }));
    EXPECT_EQ (w.getNotes(), (std::vector<int> { 60, 64, 67 }));
    const auto image = renderWidget (w);

    // Computed for the same size as the widget, so the expected rows move along with the layout if
    // its proportions change.
    const auto m = computeStaffMetrics (400, 300, 0, true, 0);
    // Each notehead's ink is centred on its step: sample the left and right rims of the whole
    // note (its inside is hollow) half a notehead from the chord x.
    juce::GlyphArrangement head;
    head.addLineOfText (musicFontForEm (8.0f * m.u, {}), juce::String::charToString (0xE0A2), 0.0f, 0.0f);
    juce::Path outline;
    head.createPath (outline);
    const auto box = outline.getBounds();
    const auto ink = juce::Colour (themePalette().text);
    // Steps count letter names, seven to the octave: C4 is 4 * 7 = 28, E4 is 30 and G4 is 32.
    for (int step : { 28, 30, 32 })
    {
        const int y = juce::roundToInt (m.y (step));
        // A strip three pixels high and as wide as the notehead, so a head drawn a step too high
        // or low puts too little ink in it.
        const auto row = image.getClippedImage ({ (int) (m.chordX + box.getX()), y - 1, (int) box.getWidth() + 1, 3 });
        EXPECT_GT (countPixelsNear (row, ink, 60), 2) << "step " << step;
    }
    // Nothing between the noteheads' column and the right bar line but staff lines.
    const auto gap = image.getClippedImage ({ (int) (m.chordX + box.getRight() + 3), (int) m.y (29) - 2, 10, 4 });
    // Step 29 falls between the heads at 28 and 30, and the strip starts 3 px right of the head's
    // box to stay clear of its soft edge.
    EXPECT_EQ (countPixelsNear (gap, ink, 60), 0);
}
// A change of notes repaints only around the chord's ink before and after (heads, accidentals,
// ledger lines and their glow): every pixel outside that part is the same in both pictures, on
// every clef, with plain and coloured glowing notes at several glow amounts.
TEST_F (MusicWidgetTest, StaffRepaintsOnlyAroundTheChordBeforeAndAfter)
{
    // The empty lists make the sequence cover a chord appearing, being replaced and disappearing,
    // the last of which must still repaint the old ink.
    const std::vector<std::vector<int>> chords { { 60, 64, 67, 70 }, {}, { 61, 65, 68 }, { 36, 48, 84, 96 },
                                                 { 66, 69, 72, 75 }, { 58, 62, 63, 65, 69 }, { 60 }, {} };
    for (const float amount : { 0.4f, 1.0f, 1.6f })
        for (const bool accent : { false, true })
            for (int clef = 0; clef <= 3; ++clef)
            {
                themePalette().glowEnabled = true;
                themePalette().glowAmount = amount;
                MusicStaffWidget w;
                w.setBounds (0, 0, 420, 330);
                w.setClef (clef);
                w.setAccentNotes (accent);
                // The starting picture has no notes, so even the first chord is compared with what
                // was on screen before it.
                auto before = renderWidget (w);
                for (const auto& notes : chords)
                {
                    w.setMusicSnapshot (snapshotOf (notes));
                    // Read straight after the change it belongs to, since the next snapshot brings
                    // an area of its own.
                    const auto area = w.getLastChordRepaint();
                    const auto after = renderWidget (w);
                    EXPECT_EQ (changedPixelsOutside (before, after, area), 0) << "amount " << amount << (accent ? ", coloured" : "") << ", clef " << clef
                                           << ", " << notes.size() << " notes";
                    // Image assignment shares pixels rather than copying them, which is fine here
                    // because each render makes a new image.
                    before = after;
                }
            }
    themePalette().glowAmount = 1.0f;

    // A chord's column is a small part of the staff.
    MusicStaffWidget w;
    w.setBounds (0, 0, 420, 330);
    w.setAccentNotes (true);
    w.setMusicSnapshot (snapshotOf ({ 60, 64, 67, 70 }));
    const auto area = w.getLastChordRepaint();
    EXPECT_FALSE (area.isEmpty());
    // Without this bound, a widget that repainted all of itself would pass the comparison above.
    EXPECT_LT (area.getWidth() * area.getHeight(), 420 * 330 / 2);
}
} // namespace
