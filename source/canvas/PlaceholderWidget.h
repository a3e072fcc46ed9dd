#pragma once

#include "canvas/VizWidget.h"

/** Stands in for a widget type whose own class is not built yet: it keeps the type's place on
    the canvas and in layouts (its own settings pass through untouched) and shows the type's
    display name. */
class PlaceholderWidget : public VizWidget
{
public:
    PlaceholderWidget (juce::String typeId, juce::String displayName);

    void paint (juce::Graphics& g) override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;

    const juce::String typeId;
    const juce::String displayName;

private:
    // The widget's own keys as read from a layout, written back unchanged so that a layout
    // saved while the real widget class is missing keeps that widget's settings.
    juce::NamedValueSet ownKeys;
};
