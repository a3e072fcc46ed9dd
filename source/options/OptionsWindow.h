#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The top-level window that shows the options panel (not owned) with the native title bar and
    only a close button. Its owner decides what closing means (onClose); the window never
    deletes itself. */
class OptionsWindow : public juce::DocumentWindow
{
public:
    OptionsWindow (juce::Colour background, juce::LookAndFeel& windowLook);
    ~OptionsWindow() override;

    std::function<void()> onClose;

    void closeButtonPressed() override;

    /** The smallest height the window may take on a main display with this usable height:
        48 px less than the display, kept within 480..700; 700 without a main display (< 0). */
    static int minimumHeightFor (int usableDisplayHeight);
    static constexpr int minimumWidth = 660, maximumWidth = 1100, maximumHeight = 1000;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsWindow)
};
