/*
 * Draws a named box for a widget and carries its settings from loadSettings to saveSettings.
 * Loading sorts out the attributes shared by all widgets and keeps the rest as text; saving writes
 * those back under the same names.
 */
#include "canvas/PlaceholderWidget.h"

#include "look/ThemePalette.h"

namespace
{
// Attributes the layout document writes for every widget; everything else is the widget's own.
bool isCommonAttribute (const juce::String& name)
{
    // The match is case-sensitive, and a shared attribute missing from this list would be treated
    // as the widget's own setting.
    static const juce::StringArray common { "type", "gx", "gy", "gw", "gh", "font", "uid",
                                            "glowMode", "glowAmount", "noteNames", "accentPaint",
                                            "midiDeviceId", "midiDeviceName", "glow",
                                            "padDeviceId", "padDeviceName" };
    return common.contains (name);
}
} // namespace

PlaceholderWidget::PlaceholderWidget (juce::String type, juce::String name)
    : typeId (std::move (type)), displayName (std::move (name))
{
    setOpaque (false);
}

void PlaceholderWidget::paint (juce::Graphics& g)
{
    const auto& p = themePalette();
    g.setColour (juce::Colour (p.surface));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // Text height follows the widget: 50 pixels high gives 15, below about 34 it stays at 10, and
    // above about 73 at 22.
    const float height = juce::jlimit (10.0f, 22.0f, (float) getHeight() * 0.3f);
    g.setColour (juce::Colour (p.textSecondary));
    g.setFont (widgetFont (height, 500));
    g.drawFittedText (displayName, getLocalBounds().reduced (6, 2), juce::Justification::centred, 2);
}

void PlaceholderWidget::saveSettings (juce::XmlElement& element)
{
    for (const auto& key : ownKeys)
        element.setAttribute (key.name, key.value.toString());
}

void PlaceholderWidget::loadSettings (const juce::XmlElement& element)
{
    // Without clearing, keys from an earlier load would be saved into a layout that no longer has
    // them.
    ownKeys.clear();
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        // Shared attributes are left out so that saving cannot write back stale values such as an
        // old position.
        if (! isCommonAttribute (name))
            ownKeys.set (name, element.getAttributeValue (i));
    }
}
