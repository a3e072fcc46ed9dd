#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The picture behind the canvas (opaque background only): decoded once per path, rendered once
    at the canvas size, fit mode, dim and display scale, and then only blitted. An unreadable file
    leaves the canvas plain and is not read again until the path changes. Message thread only. */
class BackdropImage
{
public:
    /** Draws the picture into the canvas rectangle. Fit: 0 fill, 1 fit, 2 stretch, 3 tile;
        dim 0..1 darkens the part the picture covers. */
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& path, int fit, float dim);

    /** Forgets the path, the picture and its rendering. */
    void clear();

    /** The picture rendered into a new image of that pixel size. */
    static juce::Image render (const juce::Image& source, int width, int height, int fit, float dim);

    const juce::Image& getRendered() const noexcept { return scaled; }
    int getRenderCount() const noexcept { return renders; }

private:
    juce::String imagePath;
    juce::Image source, scaled;
    juce::Rectangle<int> renderedArea;
    int renderedFit = -1;
    float renderedDim = -1.0f;
    float renderedScale = 0.0f;
    int renders = 0;
};
