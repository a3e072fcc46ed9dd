/*
 * Feeds hand-made note snapshots, keys and label settings to three widgets and reads the outcome
 * back from the component inside each: pill texts, badge text, strip root and pitch classes.
 * Nothing is painted; the checks are on state and geometry. Within a test the order of steps
 * matters, because key, label mode and snapshot stay set until a later call changes them. The
 * naming scheme and theme palette live outside the widgets, so a change there is followed by a
 * refresh or a new call before the result is read.
 */
#include "MusicWidgetTestSupport.h"

#include "widgets/music/ChromaticStripWidget.h"
#include "widgets/music/KeyBadgeWidget.h"
#include "widgets/music/NotePillsWidget.h"

namespace
{
using namespace musictest;

// Takes ASCII only: juce::String does not read a plain const char* as UTF-8, so accented names go
// through fromUTF8 instead.
juce::StringArray list (std::initializer_list<const char*> items)
{
    juce::StringArray a;
    for (auto* t : items)
        a.add (t);
    return a;
}

TEST_F (MusicWidgetTest, PillsShowNamesAndDegreesLowestFirst)
{
    NotePillsWidget w;
    w.setBounds (0, 0, 300, 40);
    w.setMusicSnapshot (snapshotOf ({ 64, 67, 72 })); // C major with E lowest
    EXPECT_EQ (w.getPillTexts(), list ({ "E", "G", "C" }));
    // No new snapshot is sent: the mode change relabels the current pills. Degrees count from the
    // root C, not the lowest note, so E, 4 semitones up, reads III.
    w.setLabelMode (1);
    EXPECT_EQ (w.getPillTexts(), list ({ "III", "V", "I" }));
    w.setLabelMode (2);
    EXPECT_EQ (w.getPillTexts(), list ({ "3", "5", "1" }));

    // A single note in F major: degrees from the key's tonic.
    w.setKeyIndex (5);
    // 69 % 12 is 9, and 9 - 5 is 4 semitones above F, a major third. Label mode 2 still holds from
    // above.
    w.setMusicSnapshot (snapshotOf ({ 69 }));
    EXPECT_EQ (w.getPillTexts(), list ({ "3" }));

    // Two notes of one pitch class give one pill; silence gives none.
    w.setLabelMode (0);
    w.setMusicSnapshot (snapshotOf ({ 60, 72 }));
    EXPECT_EQ (w.getPillTexts(), list ({ "C" }));
    w.setMusicSnapshot (snapshotOf ({}));
    EXPECT_EQ (w.getRow().getNumPills(), 0);
}

TEST_F (MusicWidgetTest, PillsKeepTheirComponentsForTheSameNotes)
{
    NotePillsWidget w;
    w.setBounds (0, 0, 300, 40);
    w.setMusicSnapshot (snapshotOf ({ 60, 64, 67 }));
    // Kept to show that an equal snapshot reuses the pill instead of building a new one.
    auto* first = w.getRow().getPill (0);
    w.setMusicSnapshot (snapshotOf ({ 60, 64, 67 }));
    EXPECT_EQ (w.getRow().getPill (0), first);
    EXPECT_TRUE (first->isLit());
    EXPECT_FLOAT_EQ (w.getRow().getPill (2)->getPosition(), 1.0f);
}

TEST_F (MusicWidgetTest, RomanDegreesWidenThePillsAtOnce)
{
    NotePillsWidget w;
    w.setBounds (0, 0, 400, 40);
    w.setMusicSnapshot (snapshotOf ({ 60 }));
    const int narrow = w.getRow().getPill (0)->getWidth();
    w.setLabelMode (1); // "I", but sized for "bXIII"
    // "I" is thinner than the "C" it replaces, so the growth has to come from the sizing text.
    EXPECT_GT (w.getRow().getPill (0)->getWidth(), narrow);
}

TEST_F (MusicWidgetTest, PillSettingsLoadClampedAndSave)
{
    NotePillsWidget w;
    juce::XmlElement e ("Widget");
    e.setAttribute ("notePillsAlign", -3);
    e.setAttribute ("notePillsLabel", 9);
    w.loadSettings (e);
    EXPECT_EQ (w.getAlignment(), 0);
    EXPECT_EQ (w.getRow().getAlignment(), 0);
    EXPECT_EQ (w.getLabelMode(), 2);
    e.setAttribute ("notePillsAlign", 7);
    w.loadSettings (e);
    EXPECT_EQ (w.getAlignment(), 2);
    // An element without the attributes leaves the current values alone instead of resetting them.
    w.loadSettings (juce::XmlElement ("Widget"));
    EXPECT_EQ (w.getAlignment(), 2);
    EXPECT_EQ (w.getLabelMode(), 2);

    juce::XmlElement saved ("Widget");
    w.saveSettings (saved);
    EXPECT_EQ (saved.getStringAttribute ("notePillsAlign"), "2");
    EXPECT_EQ (saved.getStringAttribute ("notePillsLabel"), "2");

    int changes = 0;
    auto panel = w.createSettingsPanel ([&changes] { ++changes; });
    std::vector<juce::ComboBox*> combos;
    for (auto* child : panel->getChildren())
        if (auto* c = dynamic_cast<juce::ComboBox*> (child))
            combos.push_back (c);
    ASSERT_EQ (combos.size(), 2u);
    EXPECT_EQ (combos[0]->getItemText (1), "Degrees (I bIII V)");
    // Item ids start at 1, as JUCE keeps 0 for no selection, so id 2 is alignment 1. The
    // synchronous notification applies it before the next line reads it.
    combos[1]->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (w.getAlignment(), 1);
    EXPECT_EQ (changes, 1);
}

TEST_F (MusicWidgetTest, BadgeNamesTheRootOrTheLowestNote)
{
    KeyBadgeWidget w;
    EXPECT_EQ (w.getBadge().getKeyText(), "C");
    EXPECT_TRUE (w.getBadge().hasLargePadding());
    bool self = true, children = true;
    w.getBadge().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self) << "presses go to the widget";

    w.setMusicSnapshot (snapshotOf ({}));
    EXPECT_EQ (w.getBadge().getKeyText(), "--");
    w.setMusicSnapshot (snapshotOf ({ 64 }));
    EXPECT_EQ (w.getBadge().getKeyText(), "E");

    w.setKeyIndex (3); // Eb major, a C minor triad
    w.setMusicSnapshot (snapshotOf ({ 60, 63, 67 }));
    EXPECT_EQ (w.getBadge().getKeyText(), "C");
    w.setKeyIndex (8); // Ab major, a Db chord
    w.setMusicSnapshot (snapshotOf ({ 61, 65, 68 }));
    EXPECT_EQ (w.getBadge().getKeyText(), "Db");

    w.setNoteNames (-1);
    setNoteNamingScheme (1);
    w.refreshSpelling();
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xa9 escape.
    EXPECT_EQ (w.getBadge().getKeyText(), juce::String::fromUTF8 ("R\xc3\xa9" "b"));
}

TEST_F (MusicWidgetTest, StripFollowsSnapshotSpellingAndFont)
{
    ChromaticStripWidget w;
    w.setBounds (0, 0, 300, 60);
    EXPECT_EQ (w.getStrip().getBounds(), juce::Rectangle<int> (4, 4, 292, 52));
    w.setSize (6, 5);
    // The 4 px inset on each side would give -2 by -3 here; the size stops at zero.
    EXPECT_EQ (w.getStrip().getBounds(), juce::Rectangle<int> (4, 4, 0, 0));

    w.setMusicSnapshot (snapshotOf ({ 64, 67, 72 }));
    EXPECT_EQ (w.getStrip().getRoot(), 0);
    // Pitch classes keep the order of the notes, lowest first, and are not sorted by number.
    EXPECT_EQ (w.getStrip().getPitchClasses(), (std::vector<int> { 4, 7, 0 }));
    w.setMusicSnapshot (snapshotOf ({}));
    EXPECT_EQ (w.getStrip().getRoot(), -1);
    EXPECT_TRUE (w.getStrip().getPitchClasses().empty());

    w.setKeyIndex (7);
    EXPECT_EQ (w.getStrip().getKeyIndex(), 7);
    w.setNoteNames (5); // clamped to 2
    EXPECT_EQ (w.getStrip().getNamingScheme(), 2);
    w.setNoteNames (-1);
    setNoteNamingScheme (1);
    w.refreshSpelling();
    EXPECT_EQ (w.getStrip().getNamingScheme(), 1);
}

TEST_F (MusicWidgetTest, StripBurstsFromTheTopOfEachStruckCell)
{
    ChromaticStripWidget w;
    w.setBounds (0, 0, 337, 108); // strip 329 x 100: cells of 24.67 px
    std::vector<ParticleEmitter> out;
    // 72 falls in the same cell as 60, so three struck notes give two bursts.
    w.collectNoteBursts (snapshotOf ({ 60, 64 }), { 60, 64, 72 }, -1, out);
    ASSERT_EQ (out.size(), 2u);
    const float cell = (329.0f - 33.0f) / 12.0f;
    EXPECT_NEAR (out[0].x, 4.0f + cell / 2.0f, 1e-3f);
    EXPECT_NEAR (out[0].y, 4.0f + 14.0f, 1e-3f); // glow margin round(0.14 h)
    // Cells step by their width plus the 3 px gap: 4 + 12.33 + 4 * 27.67 = 127.
    EXPECT_NEAR (out[1].x, 4.0f + cell / 2.0f + (cell + 3.0f) * 4.0f, 1e-3f);
    EXPECT_NEAR (out[1].size, 0.6f * cell, 1e-3f);
    EXPECT_NEAR (out[1].jitterX, 0.7f * cell, 1e-3f);
    EXPECT_EQ (out[1].count, 8);
    EXPECT_FLOAT_EQ (out[1].spread, 0.5f);
    EXPECT_FLOAT_EQ (out[1].sizeFactor, 0.8f);
    EXPECT_EQ (out[0].colour, juce::Colour (appAccentColour()).withAlpha ((juce::uint8) 255).getARGB());

    themePalette().glowEnabled = false;
    out.clear();
    w.collectNoteBursts (snapshotOf ({ 60 }), { 60 }, -1, out);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_NEAR (out[0].y, 4.0f, 1e-3f);
}

TEST_F (MusicWidgetTest, NarrowOrLowStripsEmitNothing)
{
    // The eleven 3 px gaps use up all 33 px, leaving cells of no width; at 34 px even the last
    // cell still emits.
    EXPECT_FALSE (ChromaticStripWidget::cellBurst (0, 33.0f, 100.0f, true, 0xFFFFFFFF).has_value());
    EXPECT_FALSE (ChromaticStripWidget::cellBurst (0, 200.0f, 16.0f, true, 0xFFFFFFFF).has_value()); // 16 - 12 - 4
    EXPECT_TRUE (ChromaticStripWidget::cellBurst (0, 200.0f, 16.0f, false, 0xFFFFFFFF).has_value());
    EXPECT_TRUE (ChromaticStripWidget::cellBurst (11, 34.0f, 100.0f, true, 0xFFFFFFFF).has_value());
}
} // namespace
