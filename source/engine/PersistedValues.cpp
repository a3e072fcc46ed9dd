/*
 * Converts settings to XML attribute text and back. The readers that take a range call the plain
 * ones first and clamp afterwards, so an out-of-range number moves to the nearest limit while a
 * missing one stays missing. Integers go through a saturating parser and reals through a finite
 * check before that clamp. The functions keep no state of their own: a writer and its reader agree
 * only through the attribute name and the text form.
 */
#include "engine/PersistedValues.h"

#include "engine/SafeXml.h"

#include "engine/Log.h"

#include <cmath>
#include <limits>

namespace harmolux::persisted
{
void writeBool (juce::XmlElement& element, const juce::Identifier& name, bool value)
{
    element.setAttribute (name, value ? "1" : "0");
}

void writeInt (juce::XmlElement& element, const juce::Identifier& name, int value)
{
    element.setAttribute (name, value);
}

void writeReal (juce::XmlElement& element, const juce::Identifier& name, double value)
{
    element.setAttribute (name, value);
}

void writeColour (juce::XmlElement& element, const juce::Identifier& name, juce::uint32 argb)
{
    // Unsigned decimal text keeps opaque colours positive: 0xFFFF5B5B is stored as 4294925147,
    // which an int attribute could not hold.
    element.setAttribute (name, juce::String (argb));
}

int parseIntSaturating (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    // Accumulate as a positive 64-bit value and stop growing once past the int range.
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    juce::int64 value = 0;
    // Once value reaches the limit it stays there whatever digits follow, so value * 10 + 9
    // remains far inside 64 bits.
    for (; p.isDigit(); ++p)
        value = juce::jmin (limit, value * 10 + (*p - '0'));

    // The limit is one past the int maximum so that "-2147483648" is read exactly; the same digits
    // without a sign come back as 2147483647.
    if (negative)
        return (int) juce::jmax ((juce::int64) std::numeric_limits<int>::min(), -value);
    return (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), value);
}

std::optional<bool> readBool (const juce::XmlElement& element, const juce::Identifier& name)
{
    if (! element.hasAttribute (name.toString()))
        return std::nullopt;
    return element.getBoolAttribute (name);
}

std::optional<bool> readBoolStrict (const juce::XmlElement& element, const juce::Identifier& name)
{
    // A missing attribute gives empty text, which matches neither form and ends as nullopt, so no
    // separate presence check is needed.
    const auto text = element.getStringAttribute (name.toString()).trim();
    if (text == "1" || text.equalsIgnoreCase ("true"))
        return true;
    if (text == "0" || text.equalsIgnoreCase ("false"))
        return false;
    return std::nullopt;
}

std::optional<int> readInt (const juce::XmlElement& element, const juce::Identifier& name)
{
    if (! element.hasAttribute (name.toString()))
        return std::nullopt;
    return parseIntSaturating (element.getStringAttribute (name));
}

std::optional<int> readInt (const juce::XmlElement& element, const juce::Identifier& name, int lowest, int highest)
{
    // With a range of 1 to 16, "99999999999" saturates to the int maximum first and is then
    // limited to 16.
    if (auto value = readInt (element, name))
        return juce::jlimit (lowest, highest, *value);
    return std::nullopt;
}

std::optional<double> readReal (const juce::XmlElement& element, const juce::Identifier& name)
{
    if (! element.hasAttribute (name.toString()))
        return std::nullopt;
    const auto text = element.getStringAttribute (name);
    const auto value = readDoubleText (text);
    // The ranged overload reads through here, so an infinite value is dropped, not clamped to
    // highest, and a nan never reaches jlimit.
    if (! std::isfinite (value))
    {
        logMessage ("State: ignoring the value '" + text + "' of " + name.toString() + " (not a finite number)");
        return std::nullopt;
    }
    return value;
}

std::optional<double> readReal (const juce::XmlElement& element, const juce::Identifier& name, double lowest, double highest)
{
    if (auto value = readReal (element, name))
        return juce::jlimit (lowest, highest, *value);
    return std::nullopt;
}

std::optional<juce::uint32> readColour (const juce::XmlElement& element, const juce::Identifier& name)
{
    if (! element.hasAttribute (name.toString()))
        return std::nullopt;
    // Going through 64 bits keeps values above the int maximum intact; a negative "-1" becomes
    // 0xFFFFFFFF.
    return (juce::uint32) element.getStringAttribute (name).getLargeIntValue();
}

std::optional<juce::String> readText (const juce::XmlElement& element, const juce::Identifier& name)
{
    if (! element.hasAttribute (name.toString()))
        return std::nullopt;
    return element.getStringAttribute (name);
}

juce::String colourListText (const juce::Array<juce::uint32>& colours)
{
    juce::StringArray parts;
    for (auto c : colours)
        parts.add (juce::String (c));
    return parts.joinIntoString (",");
}

juce::Array<juce::uint32> parseColourList (const juce::String& text)
{
    juce::Array<juce::uint32> colours;
    for (const auto& token : juce::StringArray::fromTokens (text, ",", {}))
    {
        const auto trimmed = token.trim();
        // Only blank tokens are skipped: "5, ,x" gives 5 and 0, because text without digits reads
        // as 0.
        if (trimmed.isNotEmpty())
            colours.add ((juce::uint32) trimmed.getLargeIntValue());
    }
    return colours;
}
} // namespace harmolux::persisted
