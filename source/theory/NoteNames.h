#pragma once

// Names of notes and keys in the three naming schemes, and the process-wide scheme setting.
// Schemes: 0 English letters, 1 French solfège, 2 English solfège; negative schemes name like
// 0 and schemes above 2 like 2.

#include <juce_core/juce_core.h>

namespace NoteNamingScheme
{
enum : int
{
    english = 0,
    frenchSolfege = 1,
    englishSolfege = 2
};
} // namespace NoteNamingScheme

/** Sharp name of a pitch class ("C#", "Do#"), "?" outside 0..11. */
juce::String sharpNoteName (int pitchClass, int scheme);

/** Flat name of a pitch class ("Db", "Réb"), "?" outside 0..11. */
juce::String flatNoteName (int pitchClass, int scheme);

/** Name of a letter 0..6 (C..B) with an accidental -1..1 ("Cb", "Si#"); "?" when out of range. */
juce::String letterNoteName (int letter, int accidental, int scheme);

/** An English note or key name ("F#m", "Bb") rewritten in the scheme; anything that does not
    start with A..G is returned unchanged. */
juce::String localizeNoteName (const juce::String& englishName, int scheme);

/** Short key name in the scheme ("F#m", "Fa#m"); the index is clamped into the key table. */
juce::String keyName (int keyIndex, int scheme);

/** Long key name ("A minor", "Fa# major"); the index is clamped into the key table. */
juce::String keyDisplayName (int keyIndex, int scheme);

/** A MIDI note spelled in the key with its octave number ("C#4" with offset 4); empty for a
    negative note. */
juce::String noteNameInKey (int note, int octaveOffset, int scheme, int keyIndex);

/** A pitch class spelled in the key, "?" outside 0..11. */
juce::String pitchClassNameInKey (int pitchClass, int scheme, int keyIndex);

/** The longest of the twelve pitch-class names in the key (the later one among equals). */
juce::String widestPitchClassName (int scheme, int keyIndex);

/** The process-wide scheme that widgets set to -1 follow; initially 0. */
int noteNamingScheme() noexcept;

/** Sets the process-wide scheme, clamped into 0..2. */
void setNoteNamingScheme (int scheme) noexcept;
