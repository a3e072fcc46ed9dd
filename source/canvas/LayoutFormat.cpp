/*
 * Converts attribute texts to numbers, flags and colours and back, giving a usable value for
 * whatever text it meets. Integers and colours share one saturating 64-bit parser, and floats go
 * through the double reader. The fallback covers an absent attribute, and for doubles and floats
 * an unusable number too; a present integer, flag or colour that makes no sense reads as 0 or
 * false instead.
 */
#include "canvas/LayoutFormat.h"

#include "engine/SafeXml.h"

#include <cmath>
#include <limits>

namespace layout
{
int64_t parseLeadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    constexpr auto limit = std::numeric_limits<int64_t>::max();
    uint64_t value = 0;
    bool saturated = false;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        const auto digit = (uint64_t) (*p - '0');
        // Tested before multiplying, so value never passes the limit. After 922337203685477580 a
        // digit 7 still fits and gives exactly the maximum, while an 8 saturates. The flag then
        // stays set, and later digits cannot change the result.
        if (value > ((uint64_t) limit - digit) / 10u)
            saturated = true;
        else
            value = value * 10u + digit;
        ++p;
    }

    if (saturated)
        return negative ? std::numeric_limits<int64_t>::min() : limit;
    return negative ? -(int64_t) value : (int64_t) value;
}

int readInt (const juce::XmlElement& e, const juce::String& name, int fallback)
{
    if (! e.hasAttribute (name))
        return fallback;
    // Text after the digits is ignored: "12.7" gives 12. An attribute that is present but empty
    // gives 0, not the fallback.
    const auto v = parseLeadingInteger (e.getStringAttribute (name));
    return (int) juce::jlimit ((int64_t) std::numeric_limits<int>::min(), (int64_t) std::numeric_limits<int>::max(), v);
}

double readDouble (const juce::XmlElement& e, const juce::String& name, double fallback)
{
    if (! e.hasAttribute (name))
        return fallback;
    const double v = harmolux::readDoubleText (e.getStringAttribute (name));
    return std::isfinite (v) ? v : fallback;
}

float readFloat (const juce::XmlElement& e, const juce::String& name, float fallback)
{
    const double v = readDouble (e, name, (double) fallback);
    // Checked before the cast, because a finite double such as 1e39 has no finite float.
    if (std::abs (v) > (double) std::numeric_limits<float>::max())
        return fallback;
    return (float) v;
}

bool readBool (const juce::XmlElement& e, const juce::String& name, bool fallback)
{
    if (! e.hasAttribute (name))
        return fallback;
    // Indexing an empty string gives the null character, so a blank attribute reads as false.
    const auto first = e.getStringAttribute (name).trimStart()[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

juce::uint32 readColour (const juce::XmlElement& e, const juce::String& name, juce::uint32 fallback)
{
    if (! e.hasAttribute (name))
        return fallback;
    // Opaque colours exceed the int range: 0xFFFF5B5B is stored as 4294925147, hence the 64-bit
    // parse. The mask also accepts a signed spelling, so -1 reads as 0xFFFFFFFF.
    return (juce::uint32) ((uint64_t) parseLeadingInteger (e.getStringAttribute (name)) & 0xFFFFFFFFu);
}

void writeDouble (juce::XmlElement& e, const juce::String& name, double value)
{
    e.setAttribute (name, value);
}

void writeBool (juce::XmlElement& e, const juce::String& name, bool value)
{
    e.setAttribute (name, value ? "1" : "0");
}

void writeColour (juce::XmlElement& e, const juce::String& name, juce::uint32 argb)
{
    // Widened to an unsigned 64-bit value so that a colour with its top bit set is not written as
    // a negative number.
    e.setAttribute (name, juce::String ((juce::uint64) argb));
}

juce::String layoutText (const juce::XmlElement& document)
{
    return document.toString();
}
} // namespace layout
