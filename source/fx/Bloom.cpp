#include "fx/Bloom.h"

#include "fx/GpuFxTesting.h"
#include "fx/GlowUpsample.h"
#include "fx/GpuGlowPass.h"
#include "fx/ImageReserve.h"
#include "capture/ImageClear.h"
#include "fx/SoftwareTargetBlit.h"
#include "look/ColourOverride.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
// Nearest integer with ties to even (the default floating-point rounding mode).
long long roundHalfEven (double v)
{
    return (long long) std::nearbyint (v);
}

juce::uint64 quantised (double v, double steps)
{
    return (juce::uint64) roundHalfEven (v * steps);
}

// The fade of a glow toward its area's border: smoothstep weights by the distance to the nearest
// edge, as 8-bit fixed-point factors. A pixel's weight is the smaller of its row's and its
// column's; pixels further than the fade's width from every edge are left as they are.
class EdgeFade
{
public:
    EdgeFade (int width, int height, int fadeWidth) : w (width), h (height), n (juce::jmin (width / 2, height / 2, fadeWidth))
    {
        if (n <= 0)
            return;
        factor.resize ((size_t) n);
        for (int d = 0; d < n; ++d)
        {
            const double t = (double) d / (double) n;
            factor[(size_t) d] = 1u + (juce::uint32) std::floor (255.0 * t * t * (3.0 - 2.0 * t));
        }
        columnFactor.resize ((size_t) w);
        for (int x = 0; x < w; ++x)
            columnFactor[(size_t) x] = factor[(size_t) juce::jmin (x, w - 1 - x, n - 1)];
    }

    /** Fades the premultiplied pixels [x0, x1) of row y, `pixels` pointing at column x0's. */
    void fadeRow (int y, int x0, int x1, juce::uint32* pixels) const noexcept
    {
        if (n <= 0)
            return;
        // Each channel becomes (c * k) >> 8; the two pairs of channels of a pixel are scaled at
        // once in 16-bit lanes, which cannot carry into each other (255 * 256 < 65536).
        constexpr juce::uint32 lanes = 0x00ff00ff;
        const int dy = juce::jmin (y, h - 1 - y);
        const juce::uint32 rowFactor = factor[(size_t) juce::jmin (dy, n - 1)];
        auto fadeSpan = [&] (int from, int to)
        {
            for (int x = from; x < to; ++x)
            {
                const juce::uint32 k = juce::jmin (rowFactor, columnFactor[(size_t) x]);
                const juce::uint32 p = pixels[x - x0];
                pixels[x - x0] = ((((p & lanes) * k) >> 8) & lanes) | ((((p >> 8) & lanes) * k) & ~lanes);
            }
        };
        if (dy < n)
        {
            fadeSpan (x0, x1);
            return;
        }
        // Only the pixels within n of the left or right edge fade; the middle is untouched.
        fadeSpan (x0, juce::jmin (n, x1));
        fadeSpan (juce::jmax (w - n, x0), x1);
    }

private:
    int w, h, n;
    std::vector<juce::uint32> factor, columnFactor;
};

float clampUnit (float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// The glow compare harness: with HARMOLUX_BLOOM_COMPARE naming a folder, each kind writes its
// GPU glow and the same glow rendered on the CPU side by side, twice, after skipping
// HARMOLUX_BLOOM_COMPARE_SKIP draws (default 0; a value that is not a number counts as 0).
struct CompareState
{
    std::once_flag read;
    juce::String folder;
    int skip = 0;
    int skipped[7] = {};
    int dumped[7] = {};
};

std::unique_ptr<CompareState>& compareState()
{
    static auto s = std::make_unique<CompareState>();
    return s;
}

CompareState& readCompareState()
{
    auto& s = *compareState();
    std::call_once (s.read, [&s]
    {
        s.folder = juce::SystemStats::getEnvironmentVariable ("HARMOLUX_BLOOM_COMPARE", {});
        s.skip = juce::jmax (0, juce::SystemStats::getEnvironmentVariable ("HARMOLUX_BLOOM_COMPARE_SKIP", "0").getIntValue());
    });
    return s;
}
} // namespace

void resetBloomCompareForTesting()
{
    compareState() = std::make_unique<CompareState>();
}

GlowLayers glowLayers (float radius, float scale, float glowIntensity, float spread)
{
    if (! glowEnabledNow() || ! (radius > 0.0f) || ! (glowIntensity > 0.0f))
        return {};
    const float amount = effectiveGlowAmount();
    const auto preset = bloomPreset (Bloom::Bar);
    float sigma[3], alpha[3];
    for (int i = 0; i < 3; ++i)
    {
        sigma[i] = ((float) glowLayerRadius (preset[(size_t) i].factor, radius) * scale + 1.0f) * 0.44f;
        alpha[i] = clampUnit (preset[(size_t) i].alpha * amount * glowIntensity);
    }
    return { sigma[0], alpha[0], sigma[1], alpha[1], sigma[2], alpha[2], spread * scale };
}

std::array<Bloom::Layer, 3> bloomPreset (int kind)
{
    switch (kind)
    {
        case Bloom::Key:  return { { { 1.25f, 0.24f }, { 0.75f, 0.48f }, { 0.35f, 0.9f } } };
        case Bloom::Node: return { { { 0.65f, 0.2f }, { 0.42f, 0.44f }, { 0.2f, 0.9f } } };
        case Bloom::Pill: return { { { 0.55f, 0.18f }, { 0.35f, 0.4f }, { 0.15f, 0.85f } } };
        case Bloom::Cell: return { { { 0.62f, 0.2f }, { 0.4f, 0.42f }, { 0.18f, 0.88f } } };
        case Bloom::Beat: return { { { 0.7f, 0.22f }, { 0.45f, 0.44f }, { 0.2f, 0.9f } } };
        case Bloom::Bar:  return { { { 0.3f, 0.22f }, { 0.18f, 0.42f }, { 0.08f, 0.8f } } };
        default:          return { { { 0.6f, 0.2f }, { 0.4f, 0.42f }, { 0.18f, 0.88f } } };
    }
}

juce::String bloomKindName (int kind)
{
    static const char* const names[] = { "Key", "Node", "Pill", "Cell", "Beat", "Bar" };
    return juce::String ("Bloom.render.") + (juce::isPositiveAndBelow (kind, 6) ? names[kind] : "?");
}

float effectiveGlowAmount()
{
    return glowAmountNow();
}

int glowLayerRadius (float factor, float radius)
{
    const double product = (double) factor * (double) radius * (double) effectiveGlowAmount();
    if (! std::isfinite (product))
        return 1;
    auto v = roundHalfEven (juce::jmin (product, (double) maxGlowLayerRadius + 1.0));
    v = v / 2 * 2;
    return v < 2 ? 1 : (int) juce::jmin (v, (long long) maxGlowLayerRadius);
}

juce::uint64 pathHash (const juce::Path& path)
{
    juce::uint64 seed = 0x14650fb0739d0383ull;
    auto pack = [] (float x, float y)
    {
        return ((juce::uint64) (juce::uint32) (juce::int32) roundHalfEven (8.0 * x) << 32)
               | (juce::uint64) (juce::uint32) (juce::int32) roundHalfEven (8.0 * y);
    };

    // Points an element does not set keep the values of the last element that set them.
    float p[6] = {};
    juce::Path::Iterator it (path);
    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::cubicTo:
                p[4] = it.x3; p[5] = it.y3;
                JUCE_FALLTHROUGH
            case juce::Path::Iterator::quadraticTo:
                p[2] = it.x2; p[3] = it.y2;
                JUCE_FALLTHROUGH
            case juce::Path::Iterator::startNewSubPath:
            case juce::Path::Iterator::lineTo:
                p[0] = it.x1; p[1] = it.y1;
                break;
            case juce::Path::Iterator::closePath:
            default:
                break;
        }

        seed = hashCombine (seed, (juce::uint64) it.elementType);
        seed = hashCombine (seed, pack (p[0], p[1]));
        seed = hashCombine (seed, pack (p[2], p[3]));
        seed = hashCombine (seed, pack (p[4], p[5]));
    }
    return seed;
}

//==============================================================================
Bloom::Bloom (Kind k) : kind (k)
{
}

Bloom::~Bloom() = default;

void Bloom::setArea (juce::Rectangle<int> newArea, int newSpread)
{
    area = newArea;
    spread = juce::jmax (newSpread, 0);
}

void Bloom::setColourFunction (ColourFunction function, juce::uint64 hash)
{
    colourFunction = std::move (function);
    colourFunctionHash = hash;
    if (colourFunction == nullptr)
        cpuKey = 0;
}

void Bloom::drawGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius, float glowIntensity)
{
    if (! glowEnabledNow() || path.isEmpty() || ! (radius > 0.0f) || ! (glowIntensity > 0.0f))
        return;

    intensity = glowIntensity;
    if (gpuFxActive() && renderGpu (g, path, colour, radius, glowIntensity, nullptr))
        return;
    configureCpu (colourFunction != nullptr ? juce::Colours::white : colour, radius, glowIntensity);
    renderCpu (g, path, nullptr);
}

void Bloom::drawGlowOfPieces (juce::Graphics& g, std::vector<juce::Path> pieces, juce::Colour colour, float radius,
                              float glowIntensity)
{
    juce::Path whole;
    for (const auto& piece : pieces)
        whole.addPath (piece);
    shadows.setPieces (std::move (pieces));
    drawGlow (g, whole, colour, radius, glowIntensity);
    shadows.setPieces ({});
}

void Bloom::drawStrokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius,
                            const juce::PathStrokeType& stroke)
{
    if (! glowEnabledNow() || path.isEmpty() || ! (radius > 0.0f))
        return;

    intensity = 1.0f;
    if (gpuFxActive() && renderGpu (g, path, colour, radius, 1.0f, &stroke))
        return;
    configureCpu (colourFunction != nullptr ? juce::Colours::white : colour, radius, 1.0f);
    renderCpu (g, path, &stroke);
}

bool Bloom::renderGpu (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius, float glowIntensity,
                       const juce::PathStrokeType* stroke)
{
    if (glowPass == nullptr)
        glowPass = createGpuGlowPass();

    const float s = juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    const float amount = effectiveGlowAmount();
    const auto preset = bloomPreset (kind);
    float sigma[3], alpha[3];
    for (int i = 0; i < 3; ++i)
    {
        const int r = glowLayerRadius (preset[(size_t) i].factor, radius);
        alpha[i] = clampUnit (preset[(size_t) i].alpha * amount * glowIntensity);
        sigma[i] = ((float) r * s + 1.0f) * 0.44f;
    }

    // Half resolution once the innermost blur is at least 3 image pixels.
    const float h = sigma[2] * 0.5f >= 1.5f ? 0.5f : 1.0f;
    const float j = h * s;

    const bool areaInUse = area.getWidth() >= 1 && area.getHeight() >= 1;
    juce::Rectangle<int> bounds;
    if (areaInUse)
    {
        bounds = area;
    }
    else
    {
        auto b = path.getBounds();
        if (stroke != nullptr)
            b = b.expanded (stroke->getStrokeThickness() / 2.0f + 1.0f);
        b = b.expanded (sigma[0] * 3.0f / s);
        bounds = b.withSize (juce::jmax (b.getWidth(), 0.0f), juce::jmax (b.getHeight(), 0.0f)).getSmallestIntegerContainer();
    }

    const int w = (int) juce::jlimit (0.0, (double) maxGlowImageSide, std::ceil ((double) bounds.getWidth() * j));
    const int ht = (int) juce::jlimit (0.0, (double) maxGlowImageSide, std::ceil ((double) bounds.getHeight() * j));
    if (w == 0 || ht == 0)
        return true;

    juce::uint64 key = pathHash (path);
    if (stroke != nullptr)
        key = hashCombine (key, quantised (stroke->getStrokeThickness(), 64.0));
    if (colourFunction != nullptr)
    {
        key = hashCombine (key, 0xFFFFFFFFull);
        key = hashCombine (key, colourFunctionHash);
    }
    else
    {
        key = hashCombine (key, (juce::uint64) colour.getARGB());
    }
    for (int i = 0; i < 3; ++i)
    {
        key = hashCombine (key, quantised (sigma[i], 64.0));
        key = hashCombine (key, quantised (alpha[i], 4096.0));
    }
    key = hashCombine (key, (juce::uint64) w);
    key = hashCombine (key, (juce::uint64) ht);
    key = hashCombine (key, quantised (bounds.getX(), 8.0));
    key = hashCombine (key, quantised (bounds.getY(), 8.0));
    key = hashCombine (key, quantised (j, 1000.0));
    key = hashCombine (key, (juce::uint64) spread);
    if (key == 0)
        key = 1;

    const auto toImage = juce::AffineTransform (j, 0.0f, (float) -bounds.getX() * j, 0.0f, j, (float) -bounds.getY() * j);
    if (key != gpuKey || ! gpuImage.isValid())
    {
        GpuGlowParams params;
        params.width = w;
        params.height = ht;
        params.colour = colourFunction != nullptr ? 0xFFFFFFFFu : colour.getARGB();
        params.sigma0 = sigma[0] * h;
        params.alpha0 = alpha[0];
        params.sigma1 = sigma[1] * h;
        params.alpha1 = alpha[1];
        params.sigma2 = sigma[2] * h;
        params.alpha2 = alpha[2];
        params.feather = areaInUse ? (float) spread * j : 0.0f;
        params.colourImageScale = 1.0f;

        // One colour pixel covers 4h x 4h image pixels (four physical pixels).
        juce::Image colours;
        if (colourFunction != nullptr)
        {
            const float step = 4.0f * h;
            params.colourImageScale = step;
            const int cw = (int) std::ceil ((float) w / step) + 1;
            const int ch = (int) std::ceil ((float) ht / step) + 1;
            colours = juce::Image (juce::Image::ARGB, cw, ch, false, juce::SoftwareImageType());
            juce::Image::BitmapData data (colours, juce::Image::BitmapData::writeOnly);
            for (int r = 0; r < ch; ++r)
                for (int c = 0; c < cw; ++c)
                {
                    const auto rgb = colourFunction ({ ((float) c + 0.5f) * step / j + (float) bounds.getX(),
                                                       ((float) r + 0.5f) * step / j + (float) bounds.getY() });
                    data.setPixelColour (c, r, rgb.withAlpha ((juce::uint8) 255));
                }
        }

        juce::Path outline;
        if (stroke != nullptr)
            stroke->createStrokedPath (outline, path, {}, 1.0f);

        const auto image = gpuApplyGlow (*glowPass, params, stroke != nullptr ? outline : path, toImage, colours);
        if (! image.isValid())
        {
            gpuFxDisableForSession ("Bloom::Halo");
            gpuImage = {};
            gpuKey = 0;
            return false;
        }
        gpuImage = image;
        gpuKey = key;
        ++gpuRenders;
    }

    if (readCompareState().folder.isNotEmpty())
        compareWithCpu (path, colour, radius, glowIntensity, stroke, bounds, w, ht, j);

    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    if (gpuImage.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageTransformed (gpuImage, toImage.inverted());
    return true;
}

void Bloom::compareWithCpu (const juce::Path& path, juce::Colour colour, float radius, float glowIntensity,
                            const juce::PathStrokeType* stroke, juce::Rectangle<int> bounds, int w, int h, float j)
{
    auto& s = readCompareState();
    const int slot = juce::isPositiveAndBelow ((int) kind, 6) ? (int) kind : 6;
    if (s.skipped[slot] < s.skip)
    {
        ++s.skipped[slot];
        return;
    }
    if (s.dumped[slot] >= 2)
        return;
    const int n = ++s.dumped[slot];
    const auto name = bloomKindName (kind) + "." + juce::String (n);
    writePngFile (gpuImage, juce::File (s.folder + "/" + name + "_gpu.png"));

    juce::Image cpu (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics cg (cpu);
        cg.addTransform (juce::AffineTransform (j, 0.0f, (float) -bounds.getX() * j, 0.0f, j, (float) -bounds.getY() * j));
        configureCpu (colourFunction != nullptr ? juce::Colours::white : colour, radius, glowIntensity);
        renderCpu (cg, path, stroke);
    }
    writePngFile (cpu, juce::File (s.folder + "/" + name + "_cpu.png"));
}

void Bloom::configureCpu (juce::Colour colour, float radius, float glowIntensity)
{
    const float amount = effectiveGlowAmount();
    const auto preset = bloomPreset (kind);

    for (int i = 0; i < 3; ++i)
    {
        const float a = preset[(size_t) i].alpha * amount * glowIntensity;
        const auto alpha = (juce::uint8) (a <= 0.0f ? 0 : a >= 1.0f ? 255 : juce::roundToInt (255.0f * a));
        const auto layerColour = colour.withAlpha (alpha);
        const int layerRadius = glowLayerRadius (preset[(size_t) i].factor, radius);

        if (shadows.getColour (i) != layerColour)
            shadows.setColour (i, layerColour);
        if (shadows.getRadius (i) != layerRadius)
            shadows.setRadius (i, layerRadius);
    }
}

void Bloom::expectOwnerSize (int deviceWidth, int deviceHeight)
{
    const juce::Point<int> size (juce::jmax (deviceWidth, 0), juce::jmax (deviceHeight, 0));
    if (size == ownerSize)
        return;
    ownerSize = size;
    if (size.x <= 0 || size.y <= 0)
    {
        shadows.expectArea (0, 0);
        return;
    }
    if (reach <= 0 || reachOwnerSize.x <= 0 || reachOwnerSize.y <= 0)
        return;
    // A glow's blur is set in proportion to its owner's elements, which grow with the owner.
    const double grown = juce::jmax ((double) size.x / reachOwnerSize.x, (double) size.y / reachOwnerSize.y);
    const int reachThere = juce::jmin ((int) std::ceil (reach * grown), maxGlowImageSide);
    // The halo's area is the shape's bounds (inside the owner) grown by the widest blur and
    // rounded out to even pixels.
    shadows.expectArea (size.x + 2 * reachThere + 8, size.y + 2 * reachThere + 8);
}

void Bloom::renderCpu (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType* stroke)
{
    {
        const float deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
        int widest = 0;
        for (int i = 0; i < GlowShadows::numLayers; ++i)
            if (shadows.getColour (i).getAlpha() != 0)
                widest = juce::jmax (widest, juce::roundToInt ((float) shadows.getRadius (i) * deviceScale));
        reach = widest;
        reachOwnerSize = ownerSize;
    }
    const bool areaInUse = area.getWidth() > 0 && area.getHeight() > 0;
    if (! ((spread > 0 || colourFunction != nullptr) && areaInUse))
    {
        shadows.render (g, path, stroke);
        return;
    }

    const float scale = juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    const auto w = (int) roundHalfEven ((double) area.getWidth() * scale);
    const auto h = (int) roundHalfEven ((double) area.getHeight() * scale);
    if (w < 1 || h < 1)
        return;

    // The area image depends only on these; an unchanged glow is blitted again as it is.
    juce::uint64 key = 0;
    {
        key = hashCombine (colourFunction != nullptr ? colourFunctionHash : 0x51afd7ed558ccd7ull, pathHash (path));
        for (int i = 0; i < GlowShadows::numLayers; ++i)
        {
            key = hashCombine (key, (juce::uint64) shadows.getColour (i).getARGB());
            key = hashCombine (key, (juce::uint64) shadows.getRadius (i));
        }
        if (stroke != nullptr)
            key = hashCombine (key, quantised (stroke->getStrokeThickness(), 64.0));
        key = hashCombine (key, (juce::uint64) w);
        key = hashCombine (key, (juce::uint64) h);
        key = hashCombine (key, (juce::uint64) (juce::int64) area.getX());
        key = hashCombine (key, (juce::uint64) (juce::int64) area.getY());
        key = hashCombine (key, quantised (scale, 1000.0));
        key = hashCombine (key, quantised (effectiveGlowAmount(), 1000.0));
        key = hashCombine (key, (juce::uint64) spread);
        key = hashCombine (key, quantised (intensity, 1000.0));
        if (key == 0)
            key = 1;

        if (key == cpuKey && cpuImage.isValid())
        {
            drawCachedImage (g, scale);
            return;
        }
    }

    if (paintedOnce && colourFunction == nullptr && scale == 1.0f && drawStraight (g, path, stroke, w, h))
        return;

    // Only the part the last halo touched needs clearing; the rest of the image stays clear.
    if (cpuImage.isValid() && cpuImage.getWidth() == w && cpuImage.getHeight() == h)
    {
        if (! cpuLit.isEmpty())
            clearImageArea (cpuImage, cpuLit);
    }
    else
    {
        cpuImage = {}; // the old size's pixels go before the new ones are made, not after
        cpuImage = imageReserve != nullptr ? imageReserve->take (w, h)
                                           : juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    }

    // The halo lands on clear pixels: at a whole-pixel offset it is written straight into the
    // image, not blended.
    const float offsetX = (float) area.getX() * scale, offsetY = (float) area.getY() * scale;
    cpuLit = {};
    if (offsetX == std::floor (offsetX) && offsetY == std::floor (offsetY))
    {
        cpuLit = shadows.prepareInto (path, stroke, scale, cpuImage, { (int) offsetX, (int) offsetY });
    }
    else
    {
        {
            juce::Graphics ig (cpuImage);
            ig.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale));
            shadows.render (ig, path, stroke);
        }
        const auto halo = shadows.getLastHaloBounds(); // empty when there was nothing to draw
        if (! halo.isEmpty())
            cpuLit = halo.translated (-juce::roundToInt (offsetX), -juce::roundToInt (offsetY))
                         .expanded (1)
                         .getIntersection (cpuImage.getBounds());
    }
    applyEdgeFade (cpuImage, scale, cpuLit);
    ++areaRenders;

    if (colourFunction != nullptr)
        applyColourField (cpuImage, scale, cpuLit);
    cpuKey = key;

    drawCachedImage (g, scale);
}

bool Bloom::drawStraight (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType* stroke, int w, int h)
{
    // At whole pixels into a software target a half-resolution halo is doubled, faded and
    // blended there a visible run at a time: the same pixels as the area image gives, without
    // clearing it, writing the halo into it and reading it back.
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    const SoftwareTargetBlit direct (g);
    if (! direct.isAvailable())
        return false;
    const auto halo = shadows.prepareHalfResolution (path, stroke, 1.0f);
    if (halo.isEmpty())
        return false;
    // The halo's place in the area image, and the part of it inside the area.
    const auto placed = halo - area.getPosition();
    const auto lit = placed.getIntersection ({ 0, 0, w, h });
    // No area image holds this glow: one made before goes, and its pages with it.
    cpuImage = {};
    cpuLit = {};
    cpuKey = 0;
    ++areaRenders;
    if (lit.isEmpty())
        return true;
    GlowUpsampleRows rows (shadows.getHalfResolutionHalo());
    const EdgeFade fade (w, h, spread);
    direct.blendMade (lit + area.getPosition(), [&] (int row, int start, int end, juce::uint32* out)
    {
        const int y = lit.getY() + row, x0 = lit.getX() + start, x1 = lit.getX() + end;
        rows.makeSpan (y - placed.getY(), x0 - placed.getX(), x1 - placed.getX(), out);
        fade.fadeRow (y, x0, x1, out);
    });
    return true;
}

void Bloom::applyEdgeFade (juce::Image& image, float scale, juce::Rectangle<int> lit) const
{
    // Pixels outside the lit part are clear and stay so.
    if (lit.isEmpty())
        return;
    const EdgeFade fade (image.getWidth(), image.getHeight(), (int) roundHalfEven ((double) spread * scale));
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    jassert (data.pixelStride == 4);
    for (int y = lit.getY(); y < lit.getBottom(); ++y)
        fade.fadeRow (y, lit.getX(), lit.getRight(), reinterpret_cast<juce::uint32*> (data.getLinePointer (y)) + lit.getX());
}

void Bloom::applyColourField (juce::Image& image, float scale, juce::Rectangle<int> lit) const
{
    if (lit.isEmpty())
        return;
    // The grid of the whole image is (w / 4 + 2) x (h / 4 + 2) points; only the points around
    // the lit part are sampled (grid columns j0 .. j0 + gw - 1, rows i0 .. i0 + gh - 1).
    const int j0 = lit.getX() / 4, i0 = lit.getY() / 4;
    const int gw = (lit.getRight() - 1) / 4 + 2 - j0;
    const int gh = (lit.getBottom() - 1) / 4 + 2 - i0;

    // One sample per 4 x 4 image pixels, blended bilinearly in between.
    struct Rgb
    {
        float r, g, b;
    };
    // A clear pixel is never tinted, so only the grid points at the corners of a 4 x 4 cell with
    // some alpha are asked for (the colour function is the costly part; a halo of separate
    // shapes leaves most cells of its box clear). The others stay 0 and are never used.
    std::vector<juce::uint8> cellLit ((size_t) (gw * gh), 0);
    {
        const juce::Image::BitmapData alphas (image, juce::Image::BitmapData::readOnly);
        for (int y = lit.getY(); y < lit.getBottom(); ++y)
        {
            const auto* px = reinterpret_cast<const juce::uint32*> (alphas.getLinePointer (y));
            auto* cells = cellLit.data() + (size_t) ((y / 4 - i0) * gw);
            for (int x = lit.getX(); x < lit.getRight();)
            {
                const int cellEnd = juce::jmin ((x / 4 + 1) * 4, lit.getRight());
                juce::uint32 any = 0;
                for (; x < cellEnd; ++x)
                    any |= px[x] & 0xff000000u;
                cells[(x - 1) / 4 - j0] |= any != 0 ? 1 : 0;
            }
        }
    }
    std::vector<Rgb> grid ((size_t) (gw * gh), Rgb { 0.0f, 0.0f, 0.0f });
    for (int i = 0; i < gh; ++i)
        for (int j = 0; j < gw; ++j)
        {
            auto litAt = [&] (int ci, int cj) { return ci >= 0 && cj >= 0 && cellLit[(size_t) (ci * gw + cj)] != 0; };
            if (! (litAt (i, j) || litAt (i - 1, j) || litAt (i, j - 1) || litAt (i - 1, j - 1)))
                continue;
            const auto c = colourFunction ({ 4.0f * (float) (j + j0) / scale + (float) area.getX(),
                                             4.0f * (float) (i + i0) / scale + (float) area.getY() });
            grid[(size_t) (i * gw + j)] = { (float) c.getRed(), (float) c.getGreen(), (float) c.getBlue() };
        }

    // Premultiplied result: each channel is the blended colour times the halo's alpha (a / 255),
    // rounded to nearest. A clear pixel is left as it is.
    // Each row first blends its two grid rows once, then spreads the colours along its lit span;
    // the pixels are then tinted in one pass without a branch, so that it vectorises.
    const int x0 = lit.getX();
    const auto span = (size_t) lit.getWidth();
    std::vector<Rgb> row ((size_t) gw);
    std::vector<float> reds (span), greens (span), blues (span);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    jassert (data.pixelStride == 4);
    for (int y = lit.getY(); y < lit.getBottom(); ++y)
    {
        const float fy = (float) (y % 4) * 0.25f;
        const Rgb* upper = grid.data() + (size_t) ((y / 4 - i0) * gw);
        const Rgb* lower = upper + gw;
        for (int j = 0; j < gw; ++j)
            row[(size_t) j] = { upper[j].r + (lower[j].r - upper[j].r) * fy, upper[j].g + (lower[j].g - upper[j].g) * fy,
                                upper[j].b + (lower[j].b - upper[j].b) * fy };

        // Grid cell by grid cell: the pixels of a cell sit at fractions 0, 1/4, 2/4 and 3/4.
        for (int x = x0; x < lit.getRight();)
        {
            const int gx = x / 4 - j0;
            const Rgb& left = row[(size_t) gx];
            const Rgb& right = row[(size_t) gx + 1];
            const Rgb delta { right.r - left.r, right.g - left.g, right.b - left.b };
            const int cellEnd = juce::jmin ((x / 4 + 1) * 4, lit.getRight());
            for (; x < cellEnd; ++x)
            {
                const float fx = (float) (x % 4) * 0.25f;
                const auto i = (size_t) (x - x0);
                reds[i] = left.r + delta.r * fx;
                greens[i] = left.g + delta.g * fx;
                blues[i] = left.b + delta.b * fx;
            }
        }

        // A clear pixel is kept as it is: a resampled halo can leave a trace of colour in it.
        auto* px = reinterpret_cast<juce::uint32*> (data.getLinePointer (y)) + x0;
        const float* r = reds.data();
        const float* gr = greens.data();
        const float* bl = blues.data();
        for (size_t i = 0; i < span; ++i)
        {
            const juce::uint32 a = px[i] >> 24;
            const float alphaScale = (float) (int) a / 255.0f;
            int cr = (int) (r[i] * alphaScale + 0.5f), cg = (int) (gr[i] * alphaScale + 0.5f), cb = (int) (bl[i] * alphaScale + 0.5f);
            cr = cr < 0 ? 0 : (cr > 255 ? 255 : cr);
            cg = cg < 0 ? 0 : (cg > 255 ? 255 : cg);
            cb = cb < 0 ? 0 : (cb > 255 ? 255 : cb);
            const juce::uint32 keep = 0u - (juce::uint32) (a == 0);
            const juce::uint32 tinted = (a << 24) | ((juce::uint32) cr << 16) | ((juce::uint32) cg << 8) | (juce::uint32) cb;
            px[i] = (px[i] & keep) | (tinted & ~keep);
        }
    }
}

void Bloom::drawCachedImage (juce::Graphics& g, float scale) const
{
    if (! cpuImage.isValid() || cpuLit.isEmpty() || g.getClipBounds().isEmpty())
        return;

    // Only the lit part: the rest of the image is clear.
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    if (scale == 1.0f)
    {
        // At scale 1 the lit part lands on whole pixels: blend it straight into a software
        // target's pixels several at a time (JUCE's blit goes one pixel at a time through an
        // edge table of the clip, and a keyboard's glow clip has a hole for every lit key face).
        const SoftwareTargetBlit direct (g);
        if (direct.isAvailable())
        {
            const juce::Image::BitmapData pixels (cpuImage, juce::Image::BitmapData::readOnly);
            direct.blend (pixels, area.getX(), area.getY(), cpuLit);
            return;
        }
    }
    g.drawImageTransformed (cpuImage.getClippedImage (cpuLit),
                            juce::AffineTransform::translation ((float) cpuLit.getX(), (float) cpuLit.getY())
                                .scaled (1.0f / scale)
                                .translated ((float) area.getX(), (float) area.getY()));
}
