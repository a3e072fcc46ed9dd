/*
 * Collects the coloured rectangles and segments of one glow and works out a blended colour for a
 * point near them. Each add stores a source, compares its colour with the first one and folds
 * colour and geometry into a running hash. applyTo hands the bloom a function over a copy of the
 * sources together with that hash, or an empty function while no second colour has been seen.
 * Elements have to be added before applyTo, since the copy does not follow later additions.
 */
#include "fx/GlowColourField.h"

#include "fx/Bloom.h"

#include <cmath>
#include <limits>

namespace
{
constexpr juce::uint64 fnvPrime = 0x100000001b3ull;

long long roundHalfEven (double v)
{
    return (long long) std::nearbyint (v);
}
} // namespace

juce::uint64 GlowColourField::packPoint (float x, float y)
{
    // Positions count in eighths, x in the high half and y in the low. The cast through uint32
    // stops a negative y from spreading its sign bits over x: (1.5, -0.25) packs 12 and -2 as
    // 0x0000000CFFFFFFFE.
    return ((juce::uint64) (juce::uint32) (juce::int32) roundHalfEven (8.0 * x) << 32)
           | (juce::uint64) (juce::uint32) (juce::int32) roundHalfEven (8.0 * y);
}

void GlowColourField::hashStep (juce::uint64 value)
{
    hashValue = (hashValue ^ value) * fnvPrime;
}

void GlowColourField::noteColour (juce::uint32 argb)
{
    // Alpha takes no part, so 0xFF102030 and 0x80102030 count as one colour.
    const auto rgb = argb & 0x00FFFFFFu;
    if (! firstSet)
    {
        firstSet = true;
        firstRgb = rgb;
    }
    else if (rgb != firstRgb)
    {
        multiColour = true;
    }
}

void GlowColourField::addRect (juce::Rectangle<float> rect, juce::uint32 argb)
{
    Source s;
    s.x = rect.getX();
    s.y = rect.getY();
    s.w = rect.getWidth();
    s.h = rect.getHeight();
    // A rectangle without width or height takes the segment branch of colourAt, where equal end
    // points make it a single point at its centre.
    s.p1 = s.p2 = rect.getCentre();
    s.colour1 = s.colour2 = argb;
    sources.push_back (s);

    noteColour (argb);
    hashStep (argb & 0x00FFFFFFu);
    hashStep (packPoint (rect.getX(), rect.getY()));
    hashStep (packPoint (rect.getRight(), rect.getBottom()));
}

void GlowColourField::addSegment (juce::Point<float> p1, juce::Point<float> p2, juce::uint32 colour1, juce::uint32 colour2,
                                  float width)
{
    Source s;
    s.p1 = p1;
    s.p2 = p2;
    s.colour1 = colour1;
    s.colour2 = colour2;
    s.width = width;
    sources.push_back (s);

    noteColour (colour1);
    noteColour (colour2);
    hashStep (colour1 & 0x00FFFFFFu);
    hashStep (colour2 & 0x00FFFFFFu);
    hashStep (packPoint (p1.x, p1.y));
    hashStep (packPoint (p2.x, p2.y));
    hashStep ((juce::uint64) (juce::int64) roundHalfEven (8.0 * (double) width));
}

void GlowColourField::applyTo (Bloom& bloom) const
{
    if (! multiColour)
    {
        bloom.setColourFunction ({}, 0);
        return;
    }

    // The function owns its copy: the bloom may call it after this field is gone.
    const size_t count = juce::jmin (sources.size(), maxBlendedSources);
    std::vector<Source> copy (sources.begin(), sources.begin() + (std::ptrdiff_t) count);
    bloom.setColourFunction ([copy = std::move (copy), radius = blendRadius] (juce::Point<float> p)
                             { return colourAt (copy, radius, p); },
                             hashValue);
}

juce::Colour GlowColourField::colourAt (juce::Point<float> p) const
{
    return colourAt (sources, blendRadius, p);
}

juce::Colour GlowColourField::colourAt (const std::vector<Source>& sources, float radius, juce::Point<float> p)
{
    // The first 64 in the order added, not the 64 nearest to p.
    const size_t count = juce::jmin (sources.size(), maxBlendedSources);
    if (count == 0)
        return juce::Colours::black;

    float distance[maxBlendedSources];
    juce::Colour colour[maxBlendedSources];
    float nearest = std::numeric_limits<float>::max();

    for (size_t i = 0; i < count; ++i)
    {
        const auto& s = sources[i];
        if (s.w > 0.0f && s.h > 0.0f)
        {
            // The gap to the nearer edge on each axis, 0 between the edges, so a point inside has
            // distance 0.
            const float dx = p.x < s.x ? s.x - p.x : (p.x > s.x + s.w ? p.x - (s.x + s.w) : 0.0f);
            const float dy = p.y < s.y ? s.y - p.y : (p.y > s.y + s.h ? p.y - (s.y + s.h) : 0.0f);
            distance[i] = std::sqrt (dx * dx + dy * dy);
            colour[i] = juce::Colour (s.colour1);
        }
        else
        {
            const auto along = s.p2 - s.p1;
            const float lengthSquared = along.x * along.x + along.y * along.y;
            float t = 0.0f;
            // A segment of no length keeps t at 0, which avoids the division and leaves p1 with
            // colour1.
            if (lengthSquared > 0.0f)
                t = juce::jlimit (0.0f, 1.0f, ((p.x - s.p1.x) * along.x + (p.y - s.p1.y) * along.y) / lengthSquared);
            const auto onLine = s.p1 + along * t;
            distance[i] = juce::jmax (p.getDistanceFrom (onLine) - s.width, 0.0f);
            colour[i] = juce::Colour (s.colour1).interpolatedWith (juce::Colour (s.colour2), t);
        }
        nearest = juce::jmin (nearest, distance[i]);
    }

    // With a radius of 20 the falloff is 3, so a source 3 further away than the nearest weighs
    // exp(-1), about 0.37. Measuring from the nearest gives that one weight 1, which keeps total
    // from vanishing far from all sources.
    const float falloff = 0.15f * radius;
    double r = 0, g = 0, b = 0, total = 0;
    for (size_t i = 0; i < count; ++i)
    {
        // Without a radius the weights would divide by zero: the nearest sources decide alone.
        const double weight = falloff > 0.0f ? std::exp (-(double) (distance[i] - nearest) / (double) falloff)
                                             : (distance[i] <= nearest ? 1.0 : 0.0);
        r += weight * colour[i].getFloatRed();
        g += weight * colour[i].getFloatGreen();
        b += weight * colour[i].getFloatBlue();
        total += weight;
    }

    auto channel = [total] (double v)
    {
        // Two equally near sources with red 1 and 0 give 1 / 2 = 0.5, then 127.5, which rounds to
        // the even 128.
        v /= total;
        return (juce::uint8) (v <= 0.0 ? 0 : v >= 1.0 ? 255 : roundHalfEven (255.0 * v));
    };
    return juce::Colour (channel (r), channel (g), channel (b));
}
