#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** One colour stop of a gradient accent: a position along the widget's own axis (0..1) and an
    ARGB colour. */
struct GradientStop
{
    float position = 0.0f;
    juce::uint32 colour = 0xFF000000;

    bool operator== (const GradientStop& other) const noexcept
    {
        return position == other.position && colour == other.colour;
    }
    bool operator!= (const GradientStop& other) const noexcept { return ! operator== (other); }
};

/** The accent of the program, a widget or a performer track: one solid colour, or a gradient of
    two or more stops along the widget's axis (a keyboard from its lowest to its highest key, a
    meter from bottom to top).

    For a gradient, `colour` holds the dominant stop colour so that code which needs one colour
    can always read `colour`. A paint with fewer than two stops is solid and its `stops` list is
    empty. */
struct AccentPaint
{
    static constexpr juce::uint32 defaultColour = 0xFFFF5B5B;

    juce::uint32 colour = defaultColour;
    std::vector<GradientStop> stops;

    /** A solid paint of that ARGB colour. */
    static AccentPaint solid (juce::uint32 argb);

    /** A paint from a list of stops: positions are clamped and sorted and the dominant colour is
        computed. One stop gives a solid paint of its colour; no stop gives `fallback` (the
        default solid paint when none is given). */
    static AccentPaint fromStops (std::vector<GradientStop> stops, const AccentPaint& fallback);
    static AccentPaint fromStops (std::vector<GradientStop> stops);

    /** Reads the one-line text form: eight (or six) hexadecimal digits for a solid colour, or
        "position:colour" pairs joined by commas for a gradient. Unreadable text gives `fallback`. */
    static AccentPaint fromString (const juce::String& text, const AccentPaint& fallback);

    /** Writes the one-line text form (the dominant colour of a gradient is not written). */
    juce::String toString() const;

    bool isGradient() const noexcept { return stops.size() >= 2; }

    /** The colour at a position along the axis (clamped to 0..1). */
    juce::uint32 colourAt (float x) const;

    /** The single colour that stands for the paint: the most saturated-and-bright stop of a
        gradient (the earlier one on ties), or `colour` for a solid paint. */
    juce::uint32 dominantColour() const;

    bool operator== (const AccentPaint& other) const noexcept
    {
        return colour == other.colour && stops == other.stops;
    }
    bool operator!= (const AccentPaint& other) const noexcept { return ! operator== (other); }
};

/** The colour as eight lower-case hexadecimal digits, AARRGGBB. */
juce::String hexColour (juce::uint32 argb);

/** Reads exactly six (RRGGBB, opaque) or eight (AARRGGBB) hexadecimal digits of either case,
    after trimming white space. No "#" or "0x" prefix is accepted. */
std::optional<juce::uint32> parseHexColour (const juce::String& text);

/** Clamps every position into 0..1 and sorts by position, keeping equal positions in order. */
void sortGradientStops (std::vector<GradientStop>& stops);

/** 32-bit FNV-1a of the paint's text form. Widgets that cache tables built from an accent keep
    this number and rebuild when it changes. */
juce::uint32 gradientStopHash (const AccentPaint& paint);
