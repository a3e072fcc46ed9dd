#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The "Bring back" button on the placeholder of a popped-out widget. */
class PopBackButton : public juce::Component
{
public:
    PopBackButton();

    std::function<void()> onClick;
    bool hovered = false;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;
};

/** The small gear on a selected frame in edit mode that opens the widget's settings. */
class WidgetGearButton : public juce::Component
{
public:
    WidgetGearButton();

    std::function<void()> onClick;
    bool hovered = false;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;
};
