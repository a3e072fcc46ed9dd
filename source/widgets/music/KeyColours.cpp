/*
 * Chooses colours for lit keys and their labels. A stored mode is first resolved to an effective
 * one, which selects a rainbow round the tonic, a colour map or the accent paint. Separate steps
 * then adapt a colour to the look or the sustain pedal, or pick a readable label.
 */
#include "widgets/music/KeyColours.h"

#include "look/ColourMaps.h"
#include "theory/ChordTypes.h"

#include <cmath>

juce::Colour fifthsRainbowColour (int pitchClass, int tonic, float saturation, float brightness, float alpha)
{
    const int i = pitchClassOf (pitchClass - tonic);
    const int steps = (7 * i) % 12;
    float hue = (float) steps / 12.0f + 0.6667f;
    // Wraps the hue into 0..1: a fifth above the tonic is one step, hue 0.75, while six steps
    // reach 1.1667 and wrap to 0.1667.
    hue -= std::floor (hue);
    return juce::Colour::fromHSV (hue, saturation, brightness, alpha);
}

int effectiveKeyColourMode (int mode, bool neon) noexcept
{
    if (mode < 0)
        return neon ? keyColourRainbow : keyColourAccent;
    return juce::jmin (mode, keyColourFirstMap + numColourMaps - 1);
}

juce::Colour accentKeyColour (const AccentPaint& paint, float position)
{
    return juce::Colour (paint.colourAt (position)).withMultipliedAlpha (187.0f / 255.0f);
}

juce::Colour keyColourByMode (int effectiveMode, int note, int keyIndex, const AccentPaint& accent, float rangePosition)
{
    const int pc = pitchClassOf (note);
    if (effectiveMode == keyColourRainbow)
        return fifthsRainbowColour (pc, pitchClassOf (keyIndex), 0.95f, 1.0f, 1.0f);
    if (effectiveMode >= keyColourFirstMap)
    {
        // Counted from C whatever the key: C gives 0 and map position 0.45, F gives 11 / 11 and
        // 1.0, so positions below 0.45 are not used.
        const float f = juce::jlimit (0.0f, 1.0f, (float) ((pc * 7) % 12) / 11.0f);
        return juce::Colour (colourMapColour (effectiveMode - keyColourFirstMap, 0.45f + 0.55f * f));
    }
    return accentKeyColour (accent, rangePosition);
}

juce::Colour litKeyColour (juce::Colour c, bool neon, float styleSaturation)
{
    if (neon)
        return juce::Colour (c.getHue(), juce::jmin (1.0f, c.getSaturation() * styleSaturation), c.getBrightness(), c.getFloatAlpha());
    // Replaces the alpha, whereas accentKeyColour scales it.
    return c.withAlpha ((juce::uint8) 0xBB);
}

juce::Colour sustainTintColour (juce::Colour c, bool neon)
{
    const float sat = juce::jmin (1.0f, c.getSaturation() * (neon ? 0.26f : 0.5f));
    const float bright = juce::jmin (1.0f, c.getBrightness() * 1.15f);
    return juce::Colour (c.getHue(), sat, bright, c.getFloatAlpha());
}

juce::uint32 contrastLabelColour (const juce::Array<juce::Colour>& testColours, juce::Colour whiteKey, juce::Colour blackKey)
{
    auto perceived = [] (juce::Colour c)
    {
        const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
        return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    };
    float darkest = 1.0f, leastLight = 1.0f;
    for (const auto& c : testColours)
        for (const auto base : { whiteKey, blackKey })
        {
            // Test colours may be translucent, so each is judged as it appears over both key
            // colours.
            const float b = perceived (base.overlaidWith (c));
            darkest = juce::jmin (darkest, b);
            leastLight = juce::jmin (leastLight, 1.0f - b);
        }
    // Compares worst cases: perceived values from 0.3 to 0.9 leave 0.3 for black and 0.1 for
    // white, so black wins. A tie or an empty list also gives black.
    return darkest >= leastLight ? 0xFF000000u : 0xFFFFFFFFu;
}
