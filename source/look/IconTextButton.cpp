/*
 * Draws a button whose swatch, icon, label and chevron form one centred run. layout() measures
 * that run for both getIdealWidth() and paintButton(), so the steps by which painting moves along
 * must add up to the widths measured there. The setters store state and request a repaint but do
 * not resize the button; an owner that wants a fitting width has to ask for getIdealWidth() again.
 */
#include "look/IconTextButton.h"

#include "look/ButtonIcons.h"
#include "look/Fonts.h"
#include "look/TextMetrics.h"
#include "look/ThemePalette.h"

#include <cmath>

namespace
{
constexpr int downArrowIcon = 17;

// Perceived brightness of an opaque colour, 0..1.
float perceivedBrightness (juce::Colour c)
{
    const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    // The three weights add up to 1, so white gives 1 and black 0. Pure yellow gives about 0.97
    // and pure blue about 0.26.
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}
} // namespace

void IconTextButton::setIcon (int newIconId)
{
    iconId = newIconId;
    repaint();
}

void IconTextButton::setVariant (int newVariant)
{
    variant = juce::jlimit (0, 3, newVariant);
    repaint();
}

void IconTextButton::setIconOnly (bool shouldBeIconOnly)
{
    iconOnly = shouldBeIconOnly;
    repaint();
}

void IconTextButton::setMonoLabel()
{
    monoLabel = true;
    repaint();
}

void IconTextButton::setChevron()
{
    chevron = true;
    repaint();
}

void IconTextButton::setSwatchColour (juce::uint32 argb)
{
    if (swatchColour == argb)
        return;
    swatchColour = argb;
    repaint();
}

IconTextButton::Layout IconTextButton::layout() const
{
    const float s = themePalette().uiScale;
    Layout l;
    l.font = monoLabel ? uiMonoFont (11.5f * s, 500) : uiFont (14.0f * s, 500);
    l.label = iconOnly ? juce::String() : getButtonText();
    l.labelWidth = glyphRunWidth (l.font, l.label);

    const bool hasIcon = iconId != 0;
    const bool hasLabel = l.label.isNotEmpty();
    // At scale 1, an icon, a 40 px label and a chevron make 12 + 8 + 40 + 13 = 73; a swatch adds
    // 14. The 8 px gap exists only between an icon and a label, so an icon alone stays centred.
    l.contentWidth = (hasIcon ? 12.0f * s : 0.0f) + (swatchColour != 0 ? 14.0f * s : 0.0f)
                     + (hasIcon && hasLabel ? 8.0f * s : 0.0f) + l.labelWidth + (chevron ? 13.0f * s : 0.0f);
    return l;
}

int IconTextButton::getIdealWidth() const
{
    const float s = themePalette().uiScale;
    const auto l = layout();
    // The padding is the total for both sides. The 73 px run above gets 26 in a plain button, 99
    // in all, and 20 in a field, 93 in all.
    const float padding = variant == field ? (l.label.isNotEmpty() ? 20.0f : 16.0f) * s : 26.0f * s;
    return juce::roundToInt (padding) + juce::roundToInt (l.contentWidth);
}

juce::Colour IconTextButton::labelColour() const
{
    const auto& p = themePalette();
    juce::Colour c;
    switch (variant)
    {
        case filled:
            // Dark text on a bright accent and white on the rest, so the label stays readable
            // whatever accent the theme has.
            c = perceivedBrightness (juce::Colour (p.accent)) > 0.72f ? juce::Colour (0xFF16161Au) : juce::Colours::white;
            break;
        case accentOutline: c = juce::Colour (p.accent); break;
        case field: c = juce::Colour (iconOnly || getButtonText().isEmpty() ? p.icon : p.text); break;
        default: c = juce::Colour (p.textSecondary); break;
    }
    // An alpha of 102 out of 255 is 40%, the same fade paintButton() gives a disabled swatch or
    // filled background.
    return isEnabled() ? c : c.withAlpha ((juce::uint8) 102);
}

void IconTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = themePalette();
    const float s = p.uiScale;
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const bool enabled = isEnabled();
    const juce::Rectangle<float> whole (0.0f, 0.0f, w, h);
    // Inset by half a pixel so that a 1 px stroke, centred on its path, covers whole pixels and
    // stays inside the bounds.
    const juce::Rectangle<float> outlineBox (0.5f, 0.5f, w - 1.0f, h - 1.0f);

    // 1. Background.
    if (variant == filled)
    {
        const juce::Colour accent (p.accent);
        // Disabled wins over pressed, and pressed over highlighted.
        g.setColour (! enabled ? accent.withAlpha (0.4f)
                               : down ? accent.darker (0.12f)
                                      : highlighted ? accent.brighter (0.08f) : accent);
        g.fillRoundedRectangle (whole, 1.5f);
    }
    else if (variant == field)
    {
        g.setColour (juce::Colour (p.inputBackground));
        g.fillRoundedRectangle (whole, 4.0f);
        if (down || highlighted)
        {
            g.setColour (juce::Colour (p.controlHover).withAlpha (down ? 0.9f : 0.5f));
            g.fillRoundedRectangle (whole, 4.0f);
        }

        if (dashedBorder)
        {
            juce::Path border, dashed;
            border.addRoundedRectangle (outlineBox, 4.0f);
            const float dashes[] = { 3.0f, 3.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, border, dashes, 2);
            g.setColour (juce::Colour (p.outlineStrong));
            g.fillPath (dashed);
        }
        else
        {
            g.setColour (juce::Colour (p.controlBorder));
            g.drawRoundedRectangle (outlineBox, 4.0f, 1.0f);
        }
    }
    else
    {
        if (down || highlighted)
        {
            g.setColour (juce::Colour (p.surface).withAlpha (down ? 0.9f : 0.5f));
            g.fillRoundedRectangle (whole, 1.5f);
        }
        g.setColour (juce::Colour (variant == accentOutline ? p.accent : p.outline));
        g.drawRoundedRectangle (outlineBox, 1.5f, 1.0f);
    }

    // 2.-4. Colour, font and the centred run of content.
    const auto colour = labelColour();
    const auto l = layout();
    // x is the left edge of the next item and moves right as each one is drawn. It starts below
    // zero when the content is wider than the button, which then cuts off both ends equally.
    float x = (w - l.contentWidth) * 0.5f;
    const float cy = h * 0.5f;

    // 5. Swatch.
    if (swatchColour != 0)
    {
        const juce::Colour swatch (swatchColour);
        g.setColour (enabled ? swatch : swatch.withMultipliedAlpha (0.4f));
        // The dot is 6 wide and the step 14, which leaves a gap of 8 before the next item.
        g.fillEllipse (x, cy - 3.0f * s, 6.0f * s, 6.0f * s);
        x += 14.0f * s;
    }

    // 6. Icon.
    if (iconId != 0)
    {
        const float side = 12.0f * s;
        // The down arrow takes the accent in every variant and does not fade when the button is
        // disabled.
        drawButtonIcon (g, iconId, { x, cy - side * 0.5f, side, side },
                        iconId == downArrowIcon ? juce::Colour (p.accent) : colour);
        x += l.label.isNotEmpty() ? side + 8.0f * s : side;
    }

    // 7. Label.
    if (l.label.isNotEmpty())
    {
        g.setColour (colour);
        g.setFont (l.font);
        // The 2 extra pixels leave room for rounding the box to whole pixels, which could
        // otherwise clip the last glyph. The final false turns off the ellipsis.
        g.drawText (l.label, juce::Rectangle<float> (x, 0.0f, l.labelWidth + 2.0f, h).toNearestInt(),
                    juce::Justification::centredLeft, false);
    }

    // 8. Chevron.
    if (chevron)
    {
        // A gap of 6 and a triangle 7 wide make up the 13 that layout() reserves.
        const float c = x + l.labelWidth + 6.0f * s;
        juce::Path triangle;
        triangle.addTriangle (c, cy - 1.6f * s, c + 7.0f * s, cy - 1.6f * s, c + 3.5f * s, cy + 2.4f * s);
        g.setColour (juce::Colour (p.iconFaint));
        g.fillPath (triangle);
    }
}
