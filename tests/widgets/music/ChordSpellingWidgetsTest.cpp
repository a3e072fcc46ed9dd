/*
 * Checks that the keyboard labels, the note pills and the chromatic strip agree on how to spell
 * the notes of a chord. Each chord in a table is sent to the three widgets as one snapshot with a
 * key, and their texts are compared with the same expected names. A last case without a chord
 * checks that the spelling then falls back to the key.
 */
#include "MusicWidgetTestSupport.h"

#include "widgets/music/ChromaticStripWidget.h"
#include "widgets/music/KeyboardWidget.h"
#include "widgets/music/NotePillsWidget.h"

namespace
{
using namespace musictest;

// The spelling follows the note's place in the chord: 69 is A in a D major chord but Bbb as the
// diminished seventh above C.
struct NamedChord
{
    std::vector<int> notes;
    int keyIndex;
    std::vector<const char*> names; // one per note, in note order
};

// Every widget that names the notes of the sounding chord spells its tones from the chord.
const NamedChord namedChords[] = {
    { { 62, 66, 69 }, 0, { "D", "F#", "A" } },
    { { 64, 68, 71 }, 0, { "E", "G#", "B" } },
    { { 69, 73, 76, 79 }, 0, { "A", "C#", "E", "G" } },
    { { 60, 64, 67, 70 }, 0, { "C", "E", "G", "Bb" } },
    { { 61, 65, 68 }, 0, { "Db", "F", "Ab" } },
    { { 66, 69, 73 }, 2, { "F#", "A", "C#" } },
    { { 60, 63, 66, 69 }, 0, { "C", "Eb", "Gb", "Bbb" } },
};

TEST_F (MusicWidgetTest, PillsKeyboardLabelsAndStripNameChordTonesByTheChord)
{
    juce::MidiKeyboardState state;
    // Declared before the keyboard because both callbacks hold a reference to it and must not
    // outlive it.
    bool sustain = false;
    KeyboardWidget keyboard (state, [&sustain] { return sustain; }, [&sustain] (bool on) { sustain = on; });
    keyboard.setBounds (0, 0, 1000, 200);
    keyboard.setLabelPlacement (1);
    NotePillsWidget pills;
    pills.setBounds (0, 0, 400, 40);
    ChromaticStripWidget strip;
    strip.setBounds (0, 0, 300, 60);

    for (const auto& c : namedChords)
    {
        const auto snapshot = snapshotOf (c.notes);
        SCOPED_TRACE (juce::String (c.names[0]).toStdString() + " chord in key " + std::to_string (c.keyIndex));
        for (VizWidget* w : std::initializer_list<VizWidget*> { &keyboard, &pills, &strip })
        {
            w->setKeyIndex (c.keyIndex);
            w->setMusicSnapshot (snapshot);
        }

        juce::StringArray expected;
        for (auto* n : c.names)
            expected.add (n);
        EXPECT_EQ (pills.getPillTexts(), expected);
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            // The keyboard is indexed by note number but the strip by pitch class, so note 79 is
            // looked up there as 7.
            EXPECT_EQ (keyboard.keyboard.noteLabels[c.notes[i]], expected[(int) i]);
            EXPECT_EQ (strip.getStrip().cellName (pitchClassOf (c.notes[i])), expected[(int) i]);
        }
    }

    // Without a chord the key alone spells: F# in C major is Gb.
    strip.setKeyIndex (0);
    strip.setMusicSnapshot (snapshotOf ({ 66 }));
    EXPECT_EQ (strip.getStrip().cellName (6), "Gb");
}
} // namespace
