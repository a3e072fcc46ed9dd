#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours of a Grand black key: top face, sides, front face and the grain's opacity. */
struct GrandBlackColours
{
    juce::Colour topUpper, topLower;   // top face, back to front edge
    juce::Colour sideDark, sideLight;  // side face from thin to 0.36 key widths wide; the lip
    juce::Colour frontUpper, frontLower;
    float grain = 0.035f;
};

/** The colours of an unlit Grand black key. */
GrandBlackColours grandBlackColours();

/** The colours of a black key lit in colour c. */
GrandBlackColours deriveBlackColours (juce::Colour c);

/** Each of the six colours of a mixed a fraction t toward those of b (grain from a). */
GrandBlackColours mixBlackColours (const GrandBlackColours& a, const GrandBlackColours& b, float t);

/** The process-wide 128 x 128 grain tile laid over black keys: black and white noise whose
    alpha is the noise's distance from grey, from a fixed seed so that every run looks the same. */
const juce::Image& keyGrainTexture();
