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

    void paint (juce::Graphics&) override;

private:
    std::set<int> notes;
    int octaveCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniKeyboard)
};
