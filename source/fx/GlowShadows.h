#pragma once

#include <juce_graphics/juce_graphics.h>

#include "fx/GlowPieceMasks.h"
#include "fx/ImageReserve.h"

#include <array>
#include <vector>

/** Three soft, coloured shadows of one path, drawn outer layer first: the CPU halo of the glow
    renderer (Bloom). Each layer is the path's mask (filled, or its outline with a stroke)
    blurred with stackBlur at the layer's radius and painted in the layer's colour.

    The path is filled once into one mask from which every layer's blur is derived. When the
    innermost layer's blur is at least 3 device pixels, the mask and the blurs are made at half
    resolution and the composited halo is scaled up once (a quarter of the work, with no visible
    difference at such blurs). The blurred masks are cached per layer and made again only when
    the path, the stroke, the radius or the context's pixel scale change; a colour change only
    tints the same masks.
    The tinted layers are composited once into one premultiplied image at the masks' own size,
    and a paint is a single untransformed blit of that image: filling through an image-alpha
    clip costs in proportion to the whole clip, not to the halo, and large repaints paid for it.
    A half-resolution halo painted at whole pixels into a software target is doubled there run
    by run, inside the clip, without an image of it at full size.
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

    /** Makes the halo for a context of this pixel scale without painting it: the image and its
        position in device pixels, or an invalid image when there is nothing to draw. */
    const juce::Image& prepare (const juce::Path& path, const juce::PathStrokeType* stroke, float scale,
                                juce::Point<int>& origin);

    /** Makes the halo as prepare does and writes it into `target` (ARGB), replacing its pixels,
        with the target's top left at `targetOrigin` in device pixels. Returns the part of the
        target written (the rest is untouched); a halo made at half resolution goes straight into
        the target, without an image of the halo at full size. */
    juce::Rectangle<int> prepareInto (const juce::Path& path, const juce::PathStrokeType* stroke, float scale,
                                      juce::Image& target, juce::Point<int> targetOrigin);

    /** Makes the halo as prepare does when it is made at half resolution, and leaves it there
        (getHalfResolutionHalo) without doubling it: its area in device pixels, twice the size
        of that image. Empty when the halo is not made at half resolution or there is nothing
        to draw. */
    juce::Rectangle<int> prepareHalfResolution (const juce::Path& path, const juce::PathStrokeType* stroke, float scale);

    /** The half-resolution halo of the last prepareHalfResolution (or render, or prepareInto). */
    const juce::Image& getHalfResolutionHalo() const noexcept { return lowHalo; }

    /** The filled path of the next prepare or render is made of these pieces, which never
        overlap (the path is all of them added together): its masks are sums of kept masks of
        the pieces (see GlowPieceMasks). An empty list goes back to filling the whole path. */
    void setPieces (std::vector<juce::Path> pieces);

    /** The kept masks of pieces (for tests and tuning). */
    const GlowPieceMasks& getPieceMasks() const noexcept { return pieceMasks; }

    /** Drops the cached masks. */
    void clearCache();

    /** The device size of the largest area this glow's halos are expected to cover (its owner's,
        with room for the widest blur). Working images for halos made at half resolution up to
        that size are made ahead on a background thread, and the masks and halos of new shapes
        use their pixels instead of images of their own: at a new size those would be fresh
        memory, which the system hands over page by page in the middle of the paint. A size in
        hand asks for nothing more; an empty one lets them go. */
    void expectArea (int deviceWidth, int deviceHeight);

    /** How many masks and half-resolution halos were made as images of their own, not in the
        working images (for tests and tuning). */
    int getOwnImageCount() const noexcept { return ownImages; }

    /** Where the last render's (or prepare's) halo went, in device pixels of the context it was drawn into. */
    juce::Rectangle<int> getLastHaloBounds() const noexcept { return lastHaloBounds; }

    /** Whether the last render worked at half resolution (for tests and tuning). */
    bool isHalfResolution() const noexcept { return halfResolution; }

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

    /** What makeMasks found: the halo's area in device pixels, the resolution factor and the
        key of the composited layers. */
    struct Plan
    {
        bool ok = false;
        juce::Rectangle<int> area;
        int factor = 1;
        juce::uint64 compositeKey = 0;
    };

    Plan makeMasks (const juce::Path& path, const juce::PathStrokeType* stroke, float scale);
    /** The composited halo of a plan at full resolution (made again only when its key changed). */
    const juce::Image& haloFor (const Plan& plan);
    void composite (juce::uint64 key, juce::Rectangle<int> area, int factor);
    /** The layers composited at the masks' resolution: into lowHalo at half resolution (kept by
        its key), else into halo. */
    void compositeLow (juce::uint64 key, juce::Rectangle<int> area, int factor);

    std::array<Layer, numLayers> layers;
    juce::Image base;
    juce::uint64 baseKey = 0;
    juce::Image lowHalo;
    juce::uint64 lowHaloKey = 0;
    bool halfResolution = false;
    juce::Image halo;
    juce::Point<int> haloOrigin;
    juce::uint64 haloKey = 0;
    juce::Rectangle<int> lastHaloBounds;
    int maskRenders = 0;
    int composites = 0;
    std::vector<juce::Path> pieces;
    GlowPieceMasks pieceMasks;

    /** A mask (layer 0 .. numLayers - 1) or the half-resolution halo (numLayers) of w x h: a
        part of its working image when that is in hand and large enough, else an image of its
        own. Not cleared. */
    juce::Image workingImage (int slot, int w, int h);

    // Working images, made ahead for the expected area (see expectArea).
    juce::Point<int> expectedLow; // their size: half the expected area's, and a pixel of rounding
    ImageReserve maskReserve { juce::Image::SingleChannel };
    ImageReserve haloReserve { juce::Image::ARGB };
    std::array<juce::Image, numLayers + 1> working;
    int ownImages = 0;
};
