/*
 * Keeps a checkerboard window aligned with and stacked behind a target window. setTarget()
 * registers a component listener for prompt reactions and starts a 100 ms timer that catches
 * changes the listener did not report. Both paths end in followTarget() for the position and
 * restack() for the order, and the target's deletion stops them.
 */
#include "editor/CanvasBackdrop.h"

#include "editor/DesktopProbes.h"

CanvasBackdrop::CanvasBackdrop()
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
    setVisible (false);
    addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                  | juce::ComponentPeer::windowIgnoresKeyPresses);
}

CanvasBackdrop::~CanvasBackdrop()
{
    stopTimer();
    // The weak reference is null if the target has already gone; otherwise it must not keep a
    // listener that is being destroyed.
    if (auto* t = target.get())
        t->removeComponentListener (this);
    removeFromDesktop();
    target = nullptr;
    tileImage = {};
}

juce::Image CanvasBackdrop::makeTile (juce::Colour base)
{
    juce::Image tile (juce::Image::RGB, 28, 28, false, juce::NativeImageType());
    juce::Graphics g (tile);
    g.setColour (base);
    g.fillAll();
    g.setColour (base.contrasting (0.055f));
    // Two 14-pixel squares on the diagonal make a pattern that repeats without a seam.
    g.fillRect (0, 0, 14, 14);
    g.fillRect (14, 14, 14, 14);
    return tile;
}

void CanvasBackdrop::setBaseColour (juce::Colour colour)
{
    if (colour == baseColour)
        return;
    baseColour = colour;
    tileImage = makeTile (baseColour);
    ++tileBuilds;
    repaint();
}

void CanvasBackdrop::setTarget (juce::Component* newTarget)
{
    if (auto* old = target.get(); old != nullptr && old != newTarget)
        old->removeComponentListener (this);
    target = newTarget;
    if (newTarget == nullptr)
        return;
    newTarget->addComponentListener (this);
    followTarget();
    setVisible (true);
    restack();
    if (! isTimerRunning())
        startTimer (100);
}

void CanvasBackdrop::followTarget()
{
    auto* t = target.get();
    // A hidden or minimised target leaves the last bounds in place.
    if (t == nullptr || ! isShowingOnDesktop (*t))
        return;
    const auto screen = t->getScreenBounds();
    if (screen != getBounds())
        setBounds (screen);
}

void CanvasBackdrop::restack()
{
    if (auto* t = target.get(); t != nullptr && isVisible() && t->isOnDesktop())
        toBehind (t);
}

void CanvasBackdrop::paint (juce::Graphics& g)
{
    // Covers the initial colour, for which setBaseColour() returns early without building a tile.
    if (! tileImage.isValid())
    {
        tileImage = makeTile (baseColour);
        ++tileBuilds;
    }
    g.setTiledImageFill (tileImage, 0, 0, 1.0f);
    g.fillAll();
}

void CanvasBackdrop::timerCallback()
{
    followTarget();
    // Ten ticks of 100 ms: restacking runs about once a second, following on each tick.
    if (++tickCount >= 10)
    {
        tickCount = 0;
        restack();
    }
}

void CanvasBackdrop::componentMovedOrResized (juce::Component&, bool, bool)
{
    followTarget();
}

void CanvasBackdrop::componentBroughtToFront (juce::Component&)
{
    restack();
}

void CanvasBackdrop::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);
    stopTimer();
    target = nullptr;
    setVisible (false);
}
