/*
 * Maps a value to an ARGB colour, either by blending between fixed stops or by a ramp built from
 * the theme and the accent in force. colourMapColour picks the method by index. Values outside
 * 0..1 are clamped and NaN counts as 0, so each map gives a defined colour for any input.
 */
#include "look/ColourMaps.h"

#include "look/ColourOverride.h"
#include "look/ThemePalette.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Tables of these must be in ascending position, as the lookup takes the first stop at or beyond
// x.
struct MapStop
{
    float position;
    juce::uint8 r, g, b;
};

template <size_t N>
using StopTable = std::array<MapStop, N>;

const StopTable<5> magma { { { 0.0f, 0x00, 0x00, 0x04 },
                             { 0.25f, 0x50, 0x12, 0x7B },
                             { 0.5f, 0xB6, 0x36, 0x79 },
                             { 0.75f, 0xFC, 0x89, 0x61 },
                             { 1.0f, 0xFC, 0xFD, 0xBF } } };

const StopTable<5> viridis { { { 0.0f, 0x44, 0x01, 0x54 },
                               { 0.25f, 0x3B, 0x52, 0x8B },
                               { 0.5f, 0x21, 0x91, 0x8C },
                               { 0.75f, 0x5E, 0xC9, 0x62 },
                               { 1.0f, 0xFD, 0xE7, 0x25 } } };

const StopTable<4> ice { { { 0.0f, 0x00, 0x00, 0x00 },
                           { 0.4f, 0x0C, 0x28, 0x6E },
                           { 0.7f, 0x20, 0x8C, 0xDC },
                           { 1.0f, 0xE0, 0xF8, 0xFF } } };

const StopTable<5> neon { { { 0.0f, 0x26, 0x08, 0x4C },
                            { 0.3f, 0x80, 0x1C, 0xA8 },
                            { 0.55f, 0xDB, 0x30, 0x98 },
                            { 0.8f, 0xF9, 0x3C, 0x48 },
                            { 1.0f, 0xFF, 0x8E, 0x3A } } };

juce::Colour toColour (const MapStop& s) noexcept
{
    return juce::Colour (s.r, s.g, s.b);
}

juce::uint32 mix (juce::Colour a, juce::Colour b, float t) noexcept
{
    return a.interpolatedWith (b, t).getARGB();
}

template <size_t N>
juce::uint32 stopMapColour (const StopTable<N>& stops, float x) noexcept
{
    if (! (x > 0.0f)) // also catches NaN
        return toColour (stops[0]).getARGB();
    x = std::min (x, 1.0f);

    for (size_t k = 1; k < N; ++k)
    {
        if (stops[k].position >= x)
        {
            // The fraction between the two neighbouring stops: x = 0.6 in viridis lies between 0.5
            // and 0.75, so t = 0.4. The lower bound on the divisor prevents a division by zero if
            // two stops share a position.
            const float t = (x - stops[k - 1].position) / std::max (stops[k].position - stops[k - 1].position, 1.0e-6f);
            return mix (toColour (stops[k - 1]), toColour (stops[k]), t);
        }
    }
    // Reached only if a table's last stop lies below x; the tables here end at 1.
    return toColour (stops[N - 1]).getARGB();
}
} // namespace

const juce::StringArray& colourMapNames()
{
    // The order must match the ColourMapIndex values, because the position in this list is the
    // map's index.
    static const juce::StringArray names { "Accent", "Magma", "Viridis", "Ice", "Mono", "Neon" };
    return names;
}

juce::uint32 accentHeat (float x)
{
    // jlimit lets NaN through, since comparisons with it are false, so it is caught first.
    const float a = std::isnan (x) ? 0.0f : juce::jlimit (0.0f, 1.0f, x);

    const auto& o = colourOverride();
    // An active override supplies the widget's own accent; otherwise the application's is used.
    const auto c = juce::Colour ((o.active ? o.paint : appAccentPaint()).colourAt (a));

    // The ramp fractions are worked out in double so that x = 1 lands exactly on white.
    if (a < 0.6f)
        return mix (juce::Colour (themePalette().track), c, (float) ((double) a / 0.6));
    // The upper part blends from accent to white: x = 0.8 is halfway. Below 0.6 the blend starts
    // at the track colour, so x = 0.3 is halfway to the accent.
    return mix (c, juce::Colours::white, (float) (((double) a - 0.6) / 0.4));
}

juce::uint32 colourMapColour (int index, float x)
{
    switch (index)
    {
        case colourMapMagma:   return stopMapColour (magma, x);
        case colourMapViridis: return stopMapColour (viridis, x);
        case colourMapIce:     return stopMapColour (ice, x);
        case colourMapNeon:    return stopMapColour (neon, x);
        case colourMapMono:
            if (! (x > 0.0f))
                return 0xFF000000;
            return mix (juce::Colours::black, juce::Colours::white, std::min (x, 1.0f));
        // The accent map has no case of its own and arrives here together with unknown indices.
        default:
            return accentHeat (x);
    }
}
