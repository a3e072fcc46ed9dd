// Glow around lit keys and bend pills, with the glow renderers kept between paints.

#include "widgets/music/VorlaKeyboardComponent.h"

#include "fx/Bloom.h"
#include "fx/GlowColourField.h"
#include "widgets/music/KeyboardGeometry.h"

#include <algorithm>
#include <map>
#include <vector>

struct VorlaKeyboardComponent::GlowCaches
{
    // Keyed by sustained flag and colour (or 1 for a group of several colours).
    std::map<uint64_t, std::unique_ptr<Bloom>> white, black;
    // Keyed by colour.
    std::map<uint64_t, std::unique_ptr<Bloom>> pills;

    // The glows the last paint that drew any used: a new size has working images made ahead
    // for these alone (the keys lit last are the likeliest to glow next, and each glow's images
    // take memory of the keyboard's size).
    std::vector<Bloom*> lastDrawn;
    juce::uint64 lastDrawnPaint = 0;

    void clear()
    {
        lastDrawn.clear();
        white.clear();
        black.clear();
        pills.clear();
    }

    /** The glow of that key in the cache, made when there is none, noted as drawn in this paint. */
    Bloom& use (std::map<uint64_t, std::unique_ptr<Bloom>>& cache, uint64_t key, Bloom::Kind kind, juce::uint64 paint,
                juce::Point<int> ownerSize)
    {
        auto& slot = cache[key];
        if (slot == nullptr)
        {
            slot = std::make_unique<Bloom> (kind);
            slot->expectOwnerSize (ownerSize.x, ownerSize.y);
        }
        if (paint != lastDrawnPaint)
        {
            lastDrawn.clear();
            lastDrawnPaint = paint;
        }
        lastDrawn.push_back (slot.get());
        return *slot;
    }

    void expectOwnerSize (int width, int height)
    {
        for (auto* cache : { &white, &black, &pills })
            for (auto& [key, bloom] : *cache)
            {
                const bool drawnLast = std::find (lastDrawn.begin(), lastDrawn.end(), bloom.get()) != lastDrawn.end();
                // The others let their working images go (an empty size).
                bloom->expectOwnerSize (drawnLast ? width : 0, drawnLast ? height : 0);
            }
    }
};

int VorlaKeyboardComponent::getGlowPieceRenderCount() const
{
    int count = 0;
    for (const auto* cache : { &glowCaches->white, &glowCaches->black })
        for (const auto& [key, bloom] : *cache)
            count += bloom->getShadows().getPieceMasks().getRenderCount();
    return count;
}

int VorlaKeyboardComponent::getGlowOwnImageCount() const
{
    int count = 0;
    for (const auto* cache : { &glowCaches->white, &glowCaches->black, &glowCaches->pills })
        for (const auto& [key, bloom] : *cache)
            count += bloom->getShadows().getOwnImageCount();
    return count;
}

juce::Point<int> VorlaKeyboardComponent::glowOwnerSize() const
{
    return { juce::roundToInt ((float) getWidth() * paintScale), juce::roundToInt ((float) getHeight() * paintScale) };
}

void VorlaKeyboardComponent::GlowCachesDeleter::operator() (GlowCaches* caches) const
{
    delete caches;
}

VorlaKeyboardComponent::GlowCaches* VorlaKeyboardComponent::makeGlowCaches()
{
    return new GlowCaches();
}

void VorlaKeyboardComponent::resized()
{
    juce::MidiKeyboardComponent::resized();
    // The glows kept from the old size make their working images for this one ahead, so the
    // first notes here do not wait for fresh memory.
    if (glowCaches != nullptr)
    {
        const auto size = glowOwnerSize();
        glowCaches->expectOwnerSize (size.x, size.y);
    }
}

void VorlaKeyboardComponent::emptyGlowCaches()
{
    if (glowCaches != nullptr)
        glowCaches->clear();
}

namespace
{
/** A key's lower face with its rounded bottom approximated by rectangles. */
void excludeRoundedBottom (juce::RectangleList<int>& out, juce::Rectangle<float> r, float corner)
{
    const float e = juce::jmin (corner, r.getHeight() * 0.5f, r.getWidth() * 0.5f);
    if (e <= 0.5f)
    {
        out.addWithoutMerging (r.getSmallestIntegerContainer());
        return;
    }
    out.addWithoutMerging (r.withTrimmedBottom (e).getSmallestIntegerContainer());
    out.addWithoutMerging (juce::Rectangle<float> (r.getX() + e, r.getBottom() - e, r.getWidth() - 2.0f * e, e).getSmallestIntegerContainer());
}
} // namespace

void VorlaKeyboardComponent::paintGlowPass (juce::Graphics& g, const LitKeyMap& lit, bool blackKeys)
{
    const float kw = getKeyWidth();

    GlowColourField field (kw);
    for (const auto& [note, key] : lit)
    {
        if (isBlackKey (note) != blackKeys)
            continue;
        const auto r = getRectangleForKey (note);
        if (! r.isEmpty())
            field.addRect (r, key.colour);
    }
    const bool severalColours = field.isMultiColour();

    // Each lit key is a piece of its group's glow: the keys never overlap, so the glow of a
    // group is the sum of its keys' glows, and a chord of keys lit before blurs nothing new.
    struct Group
    {
        std::vector<juce::Path> keys;
        juce::uint32 colour = 0;
        bool sustained = false;
    };
    std::map<uint64_t, Group> groups;
    juce::RectangleList<int> faces;

    for (const auto& [note, key] : lit)
    {
        if (isBlackKey (note) != blackKeys)
            continue;
        const uint64_t groupKey = (key.sustained ? (uint64_t { 1 } << 32) : 0) + (severalColours ? 1u : key.colour);
        auto& group = groups[groupKey];
        if (group.keys.empty())
        {
            group.colour = key.colour;
            group.sustained = key.sustained;
        }
        addKeyShape (group.keys.emplace_back(), note);

        // The keys' own faces are cut out of the clip: the glow shows only around them.
        const auto f = keyFaces (note, isNeon() ? style.whiteGap : 0.0f);
        if (! f.upper.isEmpty())
            faces.addWithoutMerging (f.upper.getSmallestIntegerContainer());
        if (f.lower.isEmpty())
            continue;
        if (! blackKeys && ! isNeon())
        {
            faces.addWithoutMerging (f.lower.getSmallestIntegerContainer());
        }
        else if (blackKeys && isGrand())
        {
            // The top face leans with the key; below it the front face spans the key's width.
            const auto r = getRectangleForKey (note);
            const float h = r.getHeight();
            const float lip = juce::jmax (0.01f * h, 0.75f);
            const float front = juce::jmin (0.85f * r.getWidth(), 0.135f * h) * 0.84f;
            const float topBottom = r.getBottom() - lip - front;
            faces.addWithoutMerging (f.lower.withBottom (topBottom).getSmallestIntegerContainer());
            faces.addWithoutMerging (r.withTop (topBottom).getSmallestIntegerContainer());
        }
        else
        {
            excludeRoundedBottom (faces, f.lower, isBlackKey (note) ? style.blackCorner : style.whiteCorner);
        }
    }
    if (groups.empty())
        return;

    auto& cache = blackKeys ? glowCaches->black : glowCaches->white;
    juce::Graphics::ScopedSaveState saved (g);
    juce::RectangleList<int> clip (getLocalBounds());
    clip.subtract (faces);
    if (! g.reduceClipRegion (clip))
        return;
    for (auto& [groupKey, group] : groups)
    {
        auto& bloom = glowCaches->use (cache, groupKey, Bloom::Key, paintCount, glowOwnerSize());
        if (severalColours)
        {
            // Each key's halo takes that key's colour, blending between neighbours.
            bloom.setArea (getLocalBounds(), 0);
            field.applyTo (bloom);
        }
        const float intensity = group.sustained ? 0.42f : 1.0f;
        if (glowFromPieces)
        {
            bloom.drawGlowOfPieces (g, std::move (group.keys), juce::Colour (group.colour), kw, intensity);
            continue;
        }
        juce::Path whole;
        for (const auto& k : group.keys)
            whole.addPath (k);
        bloom.drawGlow (g, whole, juce::Colour (group.colour), kw, intensity);
    }
}

void VorlaKeyboardComponent::paintPillGlows (juce::Graphics& g, const std::map<juce::uint32, juce::Path>& pillsByColour)
{
    const float kw = getKeyWidth();
    for (const auto& [colour, path] : pillsByColour) // ascending colour value
    {
        auto& bloom = glowCaches->use (glowCaches->pills, colour, Bloom::Pill, paintCount, glowOwnerSize());
        bloom.drawGlow (g, path, juce::Colour (colour), kw, 1.0f);
    }
}
