/*
 * Computes where keys lie, how many fit a width, and how their faces, edges and glide tints are
 * shaped. The functions keep no state and depend only on their arguments. Key positions come from
 * a table of offsets within an octave of seven white keys, first in key widths and then rounded to
 * pixels. That table appears twice, for drawing and for fitting, and both copies must agree or the
 * fitted width won't match the drawn keys.
 */
#include "widgets/music/KeyboardGeometry.h"

#include <cmath>

int roundHalfAway (double x) noexcept
{
    return (int) std::round (x);
}

// The note must not be negative, as its remainder indexes the table.
juce::Range<float> keyRangeFor (int note, float keyWidth, float blackWidthProportion) noexcept
{
    const double r = blackWidthProportion;
    // Each black key starts left of a boundary between white keys by a share of its width r: 0.6
    // for pitch class 1, 0.4 for 3, then 0.7, 0.5 and 0.3.
    const double offsets[12] = { 0.0, 1.0 - 0.6 * r, 1.0, 2.0 - 0.4 * r, 2.0, 3.0, 4.0 - 0.7 * r,
                                 4.0, 5.0 - 0.5 * r, 5.0, 6.0 - 0.3 * r, 6.0 };
    const int octave = note / 12;
    const int pc = note % 12;
    const double kw = keyWidth;
    const double start = octave * 7.0 * kw + offsets[pc] * kw;
    const double length = isBlackKey (pc) ? kw * r : kw;
    // Both ends are rounded from exact positions, so adjoining white keys share an edge without
    // gaps and rounding errors don't add up. Note 61 with keys 20 wide and r 0.6 starts at 700 +
    // 12.8, giving 713..725.
    const int s = roundHalfAway (start);
    const int e = juce::jmax (s, roundHalfAway (start + length));
    return { (float) s, (float) e };
}

namespace
{
// Where a key starts and ends along the keyboard, in key widths from note 0 (unrounded).
juce::Range<double> keySpanOf (int note, double r) noexcept
{
    const double offsets[12] = { 0.0, 1.0 - 0.6 * r, 1.0, 2.0 - 0.4 * r, 2.0, 3.0, 4.0 - 0.7 * r,
                                 4.0, 5.0 - 0.5 * r, 5.0, 6.0 - 0.3 * r, 6.0 };
    const double start = (note / 12) * 7.0 + offsets[note % 12];
    return { start, start + (isBlackKey (note) ? r : 1.0) };
}
} // namespace

double keyboardSpanInKeys (int low, int high, float blackWidthProportion) noexcept
{
    low = juce::jlimit (0, 127, low);
    // A reversed range collapses to the single key low.
    high = juce::jlimit (low, 127, high);
    double end = keySpanOf (high, blackWidthProportion).getEnd();
    // Compares with the key below, so the span reaches the furthest end. Notes 60..61 with r 0.6
    // give 36.24 - 35 = 1.24 key widths.
    if (high > low)
        end = juce::jmax (end, keySpanOf (high - 1, blackWidthProportion).getEnd());
    return end - keySpanOf (low, blackWidthProportion).getStart();
}

KeyboardFit fitKeyboard (int low, int high, int widthPx, float blackWidthProportion) noexcept
{
    constexpr float floorWidth = 4.0f;
    KeyboardFit fit { low, high, floorWidth };
    const double room = (double) widthPx - 1.0;
    // Returns the range unchanged at the floor width, which also avoids dividing by a useless span
    // below.
    if (room <= 0.0 || high < low)
        return fit;

    // Drop keys from the end further from the range's centre until what is left fits.
    const double centre = 0.5 * (low + high);
    // Stops at one key at the latest. For 60..72 in 30 px, 8 keys need 32 of the 29 px available;
    // the tie drops note 72, and the 7 white keys left are 29 / 7 = 4.14 wide.
    while (fit.high > fit.low && keyboardSpanInKeys (fit.low, fit.high, blackWidthProportion) * floorWidth > room)
    {
        if ((double) fit.high - centre >= centre - (double) fit.low)
            --fit.high;
        else
            ++fit.low;
    }
    fit.keyWidth = juce::jmax (floorWidth, (float) (room / keyboardSpanInKeys (fit.low, fit.high, blackWidthProportion)));
    return fit;
}

float keyPositionAcross (juce::Rectangle<float> key, float componentWidth) noexcept
{
    if (componentWidth <= 0.0f)
        return 0.0f;
    const float half = componentWidth * 0.5f;
    return juce::jlimit (-1.0f, 1.0f, (key.getCentreX() - half) / half);
}

float blackKeySideOffset (juce::Rectangle<float> key, float componentWidth, bool down) noexcept
{
    const float w = key.getWidth();
    // Up to 0.26 of the key width at the keyboard's ends, negative on the left half, and a little
    // less while the key is down.
    float s = keyPositionAcross (key, componentWidth) * 0.26f * w;
    if (down)
        s *= 0.88f;
    const float tenth = 0.1f * w;
    // Only the part beyond a tenth is rounded. A key 12 wide at position 0.9 gives 2.808, so 1.2 +
    // round (1.608) = 3.2; pressed, it gives 2.2.
    if (std::abs (s) > tenth)
        s = (s < 0.0f ? -1.0f : 1.0f) * ((float) roundHalfAway (std::abs (s) - tenth) + tenth);
    return s;
}

juce::Rectangle<float> blackKeyFaceRect (juce::Rectangle<float> key, float componentWidth, bool down) noexcept
{
    // Removes the tenth again, leaving the whole pixels: 3.2 - 1.2 widens the key by 2.
    const float b = std::abs (blackKeySideOffset (key, componentWidth, down)) - 0.1f * key.getWidth();
    if (b <= 0.0f)
        return key;
    if (keyPositionAcross (key, componentWidth) > 0.0f)
        return key.withWidth (key.getWidth() + b);
    // withLeft keeps the right edge in place, so the key grows to the left only.
    return key.withLeft (key.getX() - b);
}

float neonTopBand (bool neon, float height, float keyWidth) noexcept
{
    return neon ? juce::jmin (0.11f * height, 0.7f * keyWidth) : 0.0f;
}

float usableKeyLength (float height, float band) noexcept
{
    // The inner floor keeps at least 2 px when the band takes up most of the height. Height 120
    // with a band of 13.2 gives 106.8 - 13.2 = 93.6.
    return juce::jmax (height - band, band + 2.0f) - band;
}

float blackKeyLength (float blackLengthProportion, float height, float band) noexcept
{
    if (band == 0.0f)
        return blackLengthProportion * height;
    return blackLengthProportion * usableKeyLength (height, band);
}

int keyEdgeWidth (float keyWidth) noexcept
{
    return juce::jlimit (1, 3, juce::roundToInt (0.045f * keyWidth));
}

void addRoundedBottomRect (juce::Path& path, float x, float y, float w, float h, float corner)
{
    const float e = juce::jmin (corner, w * 0.5f, h * 0.5f);
    if (e <= 0.5f)
    {
        path.addRectangle (x, y, w, h);
        return;
    }
    // Control points 0.45 of the radius from the corner make each curve close to a quarter circle.
    const float k = 0.45f * e;
    path.startNewSubPath (x, y);
    path.lineTo (x + w, y);
    path.lineTo (x + w, y + h - e);
    path.cubicTo (x + w, y + h - k, x + w - k, y + h, x + w - e, y + h);
    path.lineTo (x + e, y + h);
    path.cubicTo (x + k, y + h, x, y + h - k, x, y + h - e);
    path.closeSubPath();
}

void fillRoundedBottomRect (juce::Graphics& g, float x, float y, float w, float h, float corner)
{
    // One path rather than a rounded rectangle plus a rectangle over it: the overlap would be
    // painted twice and show through translucent fills.
    if (juce::jmin (corner, w * 0.5f, h * 0.5f) <= 0.5f)
    {
        g.fillRect (juce::Rectangle<float> (x, y, w, h));
        return;
    }
    juce::Path path;
    addRoundedBottomRect (path, x, y, w, h, corner);
    g.fillPath (path);
}

float rangePositionOf (int note, int lowest, int highest) noexcept
{
    if (highest <= lowest)
        return 0.5f;
    return juce::jlimit (0.0f, 1.0f, (float) (note - lowest) / (float) (highest - lowest));
}

juce::Colour withBlendedAlpha (juce::Colour c) noexcept
{
    const float a = c.getFloatAlpha();
    // The same coverage as painting the tint twice: alpha 0.5 becomes 0.75, stored as 191.
    const float blended = 1.0f - (1.0f - a) * (1.0f - a);
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt (blended * 255.0f)));
}

GlideTarget glideTarget (int note, float bendSemitones, int lowest, int highest) noexcept
{
    const float w = juce::jlimit ((float) lowest, (float) highest, (float) note + bendSemitones);
    GlideTarget t;
    // Rounding down keeps the fraction positive for downward bends too: note 60 bent by -0.25 is
    // key 59 with fraction 0.75.
    t.key = (int) std::floor (w);
    t.fraction = w - (float) t.key;
    // Keeps key + 1 inside the range whenever the fraction is above 0.
    if (t.key >= highest)
    {
        t.key = highest;
        t.fraction = 0.0f;
    }
    return t;
}

juce::uint8 glideWashAlpha (float weight) noexcept
{
    // Full weight gives 0.45 * 255, rounded to 115, so the key stays visible under the wash.
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (weight * 0.45f * 255.0f));
}
