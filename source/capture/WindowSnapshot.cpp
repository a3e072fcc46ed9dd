#include "capture/WindowSnapshot.h"

double windowScale (juce::Component& topLevel)
{
    double scale = topLevel.getDesktopScaleFactor();
    if (auto* peer = topLevel.getPeer())
        scale *= peer->getPlatformScaleFactor();
    return scale > 0.0 ? scale : 1.0;
}

juce::Rectangle<int> windowPhysicalBounds (juce::Component& topLevel)
{
    const double scale = windowScale (topLevel);
    return { juce::roundToInt (topLevel.getWidth() * scale), juce::roundToInt (topLevel.getHeight() * scale) };
}

WindowSnapshot snapshotWindow (juce::Component& topLevel)
{
    WindowSnapshot shot;
    shot.scale = windowScale (topLevel);
    if (topLevel.getWidth() <= 0 || topLevel.getHeight() <= 0)
        return shot;
    auto image = topLevel.createComponentSnapshot (topLevel.getLocalBounds(), true, (float) shot.scale);
    if (image.isValid() && image.getFormat() != juce::Image::ARGB)
        image = image.convertedToFormat (juce::Image::ARGB);
    shot.image = image;
    return shot;
}
