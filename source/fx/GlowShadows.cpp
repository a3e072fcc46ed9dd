#include "fx/GlowShadows.h"

#include "fx/Bloom.h"
#include "fx/SoftwareTargetBlit.h"
#include "fx/GlowUpsample.h"
#include "capture/ImageClear.h"
#include "fx/StackBlur.h"
#include "fx/WideVectors.h"

#include <cstring>
#include <memory>
#include <limits>
#include <vector>

void GlowShadows::setColour (int layer, juce::Colour colour)
{
    if (juce::isPositiveAndBelow (layer, numLayers))
        layers[(size_t) layer].colour = colour;
}

void GlowShadows::setRadius (int layer, int radius)
{
    if (! juce::isPositiveAndBelow (layer, numLayers))
        return;
    auto& l = layers[(size_t) layer];
    radius = juce::jmax (radius, 0);
    if (l.radius != radius)
    {
        l.radius = radius;
        l.key = 0;
    }
}

juce::Colour GlowShadows::getColour (int layer) const
{
    return juce::isPositiveAndBelow (layer, numLayers) ? layers[(size_t) layer].colour : juce::Colour();
}

int GlowShadows::getRadius (int layer) const
{
    return juce::isPositiveAndBelow (layer, numLayers) ? layers[(size_t) layer].radius : 0;
}

void GlowShadows::setPieces (std::vector<juce::Path> newPieces)
{
    pieces = std::move (newPieces);
}

void GlowShadows::clearCache()
{
    for (auto& l : layers)
    {
        l.mask = {};
        l.key = 0;
    }
    base = {};
    baseKey = 0;
    lowHalo = {};
    lowHaloKey = 0;
    halo = {};
    haloKey = 0;
    lastHaloBounds = {};
}

void GlowShadows::expectArea (int deviceWidth, int deviceHeight)
{
    const juce::Point<int> low = deviceWidth > 0 && deviceHeight > 0
                                     ? juce::Point<int> (juce::jmin (deviceWidth, maxGlowImageSide) / 2 + 2,
                                                         juce::jmin (deviceHeight, maxGlowImageSide) / 2 + 2)
                                     : juce::Point<int>();
    if (low == expectedLow)
        return;
    expectedLow = low;
    // The masks and halo in hand keep their own pixels (a part of an image holds the whole).
    for (auto& image : working)
        image = {};
    if (low.isOrigin())
        return;
    maskReserve.ask (low.x, low.y, numLayers);
    haloReserve.ask (low.x, low.y, 1);
}

juce::Image GlowShadows::workingImage (int slot, int w, int h)
{
    const bool isHalo = slot == numLayers;
    auto& image = working[(size_t) slot];
    auto& reserve = isHalo ? haloReserve : maskReserve;
    if (! image.isValid() && w <= expectedLow.x && h <= expectedLow.y && reserve.ready() > 0)
        image = reserve.take (expectedLow.x, expectedLow.y);
    if (image.isValid() && w <= image.getWidth() && h <= image.getHeight())
        return image.getClippedImage ({ 0, 0, w, h });
    ++ownImages;
    return juce::Image (isHalo ? juce::Image::ARGB : juce::Image::SingleChannel, w, h, false, juce::SoftwareImageType());
}

namespace
{
// JUCE's PixelARGB::blend (source, coverage) along a row, written without a branch so that it
// vectorises: a coverage of 0 leaves the pixel exactly as it was, as skipping it would.
HARMOLUX_WIDE_VECTORS
void blendCoverageRow (const juce::uint8* coverage, juce::uint32* row, int width, juce::PixelARGB source) noexcept
{
    const juce::uint32 sourceEven = source.getEvenBytes(), sourceOdd = source.getOddBytes();
    constexpr juce::uint32 mask = 0x00ff00ff;
    auto clampComponents = [] (juce::uint32 v) { return (v | (0x01000100u - ((v >> 8) & mask))) & mask; };
    for (int x = 0; x < width; ++x)
    {
        const juce::uint32 c = coverage[x];
        juce::uint32 rb = ((c * sourceEven) >> 8) & mask;
        juce::uint32 ag = ((c * sourceOdd) >> 8) & mask;
        const juce::uint32 keep = 0x100u - (ag >> 16);
        const juce::uint32 d = row[x];
        rb += (((d & mask) * keep) >> 8) & mask;
        ag += ((((d >> 8) & mask) * keep) >> 8) & mask;
        row[x] = clampComponents (rb) | (clampComponents (ag) << 8);
    }
}
} // namespace

void GlowShadows::render (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType* stroke)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto plan = makeMasks (path, stroke, scale);
    if (! plan.ok || plan.area.isEmpty())
    {
        lastHaloBounds = {};
        return;
    }

    // Opaque fill so the blit is not faded; the halo carries its own alpha.
    juce::Graphics::ScopedSaveState state (g);
    g.setColour (juce::Colours::black);
    if (scale == 1.0f && plan.factor == 2)
    {
        // Whole pixels at half resolution: the halo is doubled a visible run at a time straight
        // into a software target's pixels, so no image of the halo at full size is ever made
        // (at a new window size a large one is fresh memory, paid for page by page).
        const SoftwareTargetBlit direct (g);
        if (direct.isAvailable())
        {
            compositeLow (plan.compositeKey, plan.area, plan.factor);
            lastHaloBounds = plan.area;
            GlowUpsampleRows rows (lowHalo);
            direct.blendMade (plan.area, [&rows] (int row, int start, int end, juce::uint32* out)
                              { rows.makeSpan (row, start, end, out); });
            return;
        }
    }
    const auto& image = haloFor (plan);
    if (! image.isValid())
        return;
    if (scale == 1.0f)
    {
        // Whole pixels: blended straight into a software target's pixels where it can be (the
        // same pixels as JUCE's blit, which goes one pixel at a time through an edge table of
        // the clip, and a keyboard's glow clip has a hole for every lit key).
        drawImageOpaqueAt (g, image, haloOrigin.x, haloOrigin.y);
        return;
    }
    g.drawImageTransformed (image, juce::AffineTransform::translation ((float) haloOrigin.x, (float) haloOrigin.y).scaled (1.0f / scale),
                            false);
}

GlowShadows::Plan GlowShadows::makeMasks (const juce::Path& path, const juce::PathStrokeType* stroke, float scale)
{
    if (path.isEmpty() || ! (scale > 0.0f))
        return {};

    juce::Path outline;
    if (stroke != nullptr)
        stroke->createStrokedPath (outline, path, {}, 1.0f);
    const juce::Path& shape = stroke != nullptr ? outline : path;
    const auto deviceBounds = shape.getBoundsTransformed (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();

    juce::uint64 shapeKey = hashCombine (pathHash (shape), (juce::uint64) juce::roundToInt (scale * 1000.0f));
    // Masks summed from pieces can differ from the whole path's by a level of rounding.
    const bool fromPieces = stroke == nullptr && ! pieces.empty();
    if (fromPieces)
        shapeKey = hashCombine (shapeKey, 0x9f1bull);
    if (stroke != nullptr)
        shapeKey = hashCombine (shapeKey, (juce::uint64) juce::roundToInt (stroke->getStrokeThickness() * 64.0f));

    // Every layer works on one area, grown by the widest blur; half resolution once the
    // innermost blur is at least 3 device pixels.
    int widest = -1, innermost = std::numeric_limits<int>::max();
    for (const auto& l : layers)
        if (l.colour.getAlpha() != 0)
        {
            const int r = juce::roundToInt ((float) l.radius * scale);
            widest = juce::jmax (widest, r);
            innermost = juce::jmin (innermost, r);
        }
    if (widest < 0)
        return {};
    const int factor = innermost >= 3 ? 2 : 1;
    halfResolution = factor == 2;
    auto area = deviceBounds.expanded (widest + 1);
    if (factor == 2)
    {
        // Even origin and size, so the half-resolution pixels tile the area exactly.
        const int x0 = (area.getX() - 1) & ~1, y0 = (area.getY() - 1) & ~1;
        const int x1 = (area.getRight() + 2) & ~1, y1 = (area.getBottom() + 2) & ~1;
        area = juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1, y1);
    }
    const auto low = juce::Rectangle<int> (area.getX() / factor, area.getY() / factor, area.getWidth() / factor,
                                           area.getHeight() / factor);

    auto areaKey = hashCombine (hashCombine (shapeKey, (juce::uint64) factor), (juce::uint64) (juce::int64) area.getX());
    areaKey = hashCombine (hashCombine (areaKey, (juce::uint64) (juce::int64) area.getY()),
                           (juce::uint64) area.getWidth() * 65536u + (juce::uint64) area.getHeight());

    juce::uint64 compositeKey = 0x2545f4914f6cdd1dull;
    for (auto& l : layers)
    {
        if (l.colour.getAlpha() == 0)
            continue;

        const int deviceRadius = juce::roundToInt ((float) l.radius * scale);
        auto key = hashCombine (areaKey, (juce::uint64) deviceRadius);
        if (key == 0)
            key = 1;

        if ((key != l.key || ! l.mask.isValid()) && fromPieces)
        {
            if (! l.mask.isValid() || l.mask.getWidth() != low.getWidth() || l.mask.getHeight() != low.getHeight())
                l.mask = workingImage ((int) (&l - layers.data()), low.getWidth(), low.getHeight());
            pieceMasks.fill (l.mask, low.getPosition(), pieces, scale, factor,
                             factor == 2 ? juce::jmax (1, (deviceRadius + 1) / 2) : deviceRadius);
            l.origin = area.getPosition();
            l.key = key;
            ++maskRenders;
        }
        else if (key != l.key || ! l.mask.isValid())
        {
            // One fill of the path serves every layer.
            if (baseKey != areaKey || ! base.isValid())
            {
                base = juce::Image (juce::Image::SingleChannel, low.getWidth(), low.getHeight(), true, juce::SoftwareImageType());
                juce::Graphics mg (base);
                mg.addTransform (juce::AffineTransform::scale (scale / (float) factor)
                                     .translated ((float) -low.getX(), (float) -low.getY()));
                mg.setColour (juce::Colours::white);
                mg.fillPath (shape);
                baseKey = areaKey;
            }
            if (! l.mask.isValid() || l.mask.getWidth() != low.getWidth() || l.mask.getHeight() != low.getHeight())
                l.mask = workingImage ((int) (&l - layers.data()), low.getWidth(), low.getHeight());
            {
                const juce::Image::BitmapData from (base, juce::Image::BitmapData::readOnly);
                juce::Image::BitmapData to (l.mask, juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < from.height; ++y)
                    std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) from.width);
            }
            stackBlur (l.mask, factor == 2 ? juce::jmax (1, (deviceRadius + 1) / 2) : deviceRadius);
            l.origin = area.getPosition();
            l.key = key;
            ++maskRenders;
        }
        compositeKey = hashCombine (hashCombine (compositeKey, key), (juce::uint64) l.colour.getARGB());
    }

    return { true, area, factor, compositeKey };
}

const juce::Image& GlowShadows::prepare (const juce::Path& path, const juce::PathStrokeType* stroke, float scale,
                                         juce::Point<int>& origin)
{
    const auto& image = haloFor (makeMasks (path, stroke, scale));
    origin = haloOrigin;
    return image;
}

const juce::Image& GlowShadows::haloFor (const Plan& plan)
{
    static const juce::Image none;
    if (! plan.ok)
    {
        lastHaloBounds = {};
        return none;
    }
    if (plan.compositeKey != haloKey || ! halo.isValid())
        composite (plan.compositeKey, plan.area, plan.factor);
    lastHaloBounds = halo.isValid() ? juce::Rectangle<int> (haloOrigin.x, haloOrigin.y, halo.getWidth(), halo.getHeight())
                                    : juce::Rectangle<int>();
    return halo;
}

juce::Rectangle<int> GlowShadows::prepareInto (const juce::Path& path, const juce::PathStrokeType* stroke, float scale,
                                               juce::Image& target, juce::Point<int> targetOrigin)
{
    const auto plan = makeMasks (path, stroke, scale);
    if (! plan.ok || plan.area.isEmpty() || ! target.isValid())
        return {};
    const auto placed = plan.area - targetOrigin;
    const auto written = placed.getIntersection (target.getBounds());
    if (written.isEmpty())
        return {};
    if (plan.factor == 2)
    {
        // The half-resolution halo is doubled straight into the target: no image of the halo
        // at full size is made (a large one is fresh memory, page by page, at every new size).
        compositeLow (plan.compositeKey, plan.area, plan.factor);
        upsampleGlowTwiceAt (lowHalo, target, placed.getPosition());
        return written;
    }
    const juce::Image::BitmapData from (haloFor (plan), juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (target, juce::Image::BitmapData::readWrite);
    for (int y = written.getY(); y < written.getBottom(); ++y)
        std::memcpy (to.getPixelPointer (written.getX(), y), from.getPixelPointer (written.getX() - placed.getX(), y - placed.getY()),
                     (size_t) written.getWidth() * 4);
    return written;
}

juce::Rectangle<int> GlowShadows::prepareHalfResolution (const juce::Path& path, const juce::PathStrokeType* stroke, float scale)
{
    const auto plan = makeMasks (path, stroke, scale);
    if (! plan.ok || plan.area.isEmpty() || plan.factor != 2)
        return {};
    compositeLow (plan.compositeKey, plan.area, plan.factor);
    return plan.area;
}

void GlowShadows::composite (juce::uint64 key, juce::Rectangle<int> area, int factor)
{
    haloKey = key;
    if (area.isEmpty())
    {
        halo = {};
        return;
    }
    compositeLow (key, area, factor);
    if (factor == 2)
    {
        if (! halo.isValid() || halo.getWidth() != area.getWidth() || halo.getHeight() != area.getHeight())
            halo = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
        upsampleGlowTwice (lowHalo, halo);
    }
    haloOrigin = area.getPosition();
}

void GlowShadows::compositeLow (juce::uint64 key, juce::Rectangle<int> area, int factor)
{
    // The half-resolution halo is kept by its key: prepare and prepareInto of one halo composite it once.
    if (factor == 2 && key == lowHaloKey && lowHalo.isValid())
        return;
    auto fresh = [this] (juce::Image& image, int w, int h)
    {
        if (image.isValid() && image.getWidth() == w && image.getHeight() == h)
        {
            clearImageArea (image, image.getBounds());
        }
        else if (&image == &lowHalo)
        {
            image = workingImage (numLayers, w, h);
            clearImageArea (image, image.getBounds());
        }
        else
        {
            image = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        }
    };

    // At the masks' resolution: outer layer first, each blended over the ones before it as the
    // mask's coverage of the layer's colour, the same "over" sum as painting the layers one
    // after another.
    auto& target = factor == 2 ? lowHalo : halo;
    fresh (target, area.getWidth() / factor, area.getHeight() / factor);
    {
        juce::Image::BitmapData out (target, juce::Image::BitmapData::readWrite);
        std::array<const juce::Image::BitmapData*, numLayers> ins {};
        std::array<juce::PixelARGB, numLayers> sources {};
        std::array<std::unique_ptr<juce::Image::BitmapData>, numLayers> held;
        int used = 0;
        for (const auto& l : layers)
        {
            if (l.colour.getAlpha() == 0 || ! l.mask.isValid() || l.mask.getWidth() != out.width || l.mask.getHeight() != out.height)
                continue;
            held[(size_t) used] = std::make_unique<juce::Image::BitmapData> (l.mask, juce::Image::BitmapData::readOnly);
            ins[(size_t) used] = held[(size_t) used].get();
            sources[(size_t) used] = l.colour.getPixelARGB();
            ++used;
        }
        // A thin shape's masks are mostly empty, and a coverage of 0 leaves a pixel as it is: only
        // the runs of 16 pixels where some mask has coverage are blended, layer after layer.
        constexpr int chunk = 16;
        auto chunkLit = [&] (int y, int x)
        {
            const int end = juce::jmin (x + chunk, out.width);
            for (int k = 0; k < used; ++k)
            {
                const juce::uint8* m = ins[(size_t) k]->getLinePointer (y);
                juce::uint8 any = 0;
                for (int i = x; i < end; ++i)
                    any |= m[i];
                if (any != 0)
                    return true;
            }
            return false;
        };
        for (int y = 0; y < out.height; ++y)
        {
            auto* row = reinterpret_cast<juce::uint32*> (out.getLinePointer (y));
            for (int x = 0; x < out.width;)
            {
                if (! chunkLit (y, x))
                {
                    x += chunk;
                    continue;
                }
                int end = x + chunk;
                while (end < out.width && chunkLit (y, end))
                    end += chunk;
                end = juce::jmin (end, out.width);
                for (int k = 0; k < used; ++k)
                    blendCoverageRow (ins[(size_t) k]->getLinePointer (y) + x, row + x, end - x, sources[(size_t) k]);
                x = end;
            }
        }
    }
    if (factor == 2)
        lowHaloKey = key;
    ++composites;
}
