/*
 * Scales a colour's channels by one shared, capped factor.
 */
#include "look/BrightenColour.h"

juce::Colour brightenColour (juce::uint32 argb, float gain, float alpha)
{
    const juce::Colour c (argb);
    const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    const float m = juce::jmax (r, g, b);
    // Black skips the division; a peak of 0.5 cuts gain 3 to 2.
    const float k = (m > 0.000001f && 1.0f / m < gain) ? 1.0f / m : gain;
    return juce::Colour::fromFloatRGBA (k * r, k * g, k * b, juce::jlimit (0.0f, 1.0f, alpha));
}
