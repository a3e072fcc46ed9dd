#include "engine/SavedGradients.h"

namespace
{
std::vector<SavedGradient>& userGradients()
{
    static std::vector<SavedGradient> list;
    return list;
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
        const float position = n > 1 ? (float) i / (float) (n - 1) : 0.0f;
        g.stops.push_back ({ position, colours[i] });
    }
    return g;
}

const std::vector<SavedGradient>& builtInGradients()
{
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

void setSavedGradients (std::vector<SavedGradient> gradients)
{
    userGradients() = std::move (gradients);
}

std::vector<SavedGradient> loadSavedGradients (const juce::XmlElement* gradientsElement)
{
    std::vector<SavedGradient> list;
    if (gradientsElement == nullptr)
        return list;

    const auto fallback = AccentPaint::solid (AccentPaint::defaultColour);

    for (auto* g : gradientsElement->getChildWithTagNameIterator ("G"))
    {
        const auto paint = AccentPaint::fromString (g->getStringAttribute ("stops"), fallback);
        if (! paint.isGradient())
            continue;

        SavedGradient entry;
        entry.id = g->getStringAttribute ("id");
        if (entry.id.isEmpty())
            entry.id = makeGradientId();
        entry.name = g->getStringAttribute ("name", "Gradient");
        entry.stops = paint.stops;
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
        if (g.stops.size() == 1)
            paint = AccentPaint::solid (g.stops.front().colour);

        auto* e = root->createNewChildElement ("G");
        e->setAttribute ("id", g.id);
        e->setAttribute ("name", g.name);
        e->setAttribute ("stops", paint.toString());
    }
    return root;
}
