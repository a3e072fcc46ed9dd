/*
 * Feeds sets of MIDI notes in a given key to a MusicStaffWidget and checks the geometry that
 * engrave() returns: heads, accidentals, key signature and brace. Most tests set bounds, key and
 * snapshot first, since the engraving is computed from all three. One table pins down spelling and
 * columns for chosen chords, while a sweep through keys, roots and shapes uses collisions() to
 * look for overlapping ink. Some tests also render the widget and save a picture to look at. The
 * last test leaves engraving aside and loads a stored key from XML.
 */
#include "MusicWidgetTestSupport.h"
#include "support/TestSupport.h"
#include "theory/ChordIdentify.h"
#include "widgets/music/MusicStaffWidget.h"
#include "widgets/music/StaffGlyphs.h"

#include <gtest/gtest.h>

using namespace musictest;

namespace
{
// Expected values for one head. Letters count from C as 0 to B as 6, and accidentals count
// semitones, so the top of Cdim7 is { 6, -2 }: B double flat for note 69.
struct Head
{
    int letter, accidental, shown, column;
};

struct EngravingCase
{
    const char* name;
    std::vector<int> notes;
    int keyIndex;
    // The order is by pitch, not by letter: F#m in D lists letters 3, 5, 0, because its C# lies
    // above the A. The test pairs these with e.notes by index.
    std::vector<Head> heads; // ascending
    // Set for rows whose snapshot loses its chord before engraving.
    bool cluster = false;
};

// A head's letter and accidental, what the staff shows (-2 nothing: the signature covers it)
// and its notehead column.
const EngravingCase engravingCases[] = {
    { "D-in-C", { 62, 66, 69 }, 0, { { 1, 0, -2, 0 }, { 3, 1, 1, 0 }, { 5, 0, -2, 0 } } },
    { "E-in-C", { 64, 68, 71 }, 0, { { 2, 0, -2, 0 }, { 4, 1, 1, 0 }, { 6, 0, -2, 0 } } },
    { "A7-in-C", { 69, 73, 76, 79 }, 0, { { 5, 0, -2, 0 }, { 0, 1, 1, 0 }, { 2, 0, -2, 0 }, { 4, 0, -2, 0 } } },
    { "C7-in-C", { 60, 64, 67, 70 }, 0, { { 0, 0, -2, 0 }, { 2, 0, -2, 0 }, { 4, 0, -2, 0 }, { 6, -1, -1, 0 } } },
    { "Db-in-C", { 61, 65, 68 }, 0, { { 1, -1, -1, 0 }, { 3, 0, -2, 0 }, { 5, -1, -1, 0 } } },
    { "F#m-in-D", { 66, 69, 73 }, 2, { { 3, 1, -2, 0 }, { 5, 0, -2, 0 }, { 0, 1, -2, 0 } } },
    { "Cdim7-in-C", { 60, 63, 66, 69 }, 0, { { 0, 0, -2, 0 }, { 2, -1, -1, 0 }, { 4, -1, -1, 0 }, { 6, -2, shownDoubleFlat, 0 } } },
    // Clusters: every head a step from another stands in a column of its own.
    { "F-F#-G-in-G", { 65, 66, 67 }, 7, { { 3, 0, 0, 0 }, { 3, 1, 1, 1 }, { 4, 0, -2, 2 } }, true },
    { "E-F-F#-in-G", { 64, 65, 66 }, 7, { { 2, 0, -2, 0 }, { 3, 0, 0, 1 }, { 3, 1, 1, 2 } }, true },
};

class StaffEngravingTable : public MusicWidgetTest, public ::testing::WithParamInterface<EngravingCase> {};

TEST_P (StaffEngravingTable, HeadsAreSpelledByTheChordAndPlacedApart)
{
    const auto& c = GetParam();
    MusicStaffWidget w;
    w.setBounds (0, 0, 400, 300);
    w.setKeyIndex (c.keyIndex);
    auto snapshot = snapshotOf (c.notes);
    if (c.cluster)
        snapshot.chord = {}; // spelled by the key alone, as a cluster with no reading
    w.setMusicSnapshot (snapshot);
    harmolux::test::savePng (renderWidget (w), juce::String ("staff-") + c.name + ".png");

    const auto e = w.engrave();
    // Stops here on a mismatch, because the loop indexes e.notes by the expected count.
    ASSERT_EQ (e.notes.size(), c.heads.size());
    for (size_t i = 0; i < c.heads.size(); ++i)
    {
        const auto& n = e.notes[i].note;
        SCOPED_TRACE ("head " + std::to_string (i));
        // Seven steps make an octave, so the remainder is the letter: F4 is step 31, and 31 % 7 =
        // 3.
        EXPECT_EQ (n.step % 7, c.heads[i].letter);
        // The accidental belongs to the spelling and the shown one to the drawing. F# in D major
        // has 1 for the first and -2 for the second.
        EXPECT_EQ (n.accidental, c.heads[i].accidental);
        EXPECT_EQ (n.shownAccidental, c.heads[i].shown);
        EXPECT_EQ (e.notes[i].headColumn, c.heads[i].column);
    }
}

// Test names may hold only letters, digits and underscores, so "F#m-in-D" becomes "Fsm_in_D".
INSTANTIATE_TEST_SUITE_P (Chords, StaffEngravingTable, ::testing::ValuesIn (engravingCases),
                          [] (const auto& caseInfo) { return juce::String (caseInfo.param.name).replace ("-", "_").replace ("#", "s").toStdString(); });

// Two ink boxes overlap when they still do after a tenth of a staff space is taken off each side
// (a third's heads touch by design).
bool overlaps (juce::Rectangle<float> a, juce::Rectangle<float> b, float u)
{
    // A staff space is 2u, so a tenth of it is 0.2u. Both boxes shrink, so they must run into each
    // other by more than 0.4u to count.
    return a.reduced (0.2f * u).intersects (b.reduced (0.2f * u));
}

std::vector<juce::String> collisions (const StaffEngraving& e)
{
    // One message per overlapping pair, so an empty list means that nothing collides.
    std::vector<juce::String> found;
    const float u = e.metrics.u;
    // Heads and accidentals share this list, so the numbers in the messages count signs, not
    // notes.
    std::vector<juce::Rectangle<float>> inks;
    for (const auto& n : e.notes)
    {
        inks.push_back (n.headBox);
        // Column -1 marks a note without a drawn accidental, whose box must stay out of the
        // comparison.
        if (n.accidentalColumn >= 0)
            inks.push_back (n.accidentalBox);
    }
    for (size_t i = 0; i < inks.size(); ++i)
    {
        for (size_t j = i + 1; j < inks.size(); ++j)
            if (overlaps (inks[i], inks[j], u))
                found.push_back ("signs " + juce::String ((int) i) + " and " + juce::String ((int) j));
        for (const auto& sign : e.signature)
            if (overlaps (inks[i], sign.box, u))
                found.push_back ("sign " + juce::String ((int) i) + " and the key signature");
    }
    // Signature signs get no slack: a unit of 0 leaves the boxes whole, so touching edges pass and
    // any real overlap is reported.
    for (size_t i = 0; i < e.signature.size(); ++i)
        for (size_t j = i + 1; j < e.signature.size(); ++j)
            if (overlaps (e.signature[i].box, e.signature[j].box, 0.0f))
                found.push_back ("key signature signs " + juce::String ((int) i) + " and " + juce::String ((int) j));
    return found;
}

TEST_F (MusicWidgetTest, NoSignsCollideForAnyTriadOrSeventhInAnyKey)
{
    // Semitones above the lowest note, added to a root from 55 to 66. The highest note reached is
    // 66 + 19 = 85.
    const std::vector<std::vector<int>> shapes = {
        { 0, 4, 7 }, { 0, 3, 7 }, { 0, 3, 6 }, { 0, 4, 8 },                          // triads
        { 0, 4, 7, 10 }, { 0, 4, 7, 11 }, { 0, 3, 7, 10 }, { 0, 3, 6, 10 }, { 0, 3, 6, 9 }, { 0, 3, 7, 11 },
        { 0, 4, 8, 10 }, { 0, 4, 8, 11 },                                            // sevenths
        { 0, 7, 16 }, { 0, 10, 16, 19 },                                             // open voicings
    };
    int checked = 0;
    for (int width : { 220, 600 })
        for (int keyIndex = 0; keyIndex < numKeys; ++keyIndex)
            for (int root = 0; root < 12; ++root)
                for (const auto& shape : shapes)
                {
                    std::vector<int> notes;
                    for (int interval : shape)
                        notes.push_back (55 + root + interval);
                    MusicStaffWidget w;
                    w.setBounds (0, 0, width, 300);
                    w.setKeyIndex (keyIndex);
                    w.setMusicSnapshot (snapshotOf (notes));
                    const auto e = w.engrave();
                    // A dropped or merged note would hide a collision, so the count is checked
                    // before the boxes.
                    ASSERT_EQ (e.notes.size(), notes.size());
                    for (const auto& problem : collisions (e))
                        ADD_FAILURE() << problem << " at " << width << " px, key " << keyName (keyIndex, 0)
                                      << ", notes " << juce::String (notes[0]) << " + shape " << shape.size();
                    ++checked;
                }
    // 8064 cases. The literal counts make the test fail if the key table or the shape list changes
    // size, rather than quietly checking less.
    EXPECT_EQ (checked, 2 * 24 * 12 * 14);
}

TEST_F (MusicWidgetTest, NarrowFSharpMajorStaffKeepsTheChordClearOfTheSignature)
{
    MusicStaffWidget w;
    w.setBounds (0, 0, 220, 300);
    w.setKeyIndex (6);
    w.setMusicSnapshot (snapshotOf ({ 60, 64, 67 }));
    harmolux::test::savePng (renderWidget (w), "staff-narrow-F#-major.png");

    const auto e = w.engrave();
    // Also guards the use of signature[0] below.
    ASSERT_EQ (e.signature.size(), 12u); // six sharps on each staff
    // The right edge of the widest-reaching sign on either staff, which each natural has to clear.
    float signatureRight = 0.0f;
    for (const auto& sign : e.signature)
        signatureRight = std::max (signatureRight, sign.box.getRight());
    for (const auto& n : e.notes)
    {
        EXPECT_EQ (n.note.shownAccidental, 0); // C, E and G all need naturals here
        EXPECT_GT (n.accidentalBox.getX(), signatureRight);
    }
    // Signs of the signature stand apart by at least their own width.
    EXPECT_GE (e.metrics.keySignatureGap, e.signature[0].box.getWidth());
    EXPECT_EQ (collisions (e), std::vector<juce::String>());
}

TEST_F (MusicWidgetTest, GrandStaffHasABraceAndRoomBetweenItsStaves)
{
    MusicStaffWidget w;
    w.setBounds (0, 0, 500, 360);
    w.setMusicSnapshot (snapshotOf ({ 48, 55, 60, 64, 67 }));
    const auto image = renderWidget (w);
    harmolux::test::savePng (image, "staff-grand.png");

    const auto e = w.engrave();
    const auto& m = e.metrics;
    const float space = 2.0f * m.u;
    // y grows downwards, so the lower step has the larger y. Four steps on one staff would span
    // 4u; across the gap they must span at least 8u.
    EXPECT_GE (m.y (26) - m.y (30), 4.0f * space - 0.01f); // bass top line to treble bottom line
    // One scale on either side of the gap: a step is still u on each staff.
    EXPECT_NEAR (m.y (30) - m.y (31), m.u, 1e-4f);
    EXPECT_NEAR (m.y (18) - m.y (19), m.u, 1e-4f);

    ASSERT_FALSE (e.braceArea.isEmpty());
    EXPECT_LT (e.braceArea.getRight(), m.xL);
    EXPECT_GE (e.braceArea.getX(), 0.0f);
    // The brace is drawn: ink in its upper, middle and lower thirds.
    const auto ink = juce::Colour (themePalette().text);
    for (int third = 0; third < 3; ++third)
    {
        // Takes the top third and moves it down by whole thirds, then rounds outwards to pixels so
        // that thin strokes at the edges are included.
        const auto area = e.braceArea.withHeight (e.braceArea.getHeight() / 3.0f)
                              .translated (0.0f, (float) third * e.braceArea.getHeight() / 3.0f)
                              .getSmallestIntegerContainer();
        EXPECT_GT (countPixelsNear (image.getClippedImage (area), ink, 80), 0) << "third " << third;
    }
}
} // namespace

namespace
{
TEST_F (MusicWidgetTest, AStoredKeyIsKeptInsideTheKeyTable)
{
    // The table's last index is 23, so 99 is pulled down to it, while a negative or absent key
    // reads as -1.
    const std::pair<const char*, int> cases[] = { { "99", 23 }, { "23", 23 }, { "5", 5 }, { "-4", -1 }, { nullptr, -1 } };
    for (const auto& [stored, expected] : cases)
    {
        MusicStaffWidget w;
        juce::XmlElement element ("Widget");
        // A null entry leaves the attribute out altogether, which is the case of settings without
        // a key.
        if (stored != nullptr)
            element.setAttribute ("keyIndex", stored);
        w.loadSettings (element);
        EXPECT_EQ (w.getStoredKey(), expected) << (stored != nullptr ? stored : "absent");
    }
}
} // namespace
