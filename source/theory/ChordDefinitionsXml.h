#pragma once

// The "ChordDefinitions" section of the preferences document: one "Def" element per definition.

#include "theory/ChordDefinition.h"

#include <memory>
#include <vector>

/** The definitions held by a "ChordDefinitions" element, in document order. Never fails:
    missing attributes take their defaults, definitions saved for one session come back switched
    off, and shapes of a single pitch class are skipped. A mask is cut to its twelve pitch-class
    bits; a root outside 0..11 is folded into it; an unknown quality reads as major and spellings
    that fit no tone are dropped. Each such repair adds a line to
    `problems` when given, for the caller to log. */
std::vector<ChordDefinition> readChordDefinitions (const juce::XmlElement& chordDefinitionsElement,
                                                   juce::StringArray* problems = nullptr);

/** A new "ChordDefinitions" element holding every definition of the list (session ones too). */
std::unique_ptr<juce::XmlElement> writeChordDefinitions (const std::vector<ChordDefinition>& definitions);

/** For the preferences reader: when the root has a "ChordDefinitions" child, replaces the list
    with what it holds and returns true; otherwise leaves the list alone and returns false. */
bool readChordDefinitionsFrom (const juce::XmlElement& preferencesRoot, std::vector<ChordDefinition>& definitions,
                               juce::StringArray* problems = nullptr);

/** For the preferences writer: appends a "ChordDefinitions" child to the root when the list is
    not empty (an empty list writes nothing). */
void addChordDefinitionsTo (juce::XmlElement& preferencesRoot, const std::vector<ChordDefinition>& definitions);
