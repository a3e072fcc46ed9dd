#include "editor/RecordOverlay.h"

RecordOverlay::RecordOverlay (bool standaloneProgram) : standalone (standaloneProgram)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    addChildComponent (toast);
}

void RecordOverlay::setPlacement (juce::Rectangle<int> area, int topInsetPixels)
{
    placement = area;
    topInset = topInsetPixels;
}

void RecordOverlay::updateBounds()
{
    if (getBounds() != placement)
        setBounds (placement);
    else
        resized(); // the inset may have changed
}

void RecordOverlay::showMessage (const juce::String& text, int milliseconds)
{
    setVisible (true); // built hidden; the first notice brings it up
    toFront (false);
    toast.show (text, milliseconds);
}

void RecordOverlay::resized()
{
    const int width = juce::jmin (juce::jmax (getWidth() - 24, 120), toast.getIdealWidth());
    toast.setBounds (getWidth() - width - 12, topInset + 12, width, 44);
}
