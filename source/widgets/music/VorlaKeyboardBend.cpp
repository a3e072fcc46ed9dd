// The pitch-bend display: lit keys shifted to the nearest semitone with a ghost of the next key
// (shift mode), or a wash and a sliding pill at the bent pitch (glide mode).

#include "widgets/music/VorlaKeyboardComponent.h"

#include "look/ColourOverride.h"
#include "widgets/music/KeyColours.h"
#include "widgets/music/KeyboardGeometry.h"

#include <cmath>

void VorlaKeyboardComponent::paintBend (juce::Graphics& g)
{
    // bendShift() and setBend() use the same 0.03 limit; a change to it here alone would make
    // drawing, key shift and repainting disagree.
    if (std::abs (bend) < 0.03f || ! isHorizontal() || getHeight() < 1)
        return;
    if (bendMode == 1)
        paintBendShift (g);
    else
        paintBendGlide (g);
}

void VorlaKeyboardComponent::paintBendShift (juce::Graphics& g)
{
    const int c = bendShift();
    // The lit keys already sit at the rounded bend, and the rest, from -0.5 to 0.5, is doubled
    // into the ghost's strength. A bend of 1.3 gives c 1, a 0.3 and e 0.6, so held key 60 is lit
    // at 61 with its ghost at 62. At 0.7, a is -0.3 and the ghost is key 60 itself.
    const float a = bend - (float) c;
    const float e = juce::jlimit (0.0f, 1.0f, 2.0f * std::abs (a));
    if (e < 0.02f)
        return;

    for (int j = getRangeStart(); j <= getRangeEnd(); ++j)
    {
        if (! isKeyDown (j))
            continue;
        // The key the residual bend leans toward fades in with the residual.
        const int ghost = a > 0.0f ? j + c + 1 : j + c - 1;
        // With 60 and 61 held at a bend of 0.3, key 60 gets no ghost, because 61 is already lit.
        if (! isInRange (ghost) || isKeyShownDown (ghost))
            continue;
        const auto lit = litColour (ghost);
        const auto tinted = isSustainTinted (j + c) ? sustainTintColour (lit, isNeon()) : lit;
        const float a0 = tinted.getFloatAlpha();
        juce::Path shape;
        addKeyShape (shape, ghost);
        // Matches two coats of the colour, scaled by the residual: an a0 of 0.5 gives 0.75 times
        // e.
        g.setColour (tinted.withAlpha ((1.0f - (1.0f - a0) * (1.0f - a0)) * e));
        g.fillPath (shape);
    }
}

void VorlaKeyboardComponent::paintBendGlide (juce::Graphics& g)
{
    std::vector<int> down;
    for (int j = getRangeStart(); j <= getRangeEnd(); ++j)
        if (isKeyDown (j))
            down.push_back (j);
    if (down.empty())
        return;

    const float H = (float) getHeight(), kw = getKeyWidth();
    const float m = neonTopBand (isNeon(), H, kw);
    const float L = juce::jmax (H - m, m + 2.0f);
    const float BL = blackKeyLength (style.blackLength, H, m);
    const float lower = juce::jmax (L - (BL + m), 2.0f);
    // The height is 0.6 of the strip below the black keys, held between 3 pixels and 0.45 of a key
    // width: lower 40 and kw 20 give 9. When the key is too narrow for both limits, the minimum
    // wins.
    const float ph = 0.45f * kw >= 3.0f ? juce::jmin (juce::jmax (0.6f * lower, 3.0f), 0.45f * kw) : 3.0f;
    const float pw = juce::jmax (0.6f * kw, 4.0f);
    const float cy = BL + m + lower * 0.5f;
    const int lowest = getRangeStart(), highest = getRangeEnd();
    auto centreOf = [this] (int note) { return getRectangleForKey (note).getCentreX(); };

    struct Pill
    {
        juce::Rectangle<float> box;
        juce::Colour colour;
    };
    // Pills are collected here and drawn after the loop, so a later note's wash can't cover an
    // earlier note's pill.
    std::vector<Pill> pills;
    std::map<juce::uint32, juce::Path> pillsByColour;

    for (const int v : down)
    {
        const auto target = glideTarget (v, bend, lowest, highest);
        const int B = target.key;
        const float f = target.fraction;
        const auto C = keyColour (v);

        for (const auto& [key, weight] : { std::pair<int, float> { B, 1.0f - f }, std::pair<int, float> { B + 1, f } })
        {
            if (weight < 0.02f || key > highest)
                continue;
            juce::Path shape;
            addKeyShape (shape, key);
            g.setColour (C.withAlpha (glideWashAlpha (weight)));
            g.fillPath (shape);
        }

        // A fraction of 0 skips the lookup of B + 1, which lies outside the range when B is the
        // highest key.
        const float cx = f == 0.0f ? centreOf (B) : centreOf (B) + (centreOf (B + 1) - centreOf (B)) * f;
        Pill pill { { cx - pw * 0.5f, cy - ph * 0.5f, pw, ph }, C.withAlpha (1.0f) };
        pillsByColour[pill.colour.getARGB()].addRoundedRectangle (pill.box, ph * 0.5f);
        pills.push_back (pill);
    }

    if (glowEnabledNow())
        paintPillGlows (g, pillsByColour);

    for (const auto& pill : pills)
    {
        g.setColour (pill.colour);
        g.fillRoundedRectangle (pill.box, ph * 0.5f);
        // Neon's background is see-through and its lit key has the pill's own colour, so there
        // the outline contrasts with the pill instead.
        g.setColour (isNeon() ? pill.colour.contrasting (1.0f).withAlpha ((juce::uint8) 0xB0)
                              : juce::Colour (style.background).withAlpha ((juce::uint8) 0x8C));
        g.drawRoundedRectangle (pill.box, ph * 0.5f, 1.0f);
    }
}
