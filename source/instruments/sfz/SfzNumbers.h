#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Numbers as SFZ text writes them. Every reader refuses what is not a finite number, so a value
    such as "nan" or "1e999" never reaches the engine; callers clamp to the opcode's range. */
namespace sfz
{
/** A finite decimal number at the start of the text ("0.5", "-3", "1e2"); trailing text such as
    units is ignored. None for anything else. */
std::optional<double> parseNumber (const juce::String& text);

/** A MIDI note: a number, or a note name with an optional sharp or flat and an octave, where C4 is
    60 ("c4", "C#4", "db4", "a0", "c-1"). None for anything else, including notes outside 0..127. */
std::optional<int> parseNote (const juce::String& text);

/** parseNumber clamped to [lo, hi]; none when the text is not a finite number. */
std::optional<double> parseClamped (const juce::String& text, double lo, double hi);
} // namespace sfz
