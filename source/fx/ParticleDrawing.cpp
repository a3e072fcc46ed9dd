// Drawing of the particle layer: particles as sprites through the GPU effect device, or as two
// soft circles each on the CPU; key glows (GPU only) as flickering columns over the held keys.

#include "capture/ImageClear.h"
#include "fx/ParticleLayer.h"
#include "fx/SoftwareTargetBlit.h"
#include "fx/StampBlend.h"

#include <cmath>
#include <optional>

namespace Fx
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

juce::uint32 withAlpha (juce::uint32 argb, float alpha) noexcept
{
    const auto a = (juce::uint32) std::lround (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f);
    return (argb & 0x00FFFFFFu) | (a << 24);
}

juce::uint32 towardsWhite (juce::uint32 argb, float amount)
{
    return juce::Colour (argb).interpolatedWith (juce::Colours::white, amount).getARGB();
}

float clamp01 (float v) noexcept { return juce::jlimit (0.0f, 1.0f, v); }
} // namespace

float particleSizeFactor (float t)
{
    return 0.5f + 0.5f * (1.0f - clamp01 (t));
}

LifeCurve particleLifeCurve (float t)
{
    t = clamp01 (t);
    const float u = 1.0f - t;
    return { std::pow (u, 1.3f), particleSizeFactor (t), 0.4f * u * u * u * u };
}

float latticeHash (int32_t ix, int32_t iy)
{
    // Wrapping arithmetic on purpose: it must be unsigned, as signed overflow is undefined.
    uint32_t h = (uint32_t) ix * 374761393u + (uint32_t) iy * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float) ((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
}

float valueNoise2D (float x, float y)
{
    const float fx0 = std::floor (x), fy0 = std::floor (y);
    // Lattice coordinates beyond 32 bits wrap like the hash does; huge inputs stay defined.
    auto lattice = [] (float v) { return (int32_t) (uint32_t) (int64_t) juce::jlimit (-9.0e15f, 9.0e15f, v); };
    const int32_t ix = lattice (fx0), iy = lattice (fy0);
    auto ease = [] (float f) { return (3.0f - 2.0f * f) * f * f; };
    const float ex = ease (clamp01 (x - fx0)), ey = ease (clamp01 (y - fy0));
    const auto ix1 = (int32_t) ((uint32_t) ix + 1u), iy1 = (int32_t) ((uint32_t) iy + 1u);
    const float top = latticeHash (ix, iy) + (latticeHash (ix1, iy) - latticeHash (ix, iy)) * ex;
    const float bottom = latticeHash (ix, iy1) + (latticeHash (ix1, iy1) - latticeHash (ix, iy1)) * ex;
    return top + (bottom - top) * ey;
}

ParticleSprite particleSprite (const Particle& p, float originX, float originY, float s, bool& wide)
{
    const float f = p.life > 0.0f ? clamp01 (p.age / p.life) : 1.0f;
    const float q = 1.0f - f;
    const auto curve = particleLifeCurve (f);

    ParticleSprite sp;
    sp.x = (p.x - originX) * s;
    sp.y = (p.y - originY) * s;
    float alpha = curve.alpha;
    juce::uint32 rgb = towardsWhite (p.colour, curve.glow);

    if (p.shape == spriteRing)
    {
        sp.size = ((p.growth - 1.0f) * (1.0f - q * q) + 1.0f) * p.size * 2.0f * s;
        rgb = p.colour;
        alpha = 0.9f * std::pow (q, 1.5f);
        sp.shape = spriteRing;
    }
    else if (p.motion == motionTravel)
    {
        sp.size = 2.0f * p.size * s;
        rgb = towardsWhite (p.colour, 0.3f);
        alpha = std::sqrt (clamp01 (std::pow (q, 1.4f) * juce::jmin (9.0f * f, 1.0f) * 0.85f));
        sp.shape = spriteStreak;
        sp.angle = p.angle;
        sp.stretch = 2.0f + 5.0f * std::sin (pi * f);
        wide = true;
    }
    else if (p.motion == motionLine)
    {
        sp.size = juce::jmax ((1.0f - 0.55f * f) * 2.0f * p.size * s, 1.0f);
        rgb = p.colour;
        alpha = std::sqrt (clamp01 (std::pow (q, 1.7f) * juce::jmin (40.0f * f + 0.35f, 1.0f) * 0.9f));
        sp.shape = spriteStreak;
        sp.angle = p.angle;
        sp.stretch = juce::jmax (s * p.length / sp.size, 1.0f);
        wide = true;
    }
    else if (p.single)
    {
        rgb = p.colour;
        if (p.shape == spriteStar)
        {
            sp.size = (1.15f - 0.55f * f) * 2.0f * p.size * s;
            alpha = std::sqrt (std::pow (q, 1.6f));
            sp.shape = spriteStar;
            wide = true;
        }
        else
        {
            sp.size = (0.75f + 0.45f * f) * 2.0f * p.size * s;
            alpha = std::sqrt (0.38f * std::pow (q, 2.2f));
            sp.shape = spriteDot;
        }
    }
    else if (p.flow > 0.0f)
    {
        const float q5 = std::pow (q, 5.0f);
        sp.size = (1.0f + 0.25f * q5) * p.size * 2.2f * s;
        rgb = towardsWhite (p.colour, 0.4f * q5);
        alpha = std::sqrt (clamp01 (std::pow (q, 1.7f) * juce::jmin (14.0f * f, 1.0f)
                                    * (0.78f + 0.22f * std::sin (9.0f * p.phase + 13.0f * p.age)) * 0.8f));
        sp.shape = spriteDot;
        wide = true;
    }
    else
    {
        sp.size = p.size * curve.sizeFactor * s * 2.2f;
        if (p.spark)
        {
            sp.shape = spriteStreak;
            sp.angle = std::atan2 (p.vy, p.vx);
            const float speed = std::sqrt (p.vx * p.vx + p.vy * p.vy);
            sp.stretch = juce::jlimit (1.0f, 7.0f, 1.0f + speed / juce::jmax (6.0f * p.size, 1.0f));
            sp.size *= 0.6f;
        }
        else if (p.wobble == 0.0f && p.shape == spriteStar)
        {
            sp.shape = spriteStar;
            sp.angle = p.phase;
            sp.size *= 1.6f;
            alpha = curve.alpha * (0.55f + 0.45f * std::sin (7.0f * p.phase + 38.0f * p.age));
        }
        else if (p.wobble != 0.0f)
        {
            sp.shape = spriteDot;
            alpha = std::sqrt (q) * (0.75f + 0.25f * std::sin (5.0f * p.phase + 17.0f * p.age));
        }
        else
        {
            sp.shape = spriteDot;
        }
    }

    if (p.intensity < 1.0f)
        alpha *= std::sqrt (juce::jmax (p.intensity, 0.0f));
    sp.colour = withAlpha (rgb, alpha);
    return sp;
}

//==============================================================================
void ParticleLayer::paint (juce::Graphics& g)
{
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (gpuFxActive() && ! sources.empty())
        paintKeyGlows (g, s);

    if (particles.empty())
        return;
    if (gpuFxActive() && paintParticlesGpu (g, s))
        return;
    paintParticlesCpu (g);
}

bool ParticleLayer::paintParticlesGpu (juce::Graphics& g, float s)
{
    const int left = juce::jmax (0, (lastBounds.getX() / tileSize) * tileSize);
    const int top = juce::jmax (0, (lastBounds.getY() / tileSize) * tileSize);
    const int right = juce::jmin (getWidth(), ((lastBounds.getRight() + tileSize - 1) / tileSize) * tileSize);
    const int bottom = juce::jmin (getHeight(), ((lastBounds.getBottom() + tileSize - 1) / tileSize) * tileSize);
    const auto region = juce::Rectangle<int>::leftTopRightBottom (left, top, juce::jmax (left, right), juce::jmax (top, bottom));
    if (region.isEmpty())
        return true; // nothing on the layer to draw, and the device is left alone

    const int w = juce::roundToInt ((float) region.getWidth() * s), h = juce::roundToInt ((float) region.getHeight() * s);
    sprites.clear();
    bool wide = false;
    for (const auto& p : particles)
        sprites.push_back (particleSprite (p, (float) region.getX(), (float) region.getY(), s, wide));

    const auto image = gpuDrawSprites (*spriteBatch, w, h, sprites, (wide ? 4.5f : 3.0f) * s);
    if (! image.isValid())
    {
        gpuFxDisableForSession ("Fx::ParticleLayer");
        return false;
    }
    if (! g.getClipBounds().isEmpty())
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (1.0f);
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / s).translated ((float) region.getX(), (float) region.getY()));
    }
    return true;
}

const CircleStamp* ParticleLayer::circleStamp (float diameter)
{
    const int index = CircleStamps::indexFor (diameter);
    if (index == 0)
        return nullptr;
    if (const auto* ready = CircleStamps::shared (index))
    {
        if (! circleStamps.empty())
            circleStamps = {};
        return ready;
    }
    if ((int) circleStamps.size() <= index)
        circleStamps.resize ((size_t) index + 1);
    auto& stamp = circleStamps[(size_t) index];
    if (stamp.side == 0)
        stamp = CircleStamps::make (index);
    return &stamp;
}

namespace
{
/** Where a circle's stamp of `side` pixels lies when centred at (cx, cy) to the nearest pixel:
    its top left, and the part of it inside `area`. */
struct StampPlace
{
    int x0 = 0, y0 = 0;
    juce::Rectangle<int> clipped;
};

StampPlace placeStamp (int side, float cx, float cy, juce::Rectangle<int> area) noexcept
{
    StampPlace place;
    place.x0 = juce::roundToInt (cx - (float) side * 0.5f);
    place.y0 = juce::roundToInt (cy - (float) side * 0.5f);
    place.clipped = juce::Rectangle<int> (place.x0, place.y0, side, side).getIntersection (area);
    return place;
}

/** The rows of a placed stamp that fall inside `part`, for blendStampRows (each row only over
    its covered span: a circle leaves a fifth of its square empty). */
StampRows stampRowsWithin (const std::vector<uint8_t>& coverage, const std::vector<uint8_t>& rowFirst, const std::vector<uint8_t>& rowEnd,
                           int side, const StampPlace& place, juce::Rectangle<int> part) noexcept
{
    const int firstRow = part.getY() - place.y0;
    StampRows rows;
    rows.side = side;
    rows.coverage = coverage.data() + (size_t) firstRow * (size_t) side;
    rows.rowFirst = rowFirst.data() + firstRow;
    rows.rowEnd = rowEnd.data() + firstRow;
    rows.rows = part.getHeight();
    rows.columnFrom = part.getX() - place.x0;
    rows.columnTo = part.getRight() - place.x0;
    return rows;
}
} // namespace

template <typename DrawCircle>
void ParticleLayer::forEachCircle (DrawCircle&& drawCircle) const
{
    for (const auto& p : particles)
    {
        const auto curve = particleLifeCurve (p.life > 0.0f ? p.age / p.life : 1.0f);
        const juce::Colour colour (towardsWhite (p.colour, curve.glow));
        const float r = p.size * curve.sizeFactor;
        const float diameters[] = { 3.6f * r, 1.2f * r };
        const float alphas[] = { 0.35f * curve.alpha, curve.alpha };
        for (int i = 0; i < 2; ++i)
            if (const auto shade = colour.withAlpha (alphas[i]); diameters[i] > 0.0f && shade.getAlpha() != 0)
                drawCircle (p.x, p.y, diameters[i], shade);
    }
}

void ParticleLayer::paintParticlesCpu (juce::Graphics& g)
{
    // The circles are blended from cached coverage stamps: a path fill (or an alpha-channel draw)
    // per circle costs far more than the circle's few hundred pixels.
    const auto area = lastBounds.getUnion (particleBounds()).getIntersection (g.getClipBounds()).getIntersection (getLocalBounds());
    if (area.isEmpty())
        return;
    // Whatever colour the paint before left set must not fade the particles: the layer's image is
    // drawn at the context's opacity, and the pixels are reached straight only at full opacity.
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    const SoftwareTargetBlit direct (g);
    if (direct.isAvailable())
        stampParticlesStraight (g, direct, area);
    else
        paintParticlesThroughImage (g, area);
}

void ParticleLayer::stampParticlesStraight (juce::Graphics& g, const SoftwareTargetBlit& target, juce::Rectangle<int> area)
{
    // On a software target at a whole-pixel offset the circles are blended straight into its
    // pixels, which already hold what lies beneath: no image of the layer to clear, fill and
    // blend again over a large window's particles every frame. Only inside the clip, as the
    // pixels beyond it are not being repainted.
    clipParts.clear();
    for (const auto& r : target.logicalClip())
        if (const auto part = r.getIntersection (area); ! part.isEmpty())
            clipParts.push_back (part);
    if (clipParts.empty())
        return;

    // The area's blocks that lie wholly inside one part of the clip: a circle over only such
    // blocks is stamped at once, any other one part of the clip at a time.
    constexpr int block = cpuTileSize;
    const int col0 = area.getX() / block, row0 = area.getY() / block;
    const int cols = (area.getRight() - 1) / block - col0 + 1, rows = (area.getBottom() - 1) / block - row0 + 1;
    openBlocks.assign ((size_t) cols * (size_t) rows, 0);
    for (const auto& part : clipParts)
        for (int r = part.getY() / block; r <= (part.getBottom() - 1) / block; ++r)
            for (int c = part.getX() / block; c <= (part.getRight() - 1) / block; ++c)
                if (part.contains (juce::Rectangle<int> (c * block, r * block, block, block).getIntersection (area)))
                    openBlocks[(size_t) ((r - row0) * cols + (c - col0))] = 1;
    auto open = [&] (juce::Rectangle<int> r)
    {
        for (int br = r.getY() / block; br <= (r.getBottom() - 1) / block; ++br)
            for (int bc = r.getX() / block; bc <= (r.getRight() - 1) / block; ++bc)
                if (openBlocks[(size_t) ((br - row0) * cols + (bc - col0))] == 0)
                    return false;
        return true;
    };

    forEachCircle ([&] (float cx, float cy, float diameter, juce::Colour colour)
    {
        const auto* stamp = circleStamp (diameter);
        if (stamp == nullptr)
        {
            // Larger than the largest stamp: a path fill, through the context's own clip.
            juce::Graphics::ScopedSaveState one (g);
            g.setColour (colour);
            g.fillEllipse (cx - diameter * 0.5f, cy - diameter * 0.5f, diameter, diameter);
            return;
        }
        const auto place = placeStamp (stamp->side, cx, cy, area);
        if (place.clipped.isEmpty())
            return;
        const uint32_t source = colour.getPixelARGB().getNativeARGB();
        auto blend = [&] (juce::Rectangle<int> part)
        {
            blendStampRows (stampRowsWithin (stamp->coverage, stamp->rowFirst, stamp->rowEnd, stamp->side, place, part), source,
                            target.pixelAt (part.getX(), part.getY()), target.pixelsPerRow());
        };
        if (open (place.clipped))
        {
            blend (place.clipped);
            return;
        }
        for (const auto& part : clipParts)
            if (const auto piece = part.getIntersection (place.clipped); ! piece.isEmpty())
                blend (piece);
    });
}

void ParticleLayer::paintParticlesThroughImage (juce::Graphics& g, juce::Rectangle<int> area)
{
    // Any other target (a scaled one among them): the circles are stamped into the layer's own
    // image, which is then drawn. The image is cleared, stamped and drawn only in its blocks
    // that hold ink: the rest of the area is clear, and drawing clear pixels changes nothing.
    constexpr int block = cpuTileSize;
    const int blockCols = (getWidth() + block - 1) / block;
    fitCpuImage();
    const int areaCol0 = area.getX() / block, areaCol1 = (area.getRight() - 1) / block;
    const int areaRow0 = area.getY() / block, areaRow1 = (area.getBottom() - 1) / block;
    // A block only partly inside the area keeps its mark: its ink outside is cleared by a later
    // paint.
    for (int r = areaRow0; r <= areaRow1; ++r)
        for (int c = areaCol0; c <= areaCol1; ++c)
        {
            auto& mark = stampedBlocks[(size_t) (r * blockCols + c)];
            if (mark == 0)
                continue;
            const auto whole = juce::Rectangle<int> (c * block, r * block, block, block).getIntersection (cpuImage.getBounds());
            const auto part = whole.getIntersection (area);
            clearImageArea (cpuImage, part);
            if (part == whole)
                mark = 0;
        }
    auto markStamped = [this, blockCols] (juce::Rectangle<int> r)
    {
        if (r.isEmpty())
            return;
        for (int br = r.getY() / block; br <= (r.getBottom() - 1) / block; ++br)
            for (int bc = r.getX() / block; bc <= (r.getRight() - 1) / block; ++bc)
                stampedBlocks[(size_t) (br * blockCols + bc)] = 1;
    };

    {
        juce::Image::BitmapData target (cpuImage, juce::Image::BitmapData::readWrite);
        std::optional<juce::Graphics> fallback; // only for circles larger than the largest stamp
        forEachCircle ([&] (float cx, float cy, float diameter, juce::Colour colour)
        {
            const auto* stamp = circleStamp (diameter);
            if (stamp == nullptr)
            {
                if (! fallback.has_value())
                {
                    fallback.emplace (cpuImage);
                    fallback->reduceClipRegion (area);
                }
                fallback->setColour (colour);
                const juce::Rectangle<float> oval (cx - diameter * 0.5f, cy - diameter * 0.5f, diameter, diameter);
                fallback->fillEllipse (oval);
                markStamped (oval.getSmallestIntegerContainer().expanded (1).getIntersection (area));
                return;
            }
            const auto place = placeStamp (stamp->side, cx, cy, area);
            if (place.clipped.isEmpty())
                return;
            markStamped (place.clipped);
            blendStampRows (stampRowsWithin (stamp->coverage, stamp->rowFirst, stamp->rowEnd, stamp->side, place, place.clipped),
                            colour.getPixelARGB().getNativeARGB(),
                            reinterpret_cast<uint32_t*> (target.getPixelPointer (place.clipped.getX(), place.clipped.getY())),
                            target.lineStride / 4);
        });
    }

    // The inked blocks of the area, merged into few rectangles, each drawn from the image.
    const int subCols = areaCol1 - areaCol0 + 1, subRows = areaRow1 - areaRow0 + 1;
    drawnBlocks.resize ((size_t) subCols * (size_t) subRows);
    for (int r = 0; r < subRows; ++r)
        for (int c = 0; c < subCols; ++c)
            drawnBlocks[(size_t) (r * subCols + c)] = stampedBlocks[(size_t) ((r + areaRow0) * blockCols + c + areaCol0)];
    drawRects.clear();
    coverTiles (drawnBlocks, subCols, subRows, subCols * block, subRows * block, drawRects, block);
    for (const auto& rect : drawRects)
    {
        const auto r = rect.translated (areaCol0 * block, areaRow0 * block).getIntersection (area);
        if (! r.isEmpty())
            g.drawImage (cpuImage, r.getX(), r.getY(), r.getWidth(), r.getHeight(), r.getX(), r.getY(), r.getWidth(), r.getHeight());
    }
}

void ParticleLayer::resized()
{
    // Only once the CPU path has drawn (a layer that never drew particles needs no image): the
    // image of the new size is made and its memory backed on a background thread, so that the
    // first particles there do not wait for the system to hand over fresh pages one by one.
    if (cpuImageUsed && (cpuImage.getWidth() != getWidth() || cpuImage.getHeight() != getHeight()))
    {
        cpuImage = {};
        stampedBlocks.clear();
        cpuImageReserve.ask (getWidth(), getHeight(), 1);
    }
}

void ParticleLayer::fitCpuImage()
{
    if (cpuImage.isValid() && cpuImage.getWidth() == getWidth() && cpuImage.getHeight() == getHeight())
        return;
    const int blockCols = (getWidth() + cpuTileSize - 1) / cpuTileSize, blockRows = (getHeight() + cpuTileSize - 1) / cpuTileSize;
    cpuImage = getWidth() > 0 && getHeight() > 0 ? cpuImageReserve.take (getWidth(), getHeight()) : juce::Image();
    cpuImageUsed = true;
    stampedBlocks.assign ((size_t) blockCols * (size_t) blockRows, 0);
}

void ParticleLayer::paintKeyGlows (juce::Graphics& g, float s)
{
    const float T = time;
    for (auto& src : sources)
    {
        const auto area = glowSourceArea (src);
        const int columns = (int) src.heat.size();
        if (area.isEmpty() || ! area.intersects (g.getClipBounds()) || columns < 2)
            continue;

        const int w = juce::roundToInt ((float) area.getWidth() * s), hpx = juce::roundToInt ((float) area.getHeight() * s);
        const float baseline = (src.y - (float) area.getY()) * s;
        const float hs = src.height * s;
        src.body.clear();
        src.glow.clear();

        auto sample = [&] (const std::vector<float>& values, float c)
        {
            const int i0 = (int) c;
            const int i1 = juce::jmin (i0 + 1, columns - 1);
            return values[(size_t) i0] + (values[(size_t) i1] - values[(size_t) i0]) * (c - (float) i0);
        };

        for (int i = 0; i < w; ++i)
        {
            const float xl = ((float) i + 0.5f) / s + (float) area.getX();
            const float c = juce::jlimit (0.0f, (float) columns - 1.001f, (xl - src.x) / 2.0f);
            const float heat = sample (src.heat, c);
            const float u = xl / juce::jmax (src.height, 4.0f);
            const float N = 0.5f * valueNoise2D (1.5f * u + 17.0f, 1.4f * T) + 0.5f * valueNoise2D (0.6f * u, 0.8f * T);
            const float F = valueNoise2D (1.1f * u + 41.0f, 1.7f * T);
            const float h = 0.3f * hs * juce::jmin (heat, 1.3f) * (0.82f + 0.18f * F) + hs * (0.05f + 0.025f * N);
            const float a = clamp01 (0.9f * heat);

            juce::Colour colour (src.accent);
            if (heat > 0.001f)
            {
                const juce::Colour key = juce::Colour::fromFloatRGBA (juce::jmin (1.0f, sample (src.red, c) / heat),
                                                                      juce::jmin (1.0f, sample (src.green, c) / heat),
                                                                      juce::jmin (1.0f, sample (src.blue, c) / heat), 1.0f);
                colour = colour.interpolatedWith (key, juce::jmin (4.0f * heat, 1.0f));
            }
            const auto x0 = (float) i, x1 = (float) i + 1.0f;
            addQuadColumn (src.body, x0, x1, baseline - h, baseline + 0.8f * s,
                           withAlpha (towardsWhite (colour.getARGB(), 0.25f), 204.0f / 255.0f));
            addQuadColumn (src.body, x0, x1, baseline - h * (0.3f + 0.4f * a), baseline + 0.8f * s,
                           withAlpha (0xFFFFFFFFu, 0.75f + 0.2f * a));
            addQuadColumn (src.glow, x0, x1, baseline - h, baseline + s, withAlpha (colour.getARGB(), 0.45f + 0.35f * a));
        }

        GlowLayers layers;
        layers.sigma0 = 0.6f * hs;
        layers.alpha0 = 0.3f;
        layers.sigma1 = 0.26f * hs;
        layers.alpha1 = 0.45f;
        layers.sigma2 = 0.09f * hs;
        layers.alpha2 = 0.75f;
        if (src.batch == nullptr)
            src.batch = std::make_unique<GpuMeterBatch>();
        const auto image = gpuDrawMeterQuads (*src.batch, w, hpx, src.body, src.glow, &layers);
        if (! image.isValid() || g.getClipBounds().isEmpty())
            continue; // a failed glow only skips this frame
        juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (1.0f);
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / s).translated ((float) area.getX(), (float) area.getY()));
    }
}
} // namespace Fx
