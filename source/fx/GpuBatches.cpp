/*
 * Draws batches of meter quads, dots and sprites on the GPU device into images, and keeps the
 * images and bitmaps they need between frames. The three draw functions share one path: check the
 * device, size the batch's targets, fill parallel arrays of destinations, sources and colours,
 * hand these to setSprites with the transforms, then describe the pass in a small struct and run
 * it. The sprites must be set before the pass, which carries only counts and borrowed pointers.
 * Device bitmaps count as usable only while their stored generation equals the device's. A failure
 * at any step gives the caller an invalid image.
 */
#include "fx/GpuFx.h"
#include "fx/GpuFxDevice.h"
#include "fx/GpuTextures.h"

#include <cmath>
#include <limits>

namespace
{
// Largest image side any GPU drawing makes.
constexpr int maxGpuImageSide = 8192;

// Splits packed ARGB into floats from 0 to 1 without premultiplying: 0x80FF0000 gives red 1 and
// alpha 128 / 255, about 0.502.
GpuColourF colourOf (juce::uint32 argb)
{
    return { (float) ((argb >> 16) & 0xff) / 255.0f, (float) ((argb >> 8) & 0xff) / 255.0f,
             (float) (argb & 0xff) / 255.0f, (float) (argb >> 24) / 255.0f };
}
} // namespace

//==============================================================================
bool GpuTarget::ensureSize (int width, int height)
{
    // A refused size leaves the previous image in place, so callers must go by the result and not
    // by whether `image` is valid.
    if (width < 1 || height < 1 || width > maxGpuImageSide || height > maxGpuImageSide)
        return false;
    // Kept with its old pixels: every drawing clears it.
    if (image.isValid() && image.getWidth() == width && image.getHeight() == height)
        return true;
    image = juce::Image (juce::Image::ARGB, width, height, true);
    return image.isValid();
}

// Rounds up to a multiple of 256 so that small size changes keep the same bitmap: 1 and 256 give
// 256, 257 gives 512. The cap is the largest side accepted here.
int roundedGpuTargetSide (int side)
{
    return juce::jmin ((side + 255) / 256 * 256, maxGpuImageSide);
}

// Makes sure the slot holds a bitmap of at least w x h for the current device generation. The
// bitmap may be larger than asked, since it grows in steps and is not shrunk for a smaller
// request.
bool GpuBitmapSlot::ensureTarget (GpuFxDevice& device, int w, int h)
{
    const bool sameGeneration = generation == device.generation();
    if (bitmap != nullptr && width >= (juce::uint32) w && height >= (juce::uint32) h && sameGeneration)
        return true;
    // The old size counts towards the new one, so requests that alternate between wide and tall
    // settle on one bitmap: 600 x 100 makes 768 x 256, then 100 x 600 makes 768 x 768, which
    // serves both. A bitmap of another generation adds nothing.
    const int oldWidth = bitmap != nullptr && sameGeneration ? (int) width : 0;
    const int oldHeight = bitmap != nullptr && sameGeneration ? (int) height : 0;
    // The old bitmap is released before its replacement is made, so the slot doesn't hold both at
    // once.
    bitmap.reset();
    generation = device.generation();
    if (w < 1 || h < 1 || w > maxGpuImageSide || h > maxGpuImageSide)
    {
        width = height = 0;
        return false;
    }
    const int columns = roundedGpuTargetSide (juce::jmax (w, oldWidth));
    const int rows = roundedGpuTargetSide (juce::jmax (h, oldHeight));
    width = (juce::uint32) columns;
    height = (juce::uint32) rows;
    bitmap = device.createBitmap (columns, rows, nullptr, 0);
    return bitmap != nullptr;
}

// Replaces the bitmap on each call and at the exact size given, unlike ensureTarget. After a
// failure the slot holds no bitmap, which makes the callers' null tests build it again.
bool GpuBitmapSlot::upload (GpuFxDevice& device, int w, int h, const juce::uint32* pixels, int pitchBytes)
{
    bitmap.reset();
    width = (juce::uint32) juce::jmax (w, 0);
    height = (juce::uint32) juce::jmax (h, 0);
    generation = device.generation();
    if (w < 1 || h < 1 || w > maxGpuImageSide || h > maxGpuImageSide || pixels == nullptr)
        return false;
    bitmap = device.createBitmap (w, h, pixels, pitchBytes);
    return bitmap != nullptr;
}

GpuFxBitmap* GpuBitmapSlot::edgeMask (GpuFxDevice& device, int w, int h, float newFeather)
{
    // Written as a negated test so that NaN is turned away along with zero and negative feathers.
    if (! (newFeather > 0.0f))
        return nullptr;
    // The size must match exactly here, as the mask is built for these dimensions; a larger one
    // would have its edges in the wrong place.
    if (bitmap != nullptr && width == (juce::uint32) w && height == (juce::uint32) h
        && generation == device.generation() && sameFeather (feather, newFeather))
        return bitmap.get();

    const auto mask = buildEdgeMask (w, h, newFeather);
    if (! upload (device, w, h, mask.data(), 4 * w))
        return nullptr;
    feather = newFeather;
    return bitmap.get();
}

// Keeps a device-side copy of a CPU image and refreshes only the dirty part when the target is
// still usable. The source must be ARGB or RGB.
juce::Image GpuImageMirror::upload (const juce::Image& source, juce::Rectangle<int> dirty)
{
    auto& device = GpuFxDevice::instance();
    if (! source.isValid() || device.initialise() == 0)
        return {};
    if (! target.image.isValid() || target.image.getWidth() != source.getWidth()
        || target.image.getHeight() != source.getHeight() || generation != device.generation())
    {
        // Dropped first because ensureSize would keep an image of the right size, even one made
        // for an earlier device generation.
        target.image = {};
        if (! target.ensureSize (source.getWidth(), source.getHeight()))
            return {};
        generation = device.generation();
        needsFullUpload = true;
    }

    // Clipping a dirty area that lies wholly outside the source gives a width or height of zero or
    // less; the copy is then skipped and the target returned as it stands.
    const auto region = needsFullUpload ? source.getBounds()
                                        : juce::Rectangle<int>::leftTopRightBottom (juce::jmax (dirty.getX(), 0), juce::jmax (dirty.getY(), 0),
                                                                                    juce::jmin (dirty.getRight(), source.getWidth()),
                                                                                    juce::jmin (dirty.getBottom(), source.getHeight()));
    if (region.getWidth() > 0 && region.getHeight() > 0)
    {
        const juce::Image::BitmapData data (source, region.getX(), region.getY(), region.getWidth(), region.getHeight());
        if (source.getFormat() == juce::Image::ARGB)
        {
            if (! device.copyToTarget (target.image, region.getX(), region.getY(), region.getWidth(), region.getHeight(),
                                       reinterpret_cast<const juce::uint32*> (data.data), data.lineStride))
                return {};
        }
        else if (source.getFormat() == juce::Image::RGB)
        {
            // Row by row through one reused buffer, as opaque pixels.
            rowBuffer.resize ((size_t) region.getWidth());
            for (int y = 0; y < region.getHeight(); ++y)
            {
                for (int x = 0; x < region.getWidth(); ++x)
                {
                    const auto* p = reinterpret_cast<const juce::PixelRGB*> (data.getPixelPointer (x, y));
                    rowBuffer[(size_t) x] = 0xFF000000u | ((juce::uint32) p->getRed() << 16)
                                            | ((juce::uint32) p->getGreen() << 8) | (juce::uint32) p->getBlue();
                }
                if (! device.copyToTarget (target.image, region.getX(), region.getY() + y, region.getWidth(), 1,
                                           rowBuffer.data(), 4 * region.getWidth()))
                    return {};
            }
        }
        else
        {
            return {};
        }
    }
    // Cleared only once the copy has succeeded, so a new target whose first copy failed is filled
    // whole on the next call instead of just in its dirty part.
    needsFullUpload = false;
    return target.image;
}

//==============================================================================
GpuMeterBatch::GpuMeterBatch() = default;
GpuMeterBatch::~GpuMeterBatch() = default;
GpuSpriteBatch::GpuSpriteBatch() = default;
GpuSpriteBatch::~GpuSpriteBatch() = default;

std::unique_ptr<GpuSpriteBatch> createGpuSpriteBatch()
{
    return std::make_unique<GpuSpriteBatch>();
}

void destroyGpuSpriteBatch (std::unique_ptr<GpuSpriteBatch>& batch)
{
    batch.reset();
}

//==============================================================================
juce::Image gpuDrawMeterQuads (GpuMeterBatch& batch, int w, int h, const MeterQuadList& body,
                               const MeterQuadList& glow, const GlowLayers* layers)
{
    auto& device = GpuFxDevice::instance();
    if (device.initialise() == 0 || ! device.hasSpriteBatch() || ! device.ensureEdgeRamp())
        return {};

    const bool glowOn = layers != nullptr && layers->anyAlpha() && ! glow.empty();
    if (w < 1 || h < 1 || ! batch.target.ensureSize (w, h))
        return {};
    if (glowOn && ! batch.glowTarget.ensureTarget (device, w, h))
        return {};

    const size_t glowCount = glowOn ? glow.size() : 0;
    const size_t total = glowCount + body.size();
    batch.destinations.resize (total);
    batch.sources.resize (total);
    batch.colours.resize (total);
    auto put = [&batch] (size_t index, const MeterQuad& q)
    {
        const auto k = (juce::uint32) juce::jlimit (0, 2, q.kind);
        batch.destinations[index] = { q.x0, q.y0, q.x1, q.y1 };
        // Each kind takes the middle two of its four columns, so kind 2 reads columns 9 to 11 and
        // keeps one column clear of its neighbours on either side.
        batch.sources[index] = { 4 * k + 1, 0, 4 * k + 3, 256 };
        batch.colours[index] = colourOf (q.colour);
    };
    // Glow quads come first and body quads follow in the same arrays; the two counts in the pass
    // tell the device where one run ends and the other starts.
    for (size_t i = 0; i < glowCount; ++i)
        put (i, glow[i]);
    for (size_t i = 0; i < body.size(); ++i)
        put (glowCount + i, body[i]);

    // The list belongs to the device and may be longer than `total`, as it only grows; the count
    // given to setSprites is what limits its use.
    const auto& transforms = device.identityTransforms (total);
    if (! device.setSprites ((int) total, batch.destinations.data(), batch.sources.data(), batch.colours.data(),
                             transforms.data()))
        return {};

    GpuMeterPass pass;
    pass.target = &batch.target.image;
    pass.glowCount = (int) glowCount;
    pass.bodyCount = (int) body.size();
    if (glowOn)
    {
        pass.glowTarget = batch.glowTarget.bitmap.get();
        pass.layers = *layers;
        // The mask is null when the spread is not positive or its upload fails, and the pass is
        // still drawn.
        pass.mask = batch.edgeMask.edgeMask (device, w, h, layers->spread);
    }
    if (! device.drawMeterPass (pass))
        return {};
    // The returned image shares its pixels with the batch, so the next draw at the same size
    // overwrites them; use it before then.
    return batch.target.image;
}

juce::Image gpuDrawDots (GpuSpriteBatch& batch, int w, int h, const std::vector<ParticleSprite>& dots,
                         const GlowLayers* layers)
{
    auto& device = GpuFxDevice::instance();
    if (device.initialise() == 0 || ! device.hasSpriteBatch() || w < 1 || h < 1 || ! batch.target.ensureSize (w, h))
        return {};

    // Every dot is drawn at the first dot's size.
    const float s = dots.empty() ? juce::jmax (batch.dotSize, 1.0f) : dots.front().size;
    // The texture depends on the dot size and is kept while that moves by no more than 0.001. An
    // empty list reuses the last size, so it doesn't force a rebuild.
    if (batch.dotTexture.bitmap == nullptr || batch.dotTexture.generation != device.generation()
        || std::abs (batch.dotSize - s) > 0.001f)
    {
        const auto texture = buildDotTexture (s);
        if (! batch.dotTexture.upload (device, dotTextureSize, dotTextureSize, texture.data(), 4 * dotTextureSize))
            return {};
        batch.dotSize = s;
    }

    // Half the dot plus one pixel of margin: a dot of size 6 gives 4, an 8 x 8 quad around its
    // centre.
    const float g = s / 2.0f + 1.0f;
    batch.destinations.resize (dots.size());
    batch.sources.resize (dots.size());
    batch.colours.resize (dots.size());
    for (size_t i = 0; i < dots.size(); ++i)
    {
        const auto& d = dots[i];
        batch.destinations[i] = { d.x - g, d.y - g, d.x + g, d.y + g };
        batch.sources[i] = { 0, 0, (juce::uint32) dotTextureSize, (juce::uint32) dotTextureSize };
        batch.colours[i] = colourOf (d.colour);
    }
    const auto& transforms = device.identityTransforms (dots.size());
    if (! device.setSprites ((int) dots.size(), batch.destinations.data(), batch.sources.data(), batch.colours.data(),
                             transforms.data()))
        return {};

    const bool glowOn = layers != nullptr && layers->anyAlpha() && ! dots.empty();
    GpuDotPass pass;
    pass.target = &batch.target.image;
    pass.texture = batch.dotTexture.bitmap.get();
    pass.count = (int) dots.size();
    if (glowOn)
    {
        if (! batch.dotGlowTarget.ensureTarget (device, w, h))
            return {};
        pass.glowTarget = batch.dotGlowTarget.bitmap.get();
        pass.layers = *layers;
        pass.mask = batch.dotEdgeMask.edgeMask (device, w, h, layers->spread);
    }
    if (! device.drawDotPass (pass))
        return {};
    return batch.target.image;
}

juce::Image gpuDrawSprites (GpuSpriteBatch& batch, int w, int h, const std::vector<ParticleSprite>& sprites,
                            float glowSigma)
{
    auto& device = GpuFxDevice::instance();
    if (device.initialise() == 0 || ! device.hasSpriteBatch() || ! device.ensureShapeAtlas())
        return {};

    const bool glowOn = glowSigma > 0.0f;
    if (w < 1 || h < 1 || ! batch.target.ensureSize (w, h))
        return {};
    if (glowOn && ! batch.spriteGlowTarget.ensureTarget (device, w, h))
        return {};

    const size_t n = sprites.size();
    batch.destinations.resize (n);
    batch.sources.resize (n);
    batch.colours.resize (n);
    batch.transforms.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        const auto& s = sprites[i];
        const float hh = s.size / 2.0f;
        // Stretch widens the quad only and never narrows it: size 10 with stretch 2 covers 20 x
        // 10, and a stretch below 1 counts as 1.
        const float hw = juce::jmax (s.stretch, 1.0f) * hh;
        const auto k = (juce::uint32) juce::jmin ((int) s.shape, 3);
        batch.destinations[i] = { s.x - hw, s.y - hh, s.x + hw, s.y + hh };
        // Shapes lie side by side in 64-pixel cells, so shape 2 reads columns 128 to 192; values
        // above 3 use the last cell.
        batch.sources[i] = { 64 * k, 0, 64 * k + 64, 64 };
        auto c = colourOf (s.colour);
        c.a *= c.a; // alpha squared: faint sprites fade faster under additive blending
        batch.colours[i] = c;
        if (s.angle == 0.0f)
        {
            batch.transforms[i] = GpuMatrix {};
        }
        else
        {
            const float cs = std::cos (s.angle), sn = std::sin (s.angle);
            // Rotates about the sprite's own centre: the last two terms shift the result so that
            // (s.x, s.y) maps to itself. With a quarter turn around (10, 20) they are 30 and 10,
            // and the point (12, 20) lands on (10, 22).
            batch.transforms[i] = { cs, sn, -sn, cs, s.x - s.x * cs + s.y * sn, s.y - s.x * sn - s.y * cs };
        }
    }
    if (! device.setSprites ((int) n, batch.destinations.data(), batch.sources.data(), batch.colours.data(),
                             batch.transforms.data()))
        return {};

    GpuSpritePass pass;
    pass.target = &batch.target.image;
    pass.count = (int) n;
    if (glowOn)
    {
        pass.glowTarget = batch.spriteGlowTarget.bitmap.get();
        pass.glowSigma = glowSigma;
    }
    if (! device.drawSpritePass (pass))
        return {};
    return batch.target.image;
}
