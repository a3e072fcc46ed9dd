/*
 * Paints a title-bar button from proportions of its own size and the palette as it stands at that
 * moment, so a theme change needs only a repaint. The type number picks both the glyph and the
 * hover colour.
 */
#include "look/TitleBarButton.h"

#include "look/ThemePalette.h"

TitleBarButton::TitleBarButton (int buttonType)
    : juce::Button ("titleButton"), type (buttonType)
{
}

void TitleBarButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = themePalette();
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const bool isClose = type == close;
    const bool active = highlighted || down;

    if (active)
    {
        // Both insets are taken from the width, so a tall button keeps a square-ish pad.
        g.setColour (juce::Colour (isClose ? p.alert : p.hover));
        // A 40 x 30 button gets a pad at (6.4, 6.4) measuring 27.2 x 17.2.
        g.fillRoundedRectangle (0.16f * w, 0.16f * w, w - 0.32f * w, h - 0.32f * w, 3.0f);
    }

    g.setColour (isClose && active ? juce::Colours::white : juce::Colour (p.textSecondary));

    const juce::Rectangle<float> glyph (0.36f * w, 0.36f * h, w - 0.72f * w, h - 0.72f * h);

    if (isClose)
    {
        g.drawLine (glyph.getX(), glyph.getY(), glyph.getRight(), glyph.getBottom(), 1.4f);
        g.drawLine (glyph.getRight(), glyph.getY(), glyph.getX(), glyph.getBottom(), 1.4f);
    }
    else if (type == minimise)
    {
        g.drawLine (glyph.getX(), glyph.getCentreY(), glyph.getRight(), glyph.getCentreY(), 1.4f);
    }
    else
    {
        // Any type other than close or minimise ends up here as the maximise box.
        g.drawRoundedRectangle (glyph, 1.0f, 1.2f);
    }
}
