#pragma once

// The value forms shared by the processor state document and the preferences file: integers as
// decimal text, booleans "1"/"0", reals in JUCE's double attribute form, colours as unsigned
// decimal ARGB, colour lists joined by ",". Readers return nothing for a missing attribute, so
// that the caller keeps its current value or applies its own default.

#include <juce_core/juce_core.h>

#include <optional>

namespace harmolux::persisted
{
void writeBool (juce::XmlElement& element, const juce::Identifier& name, bool value);
void writeInt (juce::XmlElement& element, const juce::Identifier& name, int value);
/** A float member is widened first, so 0.7f is written "0.699999988079071". */
void writeReal (juce::XmlElement& element, const juce::Identifier& name, double value);
void writeColour (juce::XmlElement& element, const juce::Identifier& name, juce::uint32 argb);

/** JUCE's integer reading (leading blanks, sign, digits up to the first other character; text
    without digits is 0), except that a number beyond the int range saturates instead of
    wrapping round, so that a huge value clamps to the top of its range. */
int parseIntSaturating (const juce::String& text);

/** True when the first non-blank character is 1, t, T, y or Y (JUCE's boolean attribute rule). */
std::optional<bool> readBool (const juce::XmlElement& element, const juce::Identifier& name);
/** Like readBool, but only "1", "0", "true" and "false" (any case) count; any other text is
    treated as absent, so the member keeps its default. */
std::optional<bool> readBoolStrict (const juce::XmlElement& element, const juce::Identifier& name);
std::optional<int> readInt (const juce::XmlElement& element, const juce::Identifier& name);
std::optional<int> readInt (const juce::XmlElement& element, const juce::Identifier& name, int lowest, int highest);
/** A non-finite value (nan, inf, or a number beyond the double range) is logged and treated as
    absent. */
std::optional<double> readReal (const juce::XmlElement& element, const juce::Identifier& name);
std::optional<double> readReal (const juce::XmlElement& element, const juce::Identifier& name, double lowest, double highest);
/** Read as a 64-bit decimal integer and truncated to 32 bits. */
std::optional<juce::uint32> readColour (const juce::XmlElement& element, const juce::Identifier& name);
std::optional<juce::String> readText (const juce::XmlElement& element, const juce::Identifier& name);

/** Colours joined by "," with nothing else. */
juce::String colourListText (const juce::Array<juce::uint32>& colours);
/** Split on ",", tokens trimmed, empty tokens skipped, the rest read as colours. */
juce::Array<juce::uint32> parseColourList (const juce::String& text);
} // namespace harmolux::persisted
