/*
 * Draws the small buttons that sit on frames and turns mouse events into one callback. The base
 * class keeps the hover flag and repaints when it changes; the subclasses read that flag in paint
 * to choose stronger or weaker colours. Colours come from the theme palette at each paint, so
 * nothing has to be refreshed here after a theme change except by repainting.
 */
#include "canvas/FrameButtons.h"

#include "look/Fonts.h"
#include "look/ThemePalette.h"

FrameButton::FrameButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void FrameButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void FrameButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void FrameButton::mouseUp (const juce::MouseEvent& e)
{
    // A drag that began on the button must not count as a click, and onClick may be unset.
    if (onClick && ! e.mouseWasDraggedSinceMouseDown())
        onClick();
}

void PopBackButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto accent = juce::Colour (themePalette().accent);

    g.setColour (accent.withAlpha (hovered ? 0.24f : 0.14f));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (accent.withAlpha (hovered ? 1.0f : 0.75f));
    // Inset by half the 1.2 stroke, so the outline's outer edge falls on the bounds instead of
    // being clipped.
    g.drawRoundedRectangle (bounds.reduced (0.6f), 6.0f, 1.2f);

    g.setColour (juce::Colour (themePalette().text));
    g.setFont (appFontSemiBold (12.0f));
    // The escaped bytes are UTF-8, so they need CharPointer_UTF8; a plain char pointer would be
    // taken as ASCII.
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xa9  Bring back")), bounds,
                juce::Justification::centred, true);
}


void WidgetGearButton::paint (juce::Graphics& g)
{
    const auto& p = themePalette();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (p.panelBackground));
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (juce::Colour (p.accent).withAlpha (hovered ? 1.0f : 0.6f));
    g.drawRoundedRectangle (bounds.reduced (0.6f), 5.0f, 1.2f);

    const float cx = (float) getWidth() * 0.5f, cy = (float) getHeight() * 0.5f;
    const float inner = 3.41f, outer = 5.5f;
    juce::Path spokes;
    for (int i = 0; i < 8; ++i)
    {
        // Eight spokes, 45 degrees apart: i = 2 gives 90 degrees, which points down because y
        // grows downwards.
        const float a = (float) i * juce::MathConstants<float>::twoPi * 0.125f;
        const juce::Line<float> spoke (cx + inner * std::cos (a), cy + inner * std::sin (a),
                                       cx + outer * std::cos (a), cy + outer * std::sin (a));
        spokes.addLineSegment (spoke, 1.4f);
    }

    g.setColour (juce::Colour (hovered ? p.text : p.icon));
    g.fillPath (spokes);
    // The ring uses the spokes' inner radius, so they start on it. The radii are fixed and do not
    // scale with the button.
    g.drawEllipse (cx - inner, cy - inner, inner * 2.0f, inner * 2.0f, 1.4f);
}
