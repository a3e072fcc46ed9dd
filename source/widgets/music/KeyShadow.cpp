#include "widgets/music/KeyShadow.h"

#include "fx/CacheKey.h"
#include "fx/SoftwareTargetBlit.h"
#include "fx/StackBlur.h"

#include <cmath>

namespace
{
/** A hash of the path's outline, so equal shapes at different places share one mask. */
uint64_t shapeHash (const juce::Path& shape, int radius, float scale)
{
    uint64_t h = emptyKey;
    h = mixIntoKey (h, (juce::uint64) radius);
    h = mixIntoKey (h, floatKeyBits (scale));
    for (juce::Path::Iterator it (shape); it.next();)
    {
        h = mixIntoKey (h, (uint64_t) it.elementType);
        for (float v : { it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 })
            h = mixIntoKey (h, floatKeyBits (v));
    }
    return h;
}

float physicalScale (juce::Graphics& g)
{
    return juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

/** The path moved so its bounds start within one pixel of (0, 0), so that equal shapes at
    different whole-pixel places come out identical; origin is where it was moved from. */
bool moveToOrigin (const juce::Path& path, juce::Path& shape, juce::Point<float>& origin)
{
    const auto bounds = path.getBounds();
    if (bounds.isEmpty())
        return false;
    origin = { std::floor (bounds.getX()), std::floor (bounds.getY()) };
    shape = path;
    shape.applyTransform (juce::AffineTransform::translation (-origin.x, -origin.y));
    return true;
}

/** Draws an image made at the given physical scale with a padding around the shape, so the
    shape lands at origin; a plain blit when nothing needs resampling. */
void drawScaled (juce::Graphics& g, const juce::Image& image, int padding, juce::Point<float> origin, float scale,
                 bool fillAlphaWithBrush)
{
    if (scale == 1.0f && origin.x == std::floor (origin.x) && origin.y == std::floor (origin.y))
    {
        g.drawImageAt (image, (int) origin.x - padding, (int) origin.y - padding, fillAlphaWithBrush);
        return;
    }
    const float pad = (float) padding / scale;
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated (origin.x - pad, origin.y - pad),
                            fillAlphaWithBrush);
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
    stackBlur (mask.image, blur);
    return mask;
}

void KeyShadow::drawMask (juce::Graphics& g, const Mask& mask, juce::Point<float> origin, juce::Colour colour, float scale)
{
    if (! mask.image.isValid())
        return;
    g.setColour (colour);
    drawScaled (g, mask.image, mask.padding, origin, scale, true);
}

void KeyShadow::render (juce::Graphics& g, const juce::Path& path)
{
    juce::Path shape;
    juce::Point<float> origin;
    if (! moveToOrigin (path, shape, origin))
        return;
    const float scale = physicalScale (g);

    const auto key = shapeHash (shape, radius, scale);
    auto it = masks.find (key);
    if (it == masks.end())
    {
        if (masks.size() >= 64) // shapes of an old size or scale: start again
            masks.clear();
        it = masks.emplace (key, makeMask (shape, radius, scale)).first;
    }
    drawTinted (g, it->second, origin + offset.toFloat(), colour, scale);
}

void KeyShadow::drawTinted (juce::Graphics& g, Mask& mask, juce::Point<float> origin, juce::Colour colour, float scale)
{
    if (! mask.image.isValid())
        return;
    // A mask drawn as an alpha channel makes the renderer build an edge table from it on every
    // draw; an image already in the shadow's colour is a plain blend.
    if (! mask.tinted.isValid() || mask.tint != colour)
    {
        mask.tint = colour;
        const int w = mask.image.getWidth(), h = mask.image.getHeight();
        mask.tinted = juce::Image (juce::Image::ARGB, w, h, false);
        const juce::Image::BitmapData src (mask.image, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (mask.tinted, juce::Image::BitmapData::writeOnly);
        const auto base = colour.getPixelARGB(); // premultiplied
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                auto p = base;
                p.multiplyAlpha (*src.getPixelPointer (x, y));
                *reinterpret_cast<juce::PixelARGB*> (dst.getPixelPointer (x, y)) = p;
            }
    }
    if (scale == 1.0f && origin.x == std::floor (origin.x) && origin.y == std::floor (origin.y))
    {
        // A keyboard draws one shadow per black key in every repaint: blended straight into a
        // software target's pixels (the same pixels as JUCE's blit, which goes one pixel at a
        // time through an edge table of the clip).
        drawImageOpaqueAt (g, mask.tinted, (int) origin.x - mask.padding, (int) origin.y - mask.padding);
        return;
    }
    g.setOpacity (1.0f); // a blit takes the opacity of the colour set last
    drawScaled (g, mask.tinted, mask.padding, origin, scale, false);
}

void KeyShadow::renderOnce (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset)
{
    juce::Path shape;
    juce::Point<float> origin;
    if (! moveToOrigin (path, shape, origin))
        return;
    const float scale = physicalScale (g);
    drawMask (g, makeMask (shape, radius, scale), origin + offset.toFloat(), colour, scale);
}
