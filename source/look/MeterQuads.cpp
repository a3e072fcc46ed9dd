#include "look/MeterQuads.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::uint32 withAlphaByte (juce::uint32 colour, int alpha) noexcept
{
    return (colour & 0x00FFFFFFu) | ((juce::uint32) juce::jlimit (0, 255, alpha) << 24);
}

// Round to nearest with ties to even (the default floating-point rounding mode).
int roundEven (double v) noexcept
{
    return (int) std::nearbyint (v);
}

// The alpha of a partly covered pixel column: the colour's alpha times its coverage.
juce::uint32 withCoverage (juce::uint32 colour, double coverage) noexcept
{
    const double a = (double) (colour >> 24) * coverage;
    return withAlphaByte (colour, std::min (roundEven (a), 255));
}
} // namespace

void addQuad (MeterQuadList& list, float x0, float x1, float y0, float y1, juce::uint32 colour, int kind)
{
    if (y0 < y1)
        list.push_back ({ x0, y0, x1, y1, colour, kind });
}

juce::uint32 scaleAlpha (juce::uint32 colour, float factor)
{
    // (alpha / 255) x factor, kept in units of 1/255 so that exact halves stay exact and
    // round to even.
    const double scaled = (double) (colour >> 24) * (double) factor;
    if (std::isnan (scaled) || scaled <= 0.0)
        return withAlphaByte (colour, 0);
    if (scaled >= 255.0)
        return withAlphaByte (colour, 255);
    return withAlphaByte (colour, roundEven (scaled));
}

void addQuadColumn (MeterQuadList& list, float x0, float x1, float yTop, float yBottom, juce::uint32 colour)
{
    if (! (yBottom > yTop && x0 < x1))
        return;

    const float length = yBottom - yTop;
    if (length >= 1.0f)
    {
        addQuad (list, x0, x1, yTop - 0.5f, yTop + 0.5f, colour, meterQuadRampUp);
        addQuad (list, x0, x1, yTop + 0.5f, yBottom - 0.5f, colour, meterQuadFull);
        addQuad (list, x0, x1, yBottom - 0.5f, yBottom + 0.5f, colour, meterQuadRampDown);
        return;
    }

    // Shorter than a pixel: the ramps overlap, so the alpha carries the length and the three
    // quads together still cover exactly one pixel's worth.
    const auto c = scaleAlpha (colour, length);
    addQuad (list, x0, x1, yTop - 0.5f, yBottom - 0.5f, c, meterQuadRampUp);
    addQuad (list, x0, x1, yBottom - 0.5f, yTop + 0.5f, c, meterQuadFull);
    addQuad (list, x0, x1, yTop + 0.5f, yBottom + 0.5f, c, meterQuadRampDown);
}

void addQuadBar (MeterQuadList& list, float x0, float x1, float yTop, float yBottom, juce::uint32 colour)
{
    if (! (yBottom > yTop && x0 < x1))
        return;

    if (yBottom - yTop < 1.0f)
    {
        addQuadColumn (list, x0, x1, yTop, yBottom, colour);
        return;
    }

    addQuad (list, x0, x1, yTop - 0.5f, yTop + 0.5f, colour, meterQuadRampUp);
    if (yBottom > yTop + 0.5f)
        addQuad (list, x0, x1, yTop + 0.5f, yBottom, colour, meterQuadFull);
}

void addQuadBarRange (MeterQuadList& list, float x0, float x1, float yA, float yB, float yBottom, juce::uint32 colour)
{
    const float top = std::min (yA, yB);
    const float low = std::max (yA, yB);
    if (! (yBottom > top && x0 < x1))
        return;

    float g;
    if (low - top < 0.001f)
    {
        if (yBottom - top < 1.0f)
        {
            addQuadColumn (list, x0, x1, top, yBottom, colour);
            return;
        }
        g = top + 0.5f;
    }
    else
    {
        g = std::min (yBottom, low + 0.5f);
    }

    // The ramp spans the whole range the top moved through this column.
    if (g > top - 0.5f)
        addQuad (list, x0, x1, top - 0.5f, g, colour, meterQuadRampUp);
    if (yBottom > g)
        addQuad (list, x0, x1, g, yBottom, colour, meterQuadFull);
}

void addQuadRect (MeterQuadList& list, float x, float y, float width, float height, juce::uint32 colour)
{
    const float left = x, right = x + width, top = y, bottom = y + height;
    if (! (left < right && top < bottom))
        return;

    const float fL = std::ceil (left);
    const float fR = std::floor (right);

    if (fL > fR)
    {
        const float column = std::floor (left);
        addQuadColumn (list, column, column + 1.0f, top, bottom, withCoverage (colour, (double) width));
        return;
    }

    if (left < fL)
        addQuadColumn (list, fL - 1.0f, fL, top, bottom, withCoverage (colour, (double) (fL - left)));
    addQuadColumn (list, fL, fR, top, bottom, colour);
    if (right > fR)
        addQuadColumn (list, fR, fR + 1.0f, top, bottom, withCoverage (colour, (double) (right - fR)));
}

void addQuadSegment (MeterQuadList& list, float x0, float x1, float yA, float yB, float thickness, juce::uint32 colour)
{
    if (! (x0 < x1))
        return;

    const float hi = std::max (yA, yB);
    const float lo = std::min (yA, yB);
    const float d = hi - lo;

    // Vertical extent of a stroke of that thickness along the segment's slope.
    const float slope = d / (x1 - x0);
    const float th = thickness * std::sqrt (slope * slope + 1.0f);
    const float half = th * 0.5f;

    const float m1 = std::min (hi - half, lo + half);
    const float m2 = std::max (hi - half, lo + half);
    float r = m1 + 0.5f;
    float t = m2 - 0.5f;

    // A steep thin line covers each pixel row only partly: fade it by the ratio.
    float u = (d > 0.0001f && th / d < 1.0f) ? th / d : 1.0f;

    if (r > t)
    {
        // The solid part is shorter than a pixel: fold the coverage of the two ramps into alpha.
        const float v = m1 - (lo - half);
        float w = std::max (m2 - m1, 0.0f);
        if (v >= 0.0001f)
        {
            const float a = (1.0f - w) * 0.5f;
            w = w + (v >= a ? (1.0f - a / (2.0f * v)) * 2.0f * a : v);
        }
        t = r = (r + t) * 0.5f;
        u = u * juce::jlimit (0.0f, 1.0f, w);
    }

    const auto c = scaleAlpha (colour, u);
    const float start = lo - half - 0.5f;
    const float end = hi + half + 0.5f;

    if (r > start)
        addQuad (list, x0, x1, start, r, c, meterQuadRampUp);
    if (t > r)
        addQuad (list, x0, x1, r, t, c, meterQuadFull);
    if (t < end)
        addQuad (list, x0, x1, t, end, c, meterQuadRampDown);
}

void paintMeterQuads (juce::Graphics& g, const MeterQuadList& list)
{
    for (const auto& q : list)
    {
        const juce::Rectangle<float> area (q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0);
        const juce::Colour c (q.colour);

        if (q.kind <= meterQuadFull)
        {
            g.setColour (c);
        }
        else
        {
            // Premultiplied gradients make the coverage ramp linear in alpha.
            const bool rising = q.kind == meterQuadRampUp;
            g.setGradientFill (juce::ColourGradient (rising ? c.withAlpha ((juce::uint8) 0) : c, 0.0f, q.y0,
                                                     rising ? c : c.withAlpha ((juce::uint8) 0), 0.0f, q.y1,
                                                     false));
        }
        g.fillRect (area);
    }
}

