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

        g.setColour (l.colour);
        g.drawImageTransformed (l.mask,
                                juce::AffineTransform::translation ((float) l.origin.x, (float) l.origin.y).scaled (1.0f / scale),
                                true);
    }
}
