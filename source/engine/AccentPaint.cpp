/*
 * Turns accent colours between their text form and a paint, and answers what colour a paint shows
 * at a point. Text goes through fromString, which hands a lone colour to solid and position pairs
 * to fromStops; that clamps and sorts the stops, then stores the dominant one in `colour`.
 * colourAt relies on that ascending order and does not sort for itself. toString writes the form
 * that fromString reads, and gradientStopHash is computed from that same text.
 */
#include "engine/AccentPaint.h"

#include "engine/SafeXml.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace
{
int hexDigitValue (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9') return (int) (c - '0');
    if (c >= 'a' && c <= 'f') return (int) (c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return (int) (c - 'A') + 10;
    return -1;
}

// Saturation x brightness in the HSB model is (max - min) / 255, so comparing the integer
// difference gives the same order without any rounding.
int vividness (juce::uint32 argb) noexcept
{
    const int r = (int) ((argb >> 16) & 0xFF);
    const int g = (int) ((argb >> 8) & 0xFF);
    const int b = (int) (argb & 0xFF);
    // Alpha plays no part: 0xFFFF5B5B scores 255 - 91 = 164, and any grey scores 0.
    return std::max ({ r, g, b }) - std::min ({ r, g, b });
}

juce::uint32 mix (juce::uint32 from, juce::uint32 to, float t)
{
    return juce::Colour (from).interpolatedWith (juce::Colour (to), t).getARGB();
}
} // namespace

juce::String hexColour (juce::uint32 argb)
{
    // toHexString drops leading zeros, so without the padding 0x00FF0000 would become "ff0000",
    // which parseHexColour reads back as opaque.
    return juce::String::toHexString ((juce::int64) argb).paddedLeft ('0', 8);
}

std::optional<juce::uint32> parseHexColour (const juce::String& text)
{
    const auto trimmed = text.trim();
    const int length = trimmed.length();
    if (length != 6 && length != 8)
        return std::nullopt;

    juce::uint32 value = 0;
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const int digit = hexDigitValue (*p);
        if (digit < 0)
            return std::nullopt;
        // At most eight digits get here, four bits each, so the value cannot overflow 32 bits.
        value = (value << 4) | (juce::uint32) digit;
    }

    if (length == 6)
        value |= 0xFF000000u;
    return value;
}

void sortGradientStops (std::vector<GradientStop>& stops)
{
    // NaN has to go before the sort, because it compares false with everything and would break the
    // ordering std::stable_sort requires.
    for (auto& s : stops)
        s.position = std::isnan (s.position) ? 0.0f : juce::jlimit (0.0f, 1.0f, s.position);

    std::stable_sort (stops.begin(), stops.end(),
                      [] (const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
}

juce::uint32 gradientStopHash (const AccentPaint& paint)
{
    juce::uint32 hash = 0x811C9DC5u;
    // Positions are written with four decimals, so stops that differ by less than the rounding
    // shows give the same hash.
    const auto text = paint.toString();
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        hash ^= (juce::uint32) *p;
        hash *= 16777619u;
    }
    return hash;
}

//==============================================================================
AccentPaint AccentPaint::solid (juce::uint32 argb)
{
    AccentPaint p;
    p.colour = argb;
    return p;
}

AccentPaint AccentPaint::fromStops (std::vector<GradientStop> stopList, const AccentPaint& fallback)
{
    if (stopList.empty())
        return fallback;
    if (stopList.size() == 1)
        return solid (stopList.front().colour);

    sortGradientStops (stopList);
    AccentPaint p;
    p.stops = std::move (stopList);
    // The stops must already be in place and sorted: dominantColour reads them, and settles ties
    // by their order.
    p.colour = p.dominantColour();
    return p;
}

AccentPaint AccentPaint::fromStops (std::vector<GradientStop> stopList)
{
    return fromStops (std::move (stopList), AccentPaint {});
}

AccentPaint AccentPaint::fromString (const juce::String& text, const AccentPaint& fallback)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return fallback;

    if (! trimmed.containsChar (':'))
    {
        if (auto c = parseHexColour (trimmed))
            return solid (*c);
        return fallback;
    }

    std::vector<GradientStop> read;
    int start = 0;
    // With "0:ff0000,1:0000ff" (17 characters) the comma at 8 moves start to 9; the last piece
    // then sets it to 18, which ends the loop.
    while (start <= trimmed.length())
    {
        int comma = trimmed.indexOfChar (start, ',');
        if (comma < 0)
            comma = trimmed.length();

        const auto piece = trimmed.substring (start, comma).trim();
        start = comma + 1;

        const int colon = piece.indexOfChar (':');
        if (colon <= 0)
            continue; // empty piece, no position, or no colon at all

        const auto colour = parseHexColour (piece.substring (colon + 1));
        if (! colour)
            continue;

        // Like strtod: leading blanks and a sign are fine, anything unreadable is 0.
        auto position = (float) harmolux::readDoubleText (piece.substring (0, colon));
        if (std::isnan (position))
            position = 0.0f;
        read.push_back ({ position, *colour });
    }

    // Unreadable pieces were skipped one by one, so a single survivor gives a solid paint and none
    // gives the fallback.
    return fromStops (std::move (read), fallback);
}

juce::String AccentPaint::toString() const
{
    if (! isGradient())
        return hexColour (colour);

    juce::String out;
    for (size_t i = 0; i < stops.size(); ++i)
    {
        if (i > 0)
            out << ",";
        out << juce::String ((double) stops[i].position, 4) << ":" << hexColour (stops[i].colour);
    }
    return out;
}

juce::uint32 AccentPaint::colourAt (float x) const
{
    if (! isGradient())
        return colour;

    x = std::isnan (x) ? 0.0f : juce::jlimit (0.0f, 1.0f, x);

    if (x <= stops.front().position)
        return stops.front().colour;

    for (size_t i = 1; i < stops.size(); ++i)
    {
        if (stops[i].position >= x)
        {
            const auto& a = stops[i - 1];
            const auto& b = stops[i];
            // Here a.position < x <= b.position. Stops at 0.2 and 0.6 with x = 0.3 give t = 0.1 /
            // 0.4 = 0.25; the lower bound keeps the divisor from getting tiny when two stops
            // nearly coincide.
            const float t = (x - a.position) / std::max (b.position - a.position, 1.0e-6f);
            return mix (a.colour, b.colour, t);
        }
    }

    return stops.back().colour;
}

juce::uint32 AccentPaint::dominantColour() const
{
    if (! isGradient())
        return colour;

    auto best = stops.front().colour;
    int bestScore = vividness (best);
    for (size_t i = 1; i < stops.size(); ++i)
    {
        const int score = vividness (stops[i].colour);
        if (score > bestScore)
        {
            best = stops[i].colour;
            bestScore = score;
        }
    }
    return best;
}
