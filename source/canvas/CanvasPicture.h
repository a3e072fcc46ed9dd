#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What lies under everything the canvas paints: a key that changes whenever its pixels change,
    and whether it covers the whole canvas with opaque paint. */
struct CanvasBackdropLook
{
    juce::int64 key = 0;
    bool opaque = false;
};

/** The canvas's picture kept between paints: the canvas and every child but one overlay (the
    particle layer), as last painted. A paint brings only the parts that were repainted since up to
    date, draws the picture, then paints the overlay over it. Particles move every frame over
    widgets that have not changed; without the picture each frame painted every widget beneath
    them again, which at a large window size cost more than the particles. The overlay's own
    repaints must go around this picture (to the canvas's parent): a repaint of the canvas or of
    any child marks its area stale here. Message thread only. */
class CanvasPicture : public juce::CachedComponentImage
{
public:
    CanvasPicture (juce::Component& owner, juce::Component& overlay);

    /** The backdrop the owner paints first, read at each paint: a new key makes the whole picture
        stale (the backdrop changes without a repaint of the owner), and over an opaque one the
        stale parts are not cleared first. Filled by the owner; empty means a clear backdrop. */
    std::function<CanvasBackdropLook()> backdropLook;

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    void paintContent (juce::Graphics& g);

    juce::Component& owner;
    juce::Component& overlay;
    juce::Image picture;
    float pictureScale = 1.0f;
    CanvasBackdropLook lastLook;
    juce::RectangleList<int> stale; // owner's coordinates
};
