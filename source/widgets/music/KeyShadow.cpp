#include "widgets/music/KeyShadow.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
uint64_t mixHash (uint64_t h, uint64_t v) noexcept
{
    h ^= v;
    return h * 1099511628211ull;
}

uint64_t floatBits (float f) noexcept
{
    uint32_t u = 0;
    std::memcpy (&u, &f, sizeof u);
    return u;
}

/** A hash of the path's outline, so equal shapes at different places share one mask. */
uint64_t shapeHash (const juce::Path& shape, int radius, float scale)
{
    uint64_t h = 14695981039346656037ull;
    h = mixHash (h, (uint64_t) radius);
    h = mixHash (h, floatBits (scale));
    for (juce::Path::Iterator it (shape); it.next();)
    {
        h = mixHash (h, (uint64_t) it.elementType);
        for (float v : { it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 })
            h = mixHash (h, floatBits (v));
    }
    return h;
}

/** Three box-blur passes in each direction over a single-channel image, together close to a
    gaussian of the stack blur of that radius. */
void blurSingleChannel (juce::Image& image, int radius)
{
    if (radius <= 0 || ! image.isValid())
        return;
    const double variance = radius * (radius + 2.0) / 6.0;
    const int box = juce::jmax (1, (int) std::lround (std::sqrt (variance + 0.25) - 0.5));
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const int w = data.width, h = data.height;
    std::vector<uint8_t> line ((size_t) juce::jmax (w, h));
    auto pass = [box] (uint8_t* p, int count, int stride, std::vector<uint8_t>& tmp)
    {
        for (int i = 0; i < count; ++i)
            tmp[(size_t) i] = p[i * stride];
        const int span = 2 * box + 1;
        int sum = 0;
        for (int i = -box; i <= box; ++i)
            sum += (i >= 0 && i < count) ? tmp[(size_t) i] : 0;
        for (int i = 0; i < count; ++i)
        {
            p[i * stride] = (uint8_t) ((sum + span / 2) / span);
            const int add = i + box + 1, drop = i - box;
            sum += (add < count ? tmp[(size_t) add] : 0) - (drop >= 0 ? tmp[(size_t) drop] : 0);
        }
    };
    for (int round = 0; round < 3; ++round)
    {
        for (int y = 0; y < h; ++y)
            pass (data.getLinePointer (y), w, data.pixelStride, line);
        for (int x = 0; x < w; ++x)
            pass (data.getPixelPointer (x, 0), h, data.lineStride, line);
    }
}

float physicalScale (juce::Graphics& g)
{
    return juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}
} // namespace

KeyShadow::Mask KeyShadow::makeMask (const juce::Path& shape, int radius, float scale)
{
    Mask mask;
    const int blur = juce::jmax (0, (int) std::ceil ((float) radius * scale));
    mask.padding = blur + 2;
    const auto bounds = shape.getBounds(); // starts within one pixel of the origin
    const int w = (int) std::ceil ((bounds.getRight() + 1.0f) * scale) + 2 * mask.padding;
    const int h = (int) std::ceil ((bounds.getBottom() + 1.0f) * scale) + 2 * mask.padding;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return mask;
    mask.image = juce::Image (juce::Image::SingleChannel, w, h, true);
    {
        juce::Graphics mg (mask.image);
        mg.setColour (juce::Colours::white);
        mg.fillPath (shape, juce::AffineTransform::scale (scale).translated ((float) mask.padding, (float) mask.padding));
    }
    blurSingleChannel (mask.image, blur);
    return mask;
}

void KeyShadow::drawMask (juce::Graphics& g, const Mask& mask, juce::Point<float> origin, juce::Colour colour, float scale)
{
    if (! mask.image.isValid())
        return;
    g.setColour (colour);
    const float pad = (float) mask.padding / scale;
    if (scale == 1.0f && origin.x == std::floor (origin.x) && origin.y == std::floor (origin.y))
    {
        g.drawImageAt (mask.image, (int) origin.x - mask.padding, (int) origin.y - mask.padding, true);
        return;
    }
    g.drawImageTransformed (mask.image,
                            juce::AffineTransform::scale (1.0f / scale).translated (origin.x - pad, origin.y - pad),
                            true);
}

void KeyShadow::render (juce::Graphics& g, const juce::Path& path)
{
    const auto bounds = path.getBounds();
    if (bounds.isEmpty())
        return;
    const float scale = physicalScale (g);
    const juce::Point<float> origin (std::floor (bounds.getX()), std::floor (bounds.getY()));
    auto shape = path;
    shape.applyTransform (juce::AffineTransform::translation (-origin.x, -origin.y));

    const auto key = shapeHash (shape, radius, scale);
    auto it = masks.find (key);
    if (it == masks.end())
    {
        if (masks.size() >= 64) // shapes of an old size or scale: start again
            masks.clear();
        it = masks.emplace (key, makeMask (shape, radius, scale)).first;
    }
    drawMask (g, it->second, origin + offset.toFloat(), colour, scale);
}

void KeyShadow::renderOnce (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset)
{
    const auto bounds = path.getBounds();
    if (bounds.isEmpty())
        return;
    const float scale = physicalScale (g);
    const juce::Point<float> origin (std::floor (bounds.getX()), std::floor (bounds.getY()));
    auto shape = path;
    shape.applyTransform (juce::AffineTransform::translation (-origin.x, -origin.y));
    drawMask (g, makeMask (shape, radius, scale), origin + offset.toFloat(), colour, scale);
}
