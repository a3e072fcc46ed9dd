/*
 * Holds the gradients on offer and converts the user's own to and from XML. The built-in list is
 * fixed once made, while the user's list is one process-wide vector that setSavedGradients
 * replaces whole. Loading and saving work only on the lists passed to them, so a loaded list is
 * not visible through savedGradients until the caller hands it over.
 */
#include "engine/SavedGradients.h"

#include "engine/Log.h"
#include "engine/SafeXml.h"

#include <cmath>

namespace
{
// A static inside a function is made on the first call, so use does not depend on the order in
// which other files' globals are initialised.
std::vector<SavedGradient>& userGradients()
{
    static std::vector<SavedGradient> list;
    return list;
}

/** The stops text without the pieces whose position is not a finite number; counts them. */
juce::String withoutNonFiniteStops (const juce::String& text, int& dropped)
{
    juce::StringArray kept;
    for (const auto& piece : juce::StringArray::fromTokens (text, ",", {}))
    {
        const int colon = piece.indexOfChar (':');
        // Only a piece with text before its colon is judged; other pieces go on to
        // AccentPaint::fromString unchanged. A position of "1e9999999999" reads as infinity and is
        // dropped.
        if (colon > 0 && ! std::isfinite (harmolux::readDoubleText (piece.substring (0, colon))))
        {
            ++dropped;
            continue;
        }
        kept.add (piece);
    }
    return kept.joinIntoString (",");
}
} // namespace

SavedGradient makeBuiltInGradient (const juce::String& name, const std::vector<juce::uint32>& colours)
{
    SavedGradient g;
    g.id = "builtin." + name.toLowerCase().replaceCharacter (' ', '-');
    g.name = name;

    const auto n = colours.size();
    for (size_t i = 0; i < n; ++i)
    {
        // Three colours land at 0, 0.5 and 1. The test for n > 1 keeps a single colour from
        // dividing 0 by 0.
        const float position = n > 1 ? (float) i / (float) (n - 1) : 0.0f;
        g.stops.push_back ({ position, colours[i] });
    }
    return g;
}

const std::vector<SavedGradient>& builtInGradients()
{
    // Each id is made from the name, so renaming an entry here changes its id as well.
    static const std::vector<SavedGradient> list {
        makeBuiltInGradient ("Sunset", { 0xFFFF5B5B, 0xFFFF8A3D, 0xFFEAB308 }),
        makeBuiltInGradient ("Ocean", { 0xFF5B8CFF, 0xFF5FD0BD, 0xFF3DDC8A }),
        makeBuiltInGradient ("Violet", { 0xFF5B8CFF, 0xFFB45BFF, 0xFFFF5BA8 }),
        makeBuiltInGradient ("Spectrum", { 0xFFFF5B5B, 0xFFEAB308, 0xFF3DDC8A, 0xFF5B8CFF, 0xFFB45BFF }),
        makeBuiltInGradient ("Mono", { 0xFF5C5C66 }),
    };
    return list;
}

juce::String makeGradientId()
{
    return juce::Uuid().toDashedString().toLowerCase();
}

const std::vector<SavedGradient>& savedGradients()
{
    return userGradients();
}

// Replaces the whole list, so references to single gradients taken from savedGradients before this
// call dangle afterwards.
void setSavedGradients (std::vector<SavedGradient> gradients)
{
    userGradients() = std::move (gradients);
}

juce::String tidyGradientName (const juce::String& name)
{
    // The two strings pair up by position and must stay equally long. A "\r\n" inside a name
    // becomes two blanks.
    auto tidy = name.replaceCharacters ("\r\n\t", "   ").trim();
    if (tidy.length() > maxGradientNameLength)
        tidy = tidy.substring (0, maxGradientNameLength).trimEnd();
    return tidy.isEmpty() ? juce::String ("Gradient") : tidy;
}

std::vector<SavedGradient> loadSavedGradients (const juce::XmlElement* gradientsElement)
{
    std::vector<SavedGradient> list;
    if (gradientsElement == nullptr)
        return list;

    const auto fallback = AccentPaint::solid (AccentPaint::defaultColour);

    for (auto* g : gradientsElement->getChildWithTagNameIterator ("G"))
    {
        // Positions are clamped into 0..1 by the paint; stops whose position is not a number
        // go, and a gradient left with fewer than two stops gets the editor's default pair, so
        // one bad entry never costs the user the others.
        int dropped = 0;
        const auto paint = AccentPaint::fromString (withoutNonFiniteStops (g->getStringAttribute ("stops"), dropped), fallback);

        SavedGradient entry;
        entry.id = g->getStringAttribute ("id");
        // The new id exists only in the returned list: until that is saved, each load makes
        // another one.
        if (entry.id.isEmpty())
            entry.id = makeGradientId();
        // Tidied before the log lines below use it, so a line break in a stored name cannot split
        // them.
        entry.name = tidyGradientName (g->getStringAttribute ("name"));
        entry.stops = paint.stops;
        if (dropped > 0)
            logMessage ("Preferences: gradient '" + entry.name + "' had " + juce::String (dropped)
                        + " stop(s) with an unreadable position; they were left out");
        if (! paint.isGradient())
        {
            logMessage ("Preferences: gradient '" + entry.name + "' had fewer than two stops; it gets the default pair");
            entry.stops = { { 0.0f, 0xFF5B8CFFu }, { 1.0f, 0xFFFF5B5Bu } };
        }
        list.push_back (std::move (entry));
    }
    return list;
}

std::unique_ptr<juce::XmlElement> saveSavedGradients (const std::vector<SavedGradient>& gradients)
{
    auto root = std::make_unique<juce::XmlElement> ("Gradients");
    for (const auto& g : gradients)
    {
        // Written as the gradient's own stops, in their stored order.
        AccentPaint paint;
        paint.stops = g.stops;
        // A single stop is written as a solid paint of its colour, so its position is not kept.
        if (g.stops.size() == 1)
            paint = AccentPaint::solid (g.stops.front().colour);

        auto* e = root->createNewChildElement ("G");
        e->setAttribute ("id", g.id);
        e->setAttribute ("name", g.name);
        e->setAttribute ("stops", paint.toString());
    }
    return root;
}
