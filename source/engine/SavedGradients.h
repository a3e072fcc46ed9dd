#pragma once

#include "engine/AccentPaint.h"

#include <memory>
#include <vector>

namespace juce { class XmlElement; }

/** A named gradient the user can pick as an accent. Built-in ones have ids "builtin.<name>";
    the user's own carry a random UUID. */
struct SavedGradient
{
    juce::String id;
    juce::String name;
    std::vector<GradientStop> stops;

    /** The gradient as an accent paint (a single stop gives a solid paint). */
    AccentPaint toPaint() const { return AccentPaint::fromStops (stops); }

    bool operator== (const SavedGradient& other) const
    {
        return id == other.id && name == other.name && stops == other.stops;
    }
};

/** A built-in gradient: the colours placed evenly at i / (n - 1) (a single colour sits at 0),
    with the id "builtin." + the name in lower case with blanks turned into "-". */
SavedGradient makeBuiltInGradient (const juce::String& name, const std::vector<juce::uint32>& colours);

/** Sunset, Ocean, Violet, Spectrum and Mono, made once; the same list for the process's life. */
const std::vector<SavedGradient>& builtInGradients();

/** A new random identifier for a user gradient: a UUID, lower-case, dashed 8-4-4-4-12. */
juce::String makeGradientId();

/** The user's gradients, shared by the whole process (message thread only). The editor hands
    over the list from the preferences when it opens and after every change. */
const std::vector<SavedGradient>& savedGradients();
void setSavedGradients (std::vector<SavedGradient> gradients);

/** The longest gradient name kept, in characters: it has to fit a swatch's tooltip and a list row. */
constexpr int maxGradientNameLength = 40;

/** A name as a gradient keeps it: trimmed, line breaks and tabs turned into blanks, cut to
    maxGradientNameLength characters; "Gradient" when nothing is left. */
juce::String tidyGradientName (const juce::String& name);

/** Reads the preferences' "Gradients" element: every "G" child in order. A missing id gets a
    new one, a name is tidied (tidyGradientName); positions are clamped to 0..1, stops without a finite
    position are dropped, and a gradient left with fewer than two stops gets the default pair
    (0xFF5B8CFF at 0, 0xFFFF5B5B at 1); each repair is logged. A null element gives an empty list. */
std::vector<SavedGradient> loadSavedGradients (const juce::XmlElement* gradientsElement);

/** Writes the "Gradients" element with one "G" child (id, name, stops) per gradient. */
std::unique_ptr<juce::XmlElement> saveSavedGradients (const std::vector<SavedGradient>& gradients);
