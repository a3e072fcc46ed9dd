#pragma once

#include "canvas/VizWidget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/** The desktop window that shows a popped-out widget. The widget stays owned by its frame; the
    window's holder only shows it, through a safe pointer, so a widget deleted while shown
    leaves an empty holder rather than a dangling one. The canvas owns these windows. */
class WidgetPopOut : public juce::DocumentWindow
{
public:
    /** Hosts the widget inside the window with an 8 px margin. */
    class Holder : public juce::Component
    {
    public:
        void resized() override;
        void paint (juce::Graphics& g) override;
        void paintOverChildren (juce::Graphics& g) override;

        juce::Component::SafePointer<VizWidget> widget;
    };

    /** Opens the window at the frame's size plus a margin (capped to the main display, at least
        200 x 120), centred on the main display, always on top when asked. */
    WidgetPopOut (const juce::String& title, VizWidget* widget, int width, int height, bool alwaysOnTop);
    ~WidgetPopOut() override;

    /** The content size for a frame of that size: plus 16 each way, capped at 92 % of the width
        and 85 % of the height of the display's usable area when there is one, then at least
        200 x 120. */
    static juce::Point<int> contentSizeFor (int frameWidth, int frameHeight,
                                            std::optional<juce::Rectangle<int>> userArea);

    /** Posts onClose to the message thread; the window is never deleted inside its own callback. */
    void closeButtonPressed() override;

    std::function<void()> onClose;
    Holder holder;
};
