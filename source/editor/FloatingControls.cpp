/*
 * Keeps a small button window placed over a target component while the program is in front. show()
 * records the target and starts the timer; each poll then checks the target, matches visibility to
 * the foreground state and moves the window. hide() ends the cycle and gives up the desktop
 * window.
 */
#include "editor/FloatingControls.h"

#include "editor/DesktopProbes.h"

FloatingControls::FloatingControls()
{
    setOpaque (false);
    // Clicking the button must not take the keyboard focus away from the editor.
    setWantsKeyboardFocus (false);
    setVisible (false);
    button.setVariant (3);
    button.setIcon (11);
    button.setTooltip ("Leave focus mode");
    button.setWantsKeyboardFocus (false);
    button.onClick = [this]
    {
        if (onLeave)
            onLeave();
    };
    addAndMakeVisible (button);
    setAlwaysOnTop (true);
    // The window exists only while focus mode shows it: every window has a frame timer of its
    // own, which would tick for nothing while the controls are hidden.
}

FloatingControls::~FloatingControls()
{
    stopTimer();
    removeFromDesktop();
}

void FloatingControls::show (juce::Component& newTarget, juce::Rectangle<int> newArea)
{
    target = &newTarget;
    area = newArea;
    if (! isOnDesktop())
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses, nullptr);
    // Placed before it becomes visible, so it does not flash at an old position.
    reposition();
    if (! isVisible() && programIsInForeground())
    {
        setVisible (true);
        toFront (false);
    }
    if (! isTimerRunning())
        startTimer (33);
}

void FloatingControls::hide()
{
    stopTimer();
    setVisible (false);
    if (isOnDesktop())
        removeFromDesktop();
}

juce::Rectangle<int> FloatingControls::buttonScreenBounds() const
{
    if (target == nullptr || area.isEmpty())
        return {};
    // An area 900 wide starting at (0, 40) puts the button at (860, 48), 12 pixels clear of the
    // right edge.
    const juce::Rectangle<int> local (area.getRight() - 40, area.getY() + 8, 28, 28);
    return target->localAreaToGlobal (local);
}

void FloatingControls::reposition()
{
    const auto bounds = buttonScreenBounds();
    if (! bounds.isEmpty() && getBounds() != bounds)
        setBounds (bounds);
}

void FloatingControls::resized()
{
    button.setBounds (getLocalBounds());
}

void FloatingControls::poll()
{
    // hide() also stops the timer, so a target that shows again needs a new show().
    if (target == nullptr || ! isShowingOnDesktop (*target))
    {
        hide();
        return;
    }
    const bool foreground = programIsInForeground();
    if (foreground != isVisible())
    {
        setVisible (foreground);
        if (! foreground)
            return;
        toFront (false);
    }
    if (foreground)
        reposition();
}
