#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <vector>

/** A small keyboard of one to six octaves that marks a set of notes in the accent, for chord
    shapes in rows and cards. Notes are semitones above the keyboard's first C. Key colours
    other than the accent are the same in both themes. Message thread only. */
class MiniKeyboard : public juce::Component
{
public:
    MiniKeyboard() = default;

    /** Marks the non-negative values; repaints only when the set changes. */
    void setNotes (const std::vector<int>& newNotes);
    /** Unmarks every key (repaints only when something was marked). */
    void clearNotes();
    const std::set<int>& getNotes() const noexcept { return notes; }

    /** 1 or more fixes the number of octaves; 0 (the default) chooses it from the notes. */
    void setOctaveCount (int count);
    /** The octaves shown: the fixed count, else 1 without notes and otherwise enough for the
        highest note, at most 6. */
    int getOctaveCount() const;

    /** 0 or more ends the keyboard at that key (at the white key above it when it is black)
        instead of at the end of its last octave, so a spread chord's top octave shows only the
        keys it reaches; -1 (the default) shows whole octaves. */
    void setLastKey (int key);
    /** The white keys shown: seven an octave, fewer in a last octave cut at the last key. */
    int getWhiteKeyCount() const;

    void paint (juce::Graphics&) override;

private:
    std::set<int> notes;
    int octaveCount = 0;
    int lastKey = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniKeyboard)
};
