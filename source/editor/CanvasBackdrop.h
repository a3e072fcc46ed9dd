#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** While the standalone window has a transparent background, this borderless window sits exactly
    under it and shows a fine checkerboard in the canvas colour wherever the canvas draws
    nothing. It ignores clicks and keys, follows the target window when it moves or resizes, and
    pushes itself back behind the target (at once when the target comes to the front, otherwise
    about once a second). Message thread only. */
class CanvasBackdrop : public juce::Component,
                       private juce::Timer,
                       private juce::ComponentListener
{
public:
    CanvasBackdrop();
    ~CanvasBackdrop() override;

    /** Rebuilds the tile and repaints only when the colour changed (the editor calls it every
        frame). */
    void setBaseColour (juce::Colour colour);
    juce::Colour getBaseColour() const noexcept { return baseColour; }

    /** Follows this window (null: none). */
    void setTarget (juce::Component* newTarget);
    juce::Component* getTarget() const noexcept { return target.get(); }

    /** Takes the target's screen bounds when it is showing and they differ from ours. */
    void followTarget();

    /** The 28 x 28 checkerboard tile for a colour. */
    static juce::Image makeTile (juce::Colour base);

    /** How often the tile has been built (for tests: an unchanged colour builds nothing). */
    int getTileBuilds() const noexcept { return tileBuilds; }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBroughtToFront (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void restack();

    juce::Image tileImage;
    juce::WeakReference<juce::Component> target;
    juce::Colour baseColour { 0xFF000000 };
    int tickCount = 0;
    int tileBuilds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CanvasBackdrop)
};
