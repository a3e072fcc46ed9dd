/*
 * Turns pitch classes into the short texts that pills and a badge show. The label mode selects
 * names or degrees, and names are spelled against the key, with the chord's own spelling taken
 * into account for pills. Sizing takes no chord, so a pill's width need not follow the harmony.
 */
#include "widgets/music/PitchClassLabels.h"

#include "theory/ChordToneSpelling.h"
#include "theory/KeySpelling.h"
#include "theory/NoteNames.h"

juce::StringArray notePillLabelNames()
{
    // Listed in the order of the NotePillLabel values 0, 1 and 2.
    return { "Note names", "Degrees (I bIII V)", "Degrees (1 b3 5)" };
}

juce::String notePillSizingText (int labelMode, int scheme, int keyIndex)
{
    if (labelMode == NotePillLabel::romanDegrees)
        return "bXIII";
    if (labelMode == NotePillLabel::numericDegrees)
        return "#11";
    return widestPitchClassName (scheme, keyIndex);
}

juce::StringArray notePillTexts (const std::vector<int>& pitchClasses, const PillChord& chord, int labelMode,
                                 int scheme, int keyIndex)
{
    const int reference = chord.root >= 0 ? chord.root : keyAt (keyIndex).tonic;
    const bool degrees = labelMode == NotePillLabel::romanDegrees || labelMode == NotePillLabel::numericDegrees;
    const int degreeMode = labelMode == NotePillLabel::numericDegrees ? 1 : 0;

    ChordSpelling spelling;
    spelling.root = chord.root;
    spelling.quality = chord.quality;
    spelling.intervals = chord.intervals;
    spelling.overrides = chord.spellings;

    juce::StringArray texts;
    for (int pc : pitchClasses)
    {
        juce::String text;
        if (degrees)
            text = degreeLabel (pc, reference, chord.quality, chord.intervals, degreeMode, &chord.spellings);
        // Name mode arrives here too, since its text was never filled.
        if (text.isEmpty())
            text = pitchClassNameInChord (pc, spelling, scheme, keyIndex);
        texts.add (text);
    }
    return texts;
}

juce::String keyBadgeText (int pitchClass, int scheme, int keyIndex)
{
    if (pitchClass < 0)
        return "--";
    if (pitchClass > 11)
        return "?";
    // The speller takes a whole note, so 60 lifts class 10 to note 70; the octave is then dropped.
    const auto spelled = spellNote (pitchClass + 60, keyAt (keyIndex));
    return letterNoteName (spelled.letter, spelled.accidental, scheme);
}
