#include "fx/GlowShadows.h"

#include "fx/Bloom.h"
#include "fx/StackBlur.h"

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

void GlowShadows::clearCache()
{
    for (auto& l : layers)
    {
        l.mask = {};
        l.key = 0;
    }
    halo = {};
    haloKey = 0;
}

void GlowShadows::render (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType* stroke)
{
    if (path.isEmpty())
        return;

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! (scale > 0.0f))
        return;

    juce::Path outline;
    if (stroke != nullptr)
        stroke->createStrokedPath (outline, path, {}, 1.0f);
    const juce::Path& shape = stroke != nullptr ? outline : path;
    const auto deviceBounds = shape.getBoundsTransformed (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();

    juce::uint64 shapeKey = hashCombine (pathHash (shape), (juce::uint64) juce::roundToInt (scale * 1000.0f));
    if (stroke != nullptr)
        shapeKey = hashCombine (shapeKey, (juce::uint64) juce::roundToInt (stroke->getStrokeThickness() * 64.0f));

    juce::uint64 compositeKey = 0x2545f4914f6cdd1dull;
    for (auto& l : layers)
    {
        if (l.colour.getAlpha() == 0)
            continue;

        const int deviceRadius = juce::roundToInt ((float) l.radius * scale);
        auto key = hashCombine (shapeKey, (juce::uint64) deviceRadius);
        if (key == 0)
            key = 1;

        if (key != l.key || ! l.mask.isValid())
        {
            const auto maskArea = deviceBounds.expanded (deviceRadius + 1);
            l.mask = juce::Image (juce::Image::SingleChannel, maskArea.getWidth(), maskArea.getHeight(), true,
                                  juce::SoftwareImageType());
            {
                juce::Graphics mg (l.mask);
                mg.addTransform (juce::AffineTransform::scale (scale).translated ((float) -maskArea.getX(), (float) -maskArea.getY()));
                mg.setColour (juce::Colours::white);
                mg.fillPath (shape);
            }
            stackBlur (l.mask, deviceRadius);
            l.origin = maskArea.getPosition();
            l.key = key;
            ++maskRenders;
        }
        compositeKey = hashCombine (hashCombine (compositeKey, key), (juce::uint64) l.colour.getARGB());
    }

    if (compositeKey != haloKey || ! halo.isValid())
        composite (compositeKey);
    if (! halo.isValid())
        return;

    // Opaque fill so the blit is not faded; the halo carries its own alpha.
    juce::Graphics::ScopedSaveState state (g);
    g.setColour (juce::Colours::black);
    g.drawImageTransformed (halo,
                            juce::AffineTransform::translation ((float) haloOrigin.x, (float) haloOrigin.y).scaled (1.0f / scale),
                            false);
}

void GlowShadows::composite (juce::uint64 key)
{
    haloKey = key;
    juce::Rectangle<int> area;
    for (const auto& l : layers)
    {
        if (l.colour.getAlpha() == 0 || ! l.mask.isValid())
            continue;
        const juce::Rectangle<int> r (l.origin.x, l.origin.y, l.mask.getWidth(), l.mask.getHeight());
        area = area.isEmpty() ? r : area.getUnion (r);
    }
    if (area.isEmpty())
    {
        halo = {};
        return;
    }

    if (halo.isValid() && halo.getWidth() == area.getWidth() && halo.getHeight() == area.getHeight())
        halo.clear (halo.getBounds());
    else
        halo = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    haloOrigin = area.getPosition();

    // Outer layer first, each blended over the ones before it as the mask's coverage of the
    // layer's colour: the same "over" sum as painting the layers one after another.
    juce::Image::BitmapData out (halo, juce::Image::BitmapData::readWrite);
    for (const auto& l : layers)
    {
        if (l.colour.getAlpha() == 0 || ! l.mask.isValid())
            continue;
        const auto source = l.colour.getPixelARGB();
        const juce::Image::BitmapData in (l.mask, juce::Image::BitmapData::readOnly);
        const int dx = l.origin.x - area.getX();
        const int dy = l.origin.y - area.getY();
        for (int y = 0; y < in.height; ++y)
        {
            const auto* m = in.getLinePointer (y);
            auto* d = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (dx, dy + y));
            for (int x = 0; x < in.width; ++x)
                if (const juce::uint32 coverage = m[(size_t) x * (size_t) in.pixelStride]; coverage != 0)
                    d[x].blend (source, coverage);
        }
    }
    ++composites;
}
