#pragma once

#include "canvas/LayoutEditorAttributes.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Size and placement rules of the standalone window, as plain functions of rectangles. */

/** Minimum 460 x 300; maximum the user area (the display without task bars) when one is known,
    never below 1920 x 1080. */
LayoutSizeLimits contentSizeLimitsFor (juce::Rectangle<int> userArea);

/** The window moved into the area, axis by axis: a window that fits and does not start before
    the area is pulled back over its far edge; any other is put at the area's start. */
juce::Rectangle<int> keptInsideArea (juce::Rectangle<int> window, juce::Rectangle<int> area);

/** The user area of the display that holds the rectangle (screen coordinates), else of the main
    display; empty when there is no display. */
juce::Rectangle<int> userAreaFor (juce::Rectangle<int> screenBounds);

/** The constrainer of the standalone window's aspect lock: JUCE's aspect ratio applied to the
    content area (the window minus its title bar and side frame) instead of the whole window.
    A border of a third of the window size or more is taken as a mistake and ignored. */
class ContentAspectConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    ContentAspectConstrainer();
    ~ContentAspectConstrainer() override;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

    int topBorder = 0;   // title bar and top frame
    int sideBorder = 0;  // left plus right frame
    juce::ComponentBoundsConstrainer* previousConstrainer = nullptr; // not owned
};
