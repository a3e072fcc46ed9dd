#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** Three soft, coloured shadows of one path, drawn outer layer first: the CPU halo of the glow
    renderer (Bloom). Each layer is the path's mask (filled, or its outline with a stroke)
    blurred with stackBlur at the layer's radius and painted in the layer's colour.

    The blurred masks are cached per layer and made again only when the path, the stroke, the
    radius or the context's pixel scale change; a colour change only tints the same masks.
    The tinted layers are composited once into one premultiplied image at the masks' own size,
    and a paint is a single untransformed blit of that image: filling through an image-alpha
    clip costs in proportion to the whole clip, not to the halo, and large repaints paid for it.
    Radii are in logical pixels and scaled by the context's physical pixel scale.
    Message thread only. */
class GlowShadows
{
public:
    static constexpr int numLayers = 3;

    void setColour (int layer, juce::Colour colour);
    void setRadius (int layer, int radius);
    juce::Colour getColour (int layer) const;
    int getRadius (int layer) const;

    /** Paints the layers of the path (stroked when a stroke is given) into the context. */
    void render (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType* stroke = nullptr);

    /** Drops the cached masks. */
    void clearCache();

    /** Number of masks made since construction (for tests and tuning). */
    int getMaskRenderCount() const noexcept { return maskRenders; }

    /** Number of times the layers were composited into the halo image (for tests and tuning). */
    int getCompositeCount() const noexcept { return composites; }

private:
    struct Layer
    {
        juce::Colour colour = juce::Colours::transparentBlack;
        int radius = 1;
        juce::Image mask;
        juce::Point<int> origin;
        juce::uint64 key = 0;
    };

    void composite (juce::uint64 key);

    std::array<Layer, numLayers> layers;
    juce::Image halo;
    juce::Point<int> haloOrigin;
    juce::uint64 haloKey = 0;
    int maskRenders = 0;
    int composites = 0;
};
