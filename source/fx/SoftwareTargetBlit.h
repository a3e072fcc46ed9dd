#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>
#include <optional>

class ImageInk;

/*  Blending a premultiplied ARGB picture straight into the pixels a software renderer draws on.
    JUCE 7 draws a translucent image one pixel at a time (and turns the clip into an edge table
    first); a widget that composes its whole picture in one layer spent a large part of its paint
    in that blit. Here the rows are blended four pixels at a time, giving the same pixels as
    Graphics::drawImageAt at full opacity, and a picture can be drawn in parts while the part just
    composed is still in the cache. */

/** Premultiplied pixels over the pixels below them into `row` (below may be row itself), as
    PixelARGB::blend does one by one: each channel c + d * (256 - alpha) / 256, cut at 255. */
void blendPremultipliedRow (const juce::uint32* source, const juce::uint32* below, juce::uint32* row, int width) noexcept;

/** The same blend without AVX-512 (eight pixels at a time in AVX2 where the processor has it,
    then four in SSE2): the path of processors without AVX-512. */
void blendPremultipliedRowNarrow (const juce::uint32* source, const juce::uint32* below, juce::uint32* row, int width) noexcept;

/** True when this processor runs blendPremultipliedRowAvx512 (AVX-512 F, BW and VL; checked once). */
bool blendRowHasAvx512() noexcept;

/** The same blend sixteen pixels at a time in AVX-512, the row's end one masked step; the row
    blend takes it where the processor has AVX-512. Only when blendRowHasAvx512(). */
void blendPremultipliedRowAvx512 (const juce::uint32* source, const juce::uint32* below, juce::uint32* row, int width) noexcept;

/** The pixels a Graphics context draws on, when they can be reached: the context is JUCE's
    software renderer, its transform is a whole-pixel translation (also one reached through a
    scale and its inverse), its clip is made of rectangles, its fill is opaque and the target is
    32-bit ARGB. Read when made; the context's state must not change while it is used. */
class SoftwareTargetBlit
{
public:
    explicit SoftwareTargetBlit (juce::Graphics& g);

    /** False when the context is of another kind: the caller draws the usual way. */
    bool isAvailable() const noexcept { return available; }

    /** Tests switch the direct blend off to draw a reference picture through JUCE's own blits
        with everything else (clip, transform) unchanged. Message thread only. */
    static void setEnabledForTesting (bool enabled) noexcept;

    /** Draws the part `area` (image pixels) of an ARGB image whose top left lies at logical
        (x, y), within the context's clip: the same pixels as g.drawImageAt at full opacity. */
    void blend (const juce::Image::BitmapData& image, int x, int y, juce::Rectangle<int> area) const noexcept;

    /** The same, reading only the image's inked runs: `ink` must describe the image's pixels as
        they are (the pixels it leaves out are clear, and blending them changes nothing). */
    void blend (const juce::Image::BitmapData& image, const ImageInk& ink, int x, int y, juce::Rectangle<int> area) const noexcept;

    /** Copies the part `area` (image pixels) of an ARGB image whose top left lies at logical
        (x, y), within the context's clip. Where that part is opaque this is what blend draws,
        without reading the pixels below or blending them. */
    void copy (const juce::Image::BitmapData& image, int x, int y, juce::Rectangle<int> area) const noexcept;

    /** Blends pixels made on demand over the logical `area` within the context's clip: for each
        run of a row inside the clip, makeRun (row, start, end, pixels) writes the premultiplied
        pixels of columns [start, end) of that row, counted from the area's top left, to
        `pixels`, which are then blended as blend does. Only the visible pixels are ever made. */
    void blendMade (juce::Rectangle<int> area, const std::function<void (int, int, int, juce::uint32*)>& makeRun) const;

    /** Sets every pixel of the logical `area` within the context's clip to an opaque premultiplied
        colour: the same pixels as g.fillRect with that colour, which blends one pixel at a time. */
    void fill (juce::Rectangle<int> area, juce::PixelARGB opaqueColour) const noexcept;

    /** The context's clip in logical pixels, for a caller that writes the pixels itself through
        pixelAt: empty when nothing is visible. */
    juce::RectangleList<int> logicalClip() const;

    /** The target's pixel at logical (x, y), which must lie inside logicalClip(); the pixels to
        its right on the same row follow it. */
    juce::uint32* pixelAt (int x, int y) const noexcept
    {
        return reinterpret_cast<juce::uint32*> (target->getPixelPointer (x + offset.x, y + offset.y));
    }

    /** How many pixels on from one row's pixel the same column of the next row lies. */
    ptrdiff_t pixelsPerRow() const noexcept { return target->lineStride / 4; }

private:
    bool available = false;
    juce::Image targetImage;
    std::optional<juce::Image::BitmapData> target;
    juce::Point<int> offset;
    juce::RectangleList<int> clip;
};

/** Draws a whole ARGB image at full opacity with its top left at logical (x, y): straight into a
    software target's pixels where the context allows it, through g.drawImageAt otherwise. Sets
    the context's opacity to 1, as a blit takes the opacity of the colour set last. */
void drawImageOpaqueAt (juce::Graphics& g, const juce::Image& image, int x, int y);

/** The same for an image whose ink map is known: a direct blend reads only its inked runs. An
    `ink` that does not describe an image of this size is not used. */
void drawImageOpaqueAt (juce::Graphics& g, const juce::Image& image, const ImageInk& ink, int x, int y);

/** The same for an image whose part `opaqueArea` (image pixels) is known to be opaque: that part
    is copied rather than blended, the rest blended. A picture over an opaque backdrop is drawn so
    at about the cost of a memory copy. */
void drawImageOpaqueAt (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> opaqueArea, int x, int y);

/** Fills a rectangle with a colour: an opaque one straight into a software target's pixels where
    the context allows it, a wholly transparent one not at all, anything else through g.fillRect.
    Leaves the colour as the context's fill. */
void fillRectOpaque (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour);
