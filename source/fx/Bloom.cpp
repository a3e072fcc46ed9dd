#include "fx/Bloom.h"

#include "look/ColourOverride.h"

#include <cmath>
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
} // namespace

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
    configureCpu (colourFunction != nullptr ? juce::Colours::white : colour, radius, glowIntensity);
    renderCpu (g, path, nullptr);
}

void Bloom::drawStrokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius,
                            const juce::PathStrokeType& stroke)
{
    if (! glowEnabledNow() || path.isEmpty() || ! (radius > 0.0f))
        return;

    intensity = 1.0f;
    configureCpu (colourFunction != nullptr ? juce::Colours::white : colour, radius, 1.0f);
    renderCpu (g, path, &stroke);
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

void Bloom::renderCpu (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType* stroke)
{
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

    if (cpuImage.isValid() && cpuImage.getWidth() == w && cpuImage.getHeight() == h)
        cpuImage.clear (cpuImage.getBounds());
    else
        cpuImage = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());

    {
        juce::Graphics ig (cpuImage);
        ig.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale));
        shadows.render (ig, path, stroke);
    }
    applyEdgeFade (cpuImage, scale);
    ++areaRenders;

    if (colourFunction != nullptr)
        applyColourField (cpuImage, scale);
    cpuKey = key;

    drawCachedImage (g, scale);
}

void Bloom::applyEdgeFade (juce::Image& image, float scale) const
{
    const int w = image.getWidth();
    const int h = image.getHeight();
    const int f = (int) roundHalfEven ((double) spread * scale);
    if (f <= 0)
        return;
    const int n = juce::jmin (w / 2, h / 2, f);
    if (n <= 0)
        return;

    // Smoothstep weights by distance to the nearest edge, as 8-bit fixed-point factors.
    std::vector<juce::uint32> factor ((size_t) n);
    for (int d = 0; d < n; ++d)
    {
        const double t = (double) d / (double) n;
        factor[(size_t) d] = 1u + (juce::uint32) std::floor (255.0 * t * t * (3.0 - 2.0 * t));
    }

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
    {
        const int dy = juce::jmin (y, h - 1 - y);
        auto* row = data.getLinePointer (y);
        for (int x = 0; x < w; ++x)
        {
            const int d = juce::jmin (dy, x, w - 1 - x);
            if (d >= n)
            {
                // Skip the untouched middle of the row.
                if (dy >= n)
                    x = juce::jmax (x, w - 1 - n);
                continue;
            }
            const auto k = factor[(size_t) d];
            auto* px = row + (size_t) x * (size_t) data.pixelStride;
            for (int c = 0; c < 4; ++c)
                px[c] = (juce::uint8) ((px[c] * k) >> 8);
        }
    }
}

void Bloom::applyColourField (juce::Image& image, float scale) const
{
    const int w = image.getWidth();
    const int h = image.getHeight();
    const int gw = w / 4 + 2;
    const int gh = h / 4 + 2;

    // One sample per 4 x 4 image pixels, blended bilinearly in between.
    struct Rgb
    {
        float r, g, b;
    };
    std::vector<Rgb> grid ((size_t) (gw * gh));
    for (int i = 0; i < gh; ++i)
        for (int j = 0; j < gw; ++j)
        {
            const auto c = colourFunction ({ 4.0f * (float) j / scale + (float) area.getX(),
                                             4.0f * (float) i / scale + (float) area.getY() });
            grid[(size_t) (i * gw + j)] = { (float) c.getRed(), (float) c.getGreen(), (float) c.getBlue() };
        }

    // Premultiplied result: each channel is the blended colour times the halo's alpha, rounded
    // to nearest.
    auto channel = [] (float v, float alphaScale)
    {
        return (juce::uint8) juce::jlimit (0, 255, (int) (v * alphaScale + 0.5f));
    };

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
    {
        const float fy = (float) (y % 4) * 0.25f;
        const Rgb* upper = grid.data() + (size_t) ((y / 4) * gw);
        const Rgb* lower = upper + gw;
        auto* px = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
        for (int x = 0; x < w; ++x)
        {
            const auto a = px[x].getAlpha();
            if (a == 0)
                continue;

            const int gx = x / 4;
            const float fx = (float) (x % 4) * 0.25f;
            const Rgb& c00 = upper[gx];
            const Rgb& c01 = upper[gx + 1];
            const Rgb& c10 = lower[gx];
            const Rgb& c11 = lower[gx + 1];
            auto blend = [fx, fy] (float v00, float v01, float v10, float v11)
            {
                const float top = v00 + (v01 - v00) * fx;
                const float bottom = v10 + (v11 - v10) * fx;
                return top + (bottom - top) * fy;
            };
            const float alphaScale = (float) a / 255.0f;
            px[x].setARGB (a, channel (blend (c00.r, c01.r, c10.r, c11.r), alphaScale),
                           channel (blend (c00.g, c01.g, c10.g, c11.g), alphaScale),
                           channel (blend (c00.b, c01.b, c10.b, c11.b), alphaScale));
        }
    }
}

void Bloom::drawCachedImage (juce::Graphics& g, float scale) const
{
    if (! cpuImage.isValid() || g.getClipBounds().isEmpty())
        return;

    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    g.drawImageTransformed (cpuImage,
                            juce::AffineTransform::scale (1.0f / scale).translated ((float) area.getX(), (float) area.getY()));
}
