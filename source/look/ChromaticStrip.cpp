/*
 * Draws a twelve-cell pitch-class row from state held in the component. The setters store a value
 * and ask for a repaint, most of them only when it changed. Painting goes in three layers: cells,
 * then the glow around lit ones, then the names, so the names stay on top of the glow. The static
 * layout functions do the arithmetic and the member versions feed them the current size and glow
 * switch, so drawing and outside callers get the same rectangles.
 */
#include "look/ChromaticStrip.h"

#include "fx/GlowColourField.h"
#include "look/ColourOverride.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "theory/NoteNames.h"

#include <algorithm>

namespace
{
constexpr float cellGap = 3.0f;

// Spreads the cells over the full accent range 0..1: cell 0 takes the start of a gradient, cell 11
// its end, hence 11 and not 12.
float cellPosition (int pitchClass)
{
    return (float) pitchClass / 11.0f;
}
} // namespace

void ChromaticStrip::setPitchClasses (int newRoot, const std::vector<int>& others)
{
    root = newRoot;
    pitchClasses = others;
    repaint();
}

void ChromaticStrip::setFontName (const juce::String& family)
{
    if (family == fontName)
        return;
    fontName = family;
    repaint();
}

void ChromaticStrip::setNamingScheme (int scheme)
{
    if (scheme == namingScheme)
        return;
    namingScheme = scheme;
    repaint();
}

juce::String ChromaticStrip::cellName (int pitchClass) const
{
    return pitchClassNameInChord (pitchClass, chordSpelling, namingScheme, keyIndex);
}

void ChromaticStrip::setChordSpelling (const ChordSpelling& chord)
{
    if (chord == chordSpelling)
        return;
    chordSpelling = chord;
    repaint();
}

void ChromaticStrip::setKeyIndex (int key)
{
    if (key == keyIndex)
        return;
    keyIndex = key;
    repaint();
}

int ChromaticStrip::labelHeightFor (float height)
{
    // Rounded 22% of the height, kept within 12..40: a strip 100 high gets 22, one 40 high gets
    // 12.
    return juce::jlimit (12, 40, juce::roundToInt (0.22f * height));
}

int ChromaticStrip::glowMarginFor (float height, bool glowOn)
{
    return glowOn ? juce::jlimit (4, 24, juce::roundToInt (0.14f * height)) : 0;
}

juce::Rectangle<float> ChromaticStrip::cellBoundsFor (int index, float width, float height, bool glowOn)
{
    // Twelve cells share what eleven gaps leave: at width 393 the gaps take 33, each cell is 30
    // wide and cell 1 starts at 33.
    const float cellWidth = (width - 11.0f * cellGap) / 12.0f;
    const float margin = (float) glowMarginFor (height, glowOn);
    // At height 100 with glow on, the margin takes 14 and the labels 22, leaving cells 64 high.
    // With glow off the cells grow into the margin.
    const float cellHeight = height - (float) labelHeightFor (height) - margin;
    return { (float) index * (cellWidth + cellGap), margin, cellWidth, cellHeight };
}

int ChromaticStrip::labelHeight() const
{
    return labelHeightFor ((float) getHeight());
}

int ChromaticStrip::glowMargin() const
{
    return glowMarginFor ((float) getHeight(), glowEnabledNow());
}

juce::Rectangle<float> ChromaticStrip::cellBounds (int index) const
{
    return cellBoundsFor (index, (float) getWidth(), (float) getHeight(), glowEnabledNow());
}

bool ChromaticStrip::isLit (int pitchClass) const
{
    // A root of -1 equals no cell index, so it lights nothing. A root repeated in the list does no
    // harm.
    return pitchClass == root || std::find (pitchClasses.begin(), pitchClasses.end(), pitchClass) != pitchClasses.end();
}

void ChromaticStrip::paint (juce::Graphics& g)
{
    const auto& p = themePalette();

    for (int i = 0; i < 12; ++i)
    {
        const auto cell = cellBounds (i);
        const bool lit = isLit (i);
        const juce::Colour c (accentColourAt (cellPosition (i)));

        g.setColour (lit ? c : juce::Colour (p.surface));
        g.fillRoundedRectangle (cell, 1.0f);
        g.setColour (lit ? c : juce::Colour (p.outline));
        // The half-pixel inset keeps the one-pixel outline inside the cell, and the clamps stop
        // tiny cells from getting a negative size.
        g.drawRoundedRectangle (cell.getX() + 0.5f, cell.getY() + 0.5f, juce::jmax (cell.getWidth() - 1.0f, 0.0f),
                                juce::jmax (cell.getHeight() - 1.0f, 0.0f), 1.0f, 1.0f);
    }

    if (glowEnabledNow())
        paintGlow (g);

    const int lh = labelHeight();
    const auto cellWidth = cellBounds (0).getWidth();
    g.setColour (juce::Colour (p.textFaint));
    g.setFont (monoFontFor (fontName, juce::jlimit (8.0f, 20.0f, 0.72f * (float) lh), 400));
    for (int i = 0; i < 12; ++i)
    {
        const auto step = cellWidth + cellGap;
        g.drawFittedText (cellName (i),
                          (int) ((float) i * step), getHeight() - lh, (int) cellWidth, lh,
                          juce::Justification::centred, 1, 0.75f);
    }
}

void ChromaticStrip::paintGlow (juce::Graphics& g)
{
    const float cellHeight = cellBounds (0).getHeight();
    juce::Path litCells;
    GlowColourField field (cellHeight);
    juce::RectangleList<int> glowClip (getLocalBounds());

    for (int i = 0; i < 12; ++i)
    {
        if (! isLit (i))
            continue;
        const auto cell = cellBounds (i);
        litCells.addRoundedRectangle (cell, 1.0f);
        field.addRect (cell, accentColourAt (cellPosition (i)));
        // Rounding outwards also removes the partly covered edge pixels, so no glow tints the rim
        // of a lit cell.
        glowClip.subtract (cell.getSmallestIntegerContainer());
    }

    if (litCells.isEmpty())
        return;

    // The glow shows around the lit cells, not on them.
    juce::Graphics::ScopedSaveState state (g);
    // The saved state ends with this method; without it the names painted next would be clipped
    // too.
    g.reduceClipRegion (glowClip);

    bloom.setArea (getLocalBounds(), juce::roundToInt (0.35f * cellHeight));
    field.applyTo (bloom);
    // A single colour gets full alpha forced on; several colours pass the theme accent here.
    const auto colour = field.isMultiColour() ? juce::Colour (themePalette().accent)
                                              : juce::Colour (field.firstColour() | 0xFF000000u);
    bloom.drawGlow (g, litCells, colour, cellHeight, 1.0f);
}
