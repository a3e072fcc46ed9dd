/*
 * Reads SFZ values as plain numbers or MIDI notes, giving nothing for text that does not fit. The
 * clamping reader and the note reader both go through the plain number reader, so its refusal of
 * non-finite values holds for them too. A note is tried as a number first and as a name after
 * that.
 */
#include "instruments/sfz/SfzNumbers.h"

#include <cmath>
#include <cstdlib>

namespace sfz
{
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    const char* begin = utf8.c_str();
    // strtod would also read "inf", "nan" and hexadecimal forms; SFZ numbers are plain decimals.
    const char first = *begin;
    if (! (std::isdigit ((unsigned char) first) || first == '-' || first == '+' || first == '.'))
        return std::nullopt;
    // The scan ends at the first space, so "5 min" reads as 5 while "5min" is refused for its "i".
    for (const char* p = begin; *p != 0 && ! std::isspace ((unsigned char) *p); ++p)
        if (*p == 'x' || *p == 'X' || *p == 'n' || *p == 'N' || *p == 'i' || *p == 'I')
            return std::nullopt;

    char* end = nullptr;
    const double value = std::strtod (begin, &end);
    // A lone "-" leaves `end` at the start, and "1e999" overflows to infinity; both are refused.
    if (end == begin || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<double> parseClamped (const juce::String& text, double lo, double hi)
{
    if (const auto v = parseNumber (text))
        return juce::jlimit (lo, hi, *v);
    return std::nullopt;
}

std::optional<int> parseNote (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t.isEmpty())
        return std::nullopt;

    if (const auto number = parseNumber (t))
    {
        // Checked before rounding, so "127.4" is refused and not rounded to 127.
        if (*number < 0.0 || *number > 127.0)
            return std::nullopt;
        return (int) std::lround (*number);
    }

    static constexpr int semitones[] = { 9, 11, 0, 2, 4, 5, 7 }; // a b c d e f g
    const auto letter = t[0];
    if (letter < 'a' || letter > 'g')
        return std::nullopt;
    int note = semitones[letter - 'a'];
    int index = 1;
    if (t[index] == '#')
    {
        ++note;
        ++index;
    }
    else if (t[index] == 'b' && t.length() > 2)
    {
        --note;
        ++index;
    }

    const auto octaveText = t.substring (index);
    if (octaveText.isEmpty() || ! octaveText.trimCharactersAtStart ("-").containsOnly ("0123456789")
        || octaveText.trimCharactersAtStart ("-").isEmpty())
        return std::nullopt;
    const int octave = octaveText.getIntValue();
    if (octave < -1 || octave > 9)
        return std::nullopt;
    // "c#4" gives (4 + 1) * 12 + 1 = 61. The check below is still needed at the edges: "g#9" makes
    // 128 and "cb-1" makes -1.
    const int result = (octave + 1) * 12 + note;
    if (result < 0 || result > 127)
        return std::nullopt;
    return result;
}
} // namespace sfz
