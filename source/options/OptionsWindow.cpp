/*
 * Hands the close button to the owner's onClose and works out the least height of the window for a
 * given display.
 */
#include "options/OptionsWindow.h"

OptionsWindow::OptionsWindow (juce::Colour background, juce::LookAndFeel& windowLook)
    : juce::DocumentWindow ("Options", background, juce::DocumentWindow::closeButton, true)
{
    setLookAndFeel (&windowLook);
    setUsingNativeTitleBar (true);
}

OptionsWindow::~OptionsWindow()
{
    // Detached first, because JUCE expects a look-and-feel to have no users left when it is
    // destroyed, and the caller owns this one.
    setLookAndFeel (nullptr);
    onClose = nullptr;
    clearContentComponent();
}

void OptionsWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

int OptionsWindow::minimumHeightFor (int usableDisplayHeight)
{
    if (usableDisplayHeight < 0)
        return 700;
    return juce::jlimit (480, 700, usableDisplayHeight - 48);
}
