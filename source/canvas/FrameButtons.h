#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A small clickable button on a frame: tracks hover for its paint and fires onClick on a
    mouse-up that was not the end of a drag. Subclasses only paint. */
class FrameButton : public juce::Component
{
public:
    FrameButton();

    std::function<void()> onClick;
    bool hovered = false;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;
};

/** The "Bring back" button on the placeholder of a popped-out widget. */
class PopBackButton : public FrameButton
{
public:
    void paint (juce::Graphics& g) override;
};

/** The small gear on a selected frame in edit mode that opens the widget's settings. */
class WidgetGearButton : public FrameButton
{
public:
    void paint (juce::Graphics& g) override;
};
