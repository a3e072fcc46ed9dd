/*
 * Turns one mouse press into either a click or a file drag. A press clears `dragStarted`, the
 * first move past the threshold sets it and passes the files to the replaceable drag starter, and
 * a release reports a click only if neither happened. Both routes call `getFiles` afresh.
 */
#include "options/ClipDragButton.h"

#include "look/Fonts.h"
#include "options/OptionsInk.h"
#include "services/FileDragOut.h"

std::function<void (const juce::StringArray&)>& clipFileDragStarter()
{
    // Returned by reference, so assigning to the result replaces the starter for later drags.
    static std::function<void (const juce::StringArray&)> starter = [] (const juce::StringArray& paths)
    { harmolux::dragFilesOutOfProgram (paths); };
    return starter;
}

ClipDragButton::ClipDragButton()
{
    setRepaintsOnMouseActivity (false);
}

ClipDragButton::~ClipDragButton() = default;

void ClipDragButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ClipDragButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void ClipDragButton::mouseDown (const juce::MouseEvent&)
{
    dragStarted = false;
}

namespace
{
/** Up to this far from the press the pointer may wander and the press stays a click. */
bool movedPastDragThreshold (const juce::MouseEvent& e)
{
    // The distance is rounded first: 7.4 px gives 7 and stays a click, 7.6 px gives 8 and drags.
    return juce::roundToInt (e.getMouseDownPosition().toFloat().getDistanceFrom (e.position)) > 7;
}
} // namespace

void ClipDragButton::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted)
        return;
    if (! movedPastDragThreshold (e) || ! getFiles)
        return;
    // Set before the files are fetched, so one press fetches them for a drag once, even if none
    // turns out usable.
    dragStarted = true;
    juce::StringArray paths;
    for (const auto& file : getFiles())
        if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
            paths.add (file.getFullPathName());
    if (! paths.isEmpty() && clipFileDragStarter())
        clipFileDragStarter() (paths);
}

void ClipDragButton::mouseUp (const juce::MouseEvent& e)
{
    // Not JUCE's mouseWasDraggedSinceMouseDown(): it also calls a press held over 300 ms a drag,
    // and such a click would do nothing at all.
    if (! dragStarted && ! movedPastDragThreshold (e) && getFiles)
    {
        auto files = getFiles();
        if (onClick)
            onClick (files);
    }
    dragStarted = false;
}

void ClipDragButton::paint (juce::Graphics& g)
{
    using optionsInk::slot;
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (slot (17).withMultipliedAlpha (hovered ? 1.0f : 0.85f));
    g.fillRoundedRectangle (bounds, 1.0f);
    g.setColour (slot (5).withMultipliedAlpha (hovered ? 0.9f : 0.6f));
    // The 0.7 px inset exceeds half the 1.2 px stroke, which keeps the outline unclipped.
    g.drawRoundedRectangle (0.7f, 0.7f, bounds.getWidth() - 1.4f, bounds.getHeight() - 1.4f, 1.0f, 1.2f);
    g.setColour (slot (3));
    g.setFont (uiFont (13.0f, 600));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}
