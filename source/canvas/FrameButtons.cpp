#include "canvas/FrameButtons.h"

#include "look/Fonts.h"
#include "look/ThemePalette.h"

namespace
{
// Shared by both buttons: hover tracking and a click that was not a drag.
void setHover (juce::Component& c, bool& hovered, bool on)
{
    hovered = on;
    c.repaint();
}

void clickUnlessDragged (const juce::MouseEvent& e, const std::function<void()>& onClick)
{
    if (onClick && ! e.mouseWasDraggedSinceMouseDown())
        onClick();
}
} // namespace

PopBackButton::PopBackButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PopBackButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto accent = juce::Colour (themePalette().accent);

    g.setColour (accent.withAlpha (hovered ? 0.24f : 0.14f));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (accent.withAlpha (hovered ? 1.0f : 0.75f));
    g.drawRoundedRectangle (bounds.reduced (0.6f), 6.0f, 1.2f);

    g.setColour (juce::Colour (themePalette().text));
    g.setFont (appFontSemiBold (12.0f));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xa9  Bring back")), bounds,
                juce::Justification::centred, true);
}

void PopBackButton::mouseEnter (const juce::MouseEvent&) { setHover (*this, hovered, true); }
void PopBackButton::mouseExit (const juce::MouseEvent&) { setHover (*this, hovered, false); }
void PopBackButton::mouseUp (const juce::MouseEvent& e) { clickUnlessDragged (e, onClick); }

WidgetGearButton::WidgetGearButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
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
        const float a = (float) i * juce::MathConstants<float>::twoPi * 0.125f;
        const juce::Line<float> spoke (cx + inner * std::cos (a), cy + inner * std::sin (a),
                                       cx + outer * std::cos (a), cy + outer * std::sin (a));
        spokes.addLineSegment (spoke, 1.4f);
    }

    g.setColour (juce::Colour (hovered ? p.text : p.icon));
    g.fillPath (spokes);
    g.drawEllipse (cx - inner, cy - inner, inner * 2.0f, inner * 2.0f, 1.4f);
}

void WidgetGearButton::mouseEnter (const juce::MouseEvent&) { setHover (*this, hovered, true); }
void WidgetGearButton::mouseExit (const juce::MouseEvent&) { setHover (*this, hovered, false); }
void WidgetGearButton::mouseUp (const juce::MouseEvent& e) { clickUnlessDragged (e, onClick); }
