#pragma once

#include "theory/ChordTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace theory_test
{
/** "C E G Bb" -> ascending MIDI notes from C4: each name is the next note above the previous
    one with that pitch class ("D C E G" gives 62 72 76 79). */
inline std::vector<int> notesFromNames (const std::string& names)
{
    std::vector<int> notes;
    const juce::StringArray tokens = juce::StringArray::fromTokens (juce::String (names), " ", "");
    int previous = 59;
    for (const auto& token : tokens)
    {
        if (token.isEmpty())
            continue;
        int pc = juce::String ("C D EF G A B").indexOfChar (token[0]);
        EXPECT_GE (pc, 0) << "bad note name " << token;
        if (token.length() > 1 && token[1] == '#') ++pc;
        if (token.length() > 1 && token[1] == 'b') --pc;
        int note = previous + 1;
        while (pitchClassOf (note) != pitchClassOf (pc))
            ++note;
        notes.push_back (note);
        previous = note;
    }
    return notes;
}

inline IntervalSet setOf (const std::string& list)
{
    IntervalSet s;
    for (const auto& token : juce::StringArray::fromTokens (juce::String (list), " ", ""))
        if (token.isNotEmpty())
            s.add (token.getIntValue());
    return s;
}

inline std::string str (const juce::String& s)
{
    return s.toStdString();
}
} // namespace theory_test
