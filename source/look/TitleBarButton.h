#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The minimise, maximise and close buttons that VorlaLookAndFeel gives a document window: a
    flat glyph with a rounded hover fill (the alert colour behind the close button). Clicks and
    the window's reaction are JUCE's. */
class TitleBarButton : public juce::Button
{
public:
    /** JUCE's title-bar button numbers (DocumentWindow::TitleBarButtons). */
    enum Type
    {
        minimise = 1,
        maximise = 2,
        close = 4
    };

    explicit TitleBarButton (int buttonType);

    int getType() const noexcept { return type; }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    int type;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleBarButton)
};
