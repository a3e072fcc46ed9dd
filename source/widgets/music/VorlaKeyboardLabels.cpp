// Octave labels on the C keys and the owner's note labels on sounding keys.

#include "widgets/music/VorlaKeyboardComponent.h"

#include "look/ColourOverride.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "theory/NoteNames.h"
#include "widgets/music/KeyColours.h"
#include "widgets/music/KeyboardGeometry.h"

juce::String VorlaKeyboardComponent::getWhiteNoteText (int note)
{
    if (note % 12 != 0)
        return {};
    // Spelled in the key and naming scheme, so that C can read B#3 in C# major.
    return noteNameInKey (note, getOctaveForMiddleC(), namingScheme, keyIndex);
}

juce::Font VorlaKeyboardComponent::labelFont (float height) const
{
    if (labelFontName.isNotEmpty())
        return fontForFamily (labelFontName, height, 500);
    if (noteFontName().isNotEmpty())
        return fontForFamily (noteFontName(), height, 500);
    return fontFromTypeface (FontRegistry::instance().sansTypeface (500), height);
}

float VorlaKeyboardComponent::labelFontHeight (float availableWidth, float probeWidth) const noexcept
{
    if (availableWidth <= 0.0f || probeWidth <= 0.0f)
        return 0.0f;
    const float cap = juce::jlimit (8.0f, 22.0f, 0.62f * getKeyWidth());
    return juce::jmin (availableWidth / (0.85f * probeWidth) * 100.0f, cap);
}

juce::uint32 VorlaKeyboardComponent::noteLabelColour() const
{
    if (style.labelColour != 0)
        return style.labelColour;

    // Test the colours the lit keys can take: the twelve pitch classes' lit colours, or the
    // stops of a gradient accent laid along the keyboard.
    const auto& o = colourOverride();
    const auto& accent = o.active ? o.paint : appAccentPaint();
    juce::Array<juce::Colour> tests;
    if (effectiveKeyColourMode (keyColourMode, isNeon()) != keyColourAccent || ! accent.isGradient())
    {
        for (int n = 0; n < 12; ++n)
            tests.add (litColour (n));
    }
    else
    {
        const auto strongAlpha = (juce::uint8) (themePalette().accentKey >> 24);
        for (const auto& stop : accent.stops)
        {
            auto c = juce::Colour (stop.colour).withAlpha (strongAlpha);
            if (isNeon())
                c = c.withSaturation (juce::jmin (1.0f, c.getSaturation() * style.saturation));
            tests.add (c);
        }
    }
    return contrastLabelColour (tests, juce::Colour (style.whiteBottom), juce::Colour (style.blackBottom));
}

void VorlaKeyboardComponent::paintOctaveLabel (juce::Graphics& g, int note, juce::Rectangle<float> area)
{
    // A note label stands on this key when its note is bent onto it (labels travel with the
    // shifted keys); the octave label then gives way.
    if (! showOctaves || noteLabels.count (note - bendShift()) != 0 || ! isHorizontal())
        return;
    const auto text = getWhiteNoteText (note);
    if (text.isEmpty())
        return;
    g.setColour (findColour (textLabelColourId));
    g.setFont (labelFont (juce::jlimit (8.0f, 26.0f, 0.6f * getKeyWidth())).withHorizontalScale (0.8f));
    g.drawText (text,
                juce::Rectangle<float> (area.getX() + 1.0f, area.getY(), juce::jmax (area.getWidth() - 1.0f, 0.0f),
                                        juce::jmax (area.getHeight() - 2.0f, 0.0f)),
                juce::Justification::centredBottom, false);
}

void VorlaKeyboardComponent::paintNoteLabels (juce::Graphics& g)
{
    if (noteLabels.empty() || ! isHorizontal())
        return;

    juce::String probe = labelProbe;
    if (probe.isEmpty())
        for (const auto& entry : noteLabels) // ascending notes: the lowest wins a tie
            if (entry.second.length() > probe.length())
                probe = entry.second;
    if (probe.isEmpty())
        return;

    // One measurement per paint: every label shares one font height.
    const float probeWidth = labelFont (100.0f).getStringWidthFloat (probe);
    if (probeWidth <= 0.0f)
        return;
    const float kw = getKeyWidth();
    const float hw = labelFontHeight (kw - 2.0f - 2.0f * style.whiteGap, probeWidth);
    const float hb = labelFontHeight (kw * getBlackNoteWidthProportion() - 2.0f, probeWidth);
    const bool blackLabels = juce::jmin (hw, hb) >= 8.0f;
    const float c = blackLabels ? juce::jmin (hw, hb) : hw;
    if (c < 8.0f)
        return;

    g.setColour (juce::Colour (noteLabelColour()));
    g.setFont (labelFont (c));
    const int shift = bendShift();
    const float BL = blackKeyLength (style.blackLength, (float) getHeight(), 0.0f);

    for (const auto& [note, text] : noteLabels)
    {
        const int key = note + shift; // labels travel with shifted keys
        if (! isInRange (key) || text.isEmpty() || (isBlackKey (key) && ! blackLabels))
            continue;

        juce::Rectangle<float> box;
        const auto r = getRectangleForKey (key);
        if (isNeon())
            box = keyFaces (key, style.whiteGap).lower;
        else if (isBlackKey (key))
            box = r;
        else
        {
            const float i = (glowOnInPaint && isKeyLit (key)) ? 0.0f : style.whiteGap;
            box = juce::Rectangle<float>::leftTopRightBottom (r.getX() + i, BL, r.getRight() - i, r.getBottom());
        }
        if (box.isEmpty())
            continue;

        const float t0 = box.getY();
        const float t = juce::jmax (box.getHeight(), 0.0f);
        const float margin = juce::jmax (juce::jmin (0.33f * t, 0.55f * c), 2.0f);
        const float bottom = t0 + juce::jmax (t - margin, 0.0f);
        const juce::Rectangle<float> textBox (box.getX() + 1.0f, t0, juce::jmax (box.getWidth() - 2.0f, 0.0f), bottom - t0);
        g.drawFittedText (text, textBox.getSmallestIntegerContainer(), juce::Justification::centredBottom, 1, 0.7f);
    }
}
