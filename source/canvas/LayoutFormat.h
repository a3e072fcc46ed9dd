#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/*  Reading and writing the values of layout documents. Documents are read leniently: a missing
    attribute gives the caller's fallback, integers are the leading decimal integer of the text,
    and a number that is not finite is never handed on. Attribute names match exactly. */
namespace layout
{
/** The leading decimal integer of the text (leading blanks and a sign allowed), saturated to the
    64-bit range; 0 when the text has no digits. */
int64_t parseLeadingInteger (const juce::String& text);

/** The attribute's leading integer saturated into the int range, or the fallback when absent. */
int readInt (const juce::XmlElement& e, const juce::String& name, int fallback);

/** The attribute as a number, or the fallback when absent or not finite ("inf", "nan", 1e999). */
double readDouble (const juce::XmlElement& e, const juce::String& name, double fallback);

/** readDouble narrowed to float; values outside the float range count as not finite. */
float readFloat (const juce::XmlElement& e, const juce::String& name, float fallback);

/** True when the first non-blank character is 1, t, T, y or Y; the fallback when absent. */
bool readBool (const juce::XmlElement& e, const juce::String& name, bool fallback);

/** A colour written as an unsigned decimal: the low 32 bits of its 64-bit reading. */
juce::uint32 readColour (const juce::XmlElement& e, const juce::String& name, juce::uint32 fallback);

/** Doubles in JUCE's attribute format ("12.0", "0.699999988079071"). */
void writeDouble (juce::XmlElement& e, const juce::String& name, double value);
void writeBool (juce::XmlElement& e, const juce::String& name, bool value);
void writeColour (juce::XmlElement& e, const juce::String& name, juce::uint32 argb);

/** The document as the layout files and the undo history keep it: the default XML header, lines
    wrapped at 60, "\r\n" line ends. */
juce::String layoutText (const juce::XmlElement& document);
} // namespace layout
