#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

/** The waveform's halo on the CPU: the Bar glow preset's three layers of the filled envelope,
    each layer's colour taken from the pixel column under it, faded toward the border of the
    widget's area.

    The whole halo is made at half resolution - the envelope's mask, the three blurs, the layers
    combined, the edge fade and the tint in one pass - and doubled once into the image that is
    drawn. Its layers are 2 to 8 pixels wide and soft, so a quarter of the pixels gives the same
    picture, where the full-resolution halo took most of the widget's paint.
    Images and scratch rows are kept between paints; a paint of the same size allocates none.
    Message thread only. */
class WaveformGlow
{
public:
    /** The halo's colour per logical pixel column of the area: `upper` above splitY, `lower` at
        and below it (both `columns` long; the alpha byte is ignored). */
    struct Colours
    {
        const juce::uint32* upper = nullptr;
        const juce::uint32* lower = nullptr;
        int columns = 0;
        float splitY = 0.0f;
    };

    /** Draws the halo of the filled shape into the area (owner's logical pixels), with an edge
        fade of `spread` logical pixels; radius and intensity as for the glow renderer (Bloom).
        Nothing when glow is off now, the shape or the area is empty, or radius or intensity is
        not above 0. */
    void draw (juce::Graphics& g, const juce::Path& shape, juce::Rectangle<int> area, int spread, float radius,
               float intensity, const Colours& colours);

    /** The half-resolution halo of the last draw (premultiplied; for tests and tuning). */
    const juce::Image& getHalfImage() const noexcept { return half; }

    /** The part of the last halo that is not clear, in device pixels of the area (empty when
        nothing was lit). */
    juce::Rectangle<int> getLitBounds() const noexcept { return lit; }

    int getRenderCount() const noexcept { return renders; }

    /** stackBlur of a SingleChannel image at radius 1, pixel for pixel, in a few 16-bit
        operations per pixel (scratch: kept between calls). Other formats are left untouched. */
    static void blurRadiusOne (juce::Image& image, std::vector<juce::uint16>& scratch);

private:
    juce::Image mask, half, full;
    std::array<juce::Image, 3> layers;
    std::vector<juce::uint16> upperRow, lowerRow, fadeColumns;
    std::vector<juce::uint32> fadeWeights;
    std::vector<juce::uint16> widened[3], rowScratch;
    juce::Rectangle<int> lit;
    int renders = 0;
};
