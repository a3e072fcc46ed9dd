/*
 * Draws a window into an ARGB image at its physical size. Both snapshot functions take the scale
 * from windowScale and, for a window without area, return that scale with an invalid image. One
 * has JUCE make a fresh image each time; the other paints into an image the caller keeps between
 * frames.
 */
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

WindowSnapshot snapshotWindow (juce::Component& topLevel, juce::Image& reused)
{
    WindowSnapshot shot;
    shot.scale = windowScale (topLevel);
    const auto size = windowPhysicalBounds (topLevel);
    if (topLevel.getWidth() <= 0 || topLevel.getHeight() <= 0 || size.isEmpty())
        return shot;
    // A kept image is wiped first, since the window is drawn with transparency and the last frame
    // would show through.
    if (! reused.isValid() || reused.getFormat() != juce::Image::ARGB || reused.getBounds() != size)
        reused = juce::Image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
    else
        reused.clear (reused.getBounds());
    {
        juce::Graphics g (reused);
        // Each axis has its own factor because the size was rounded: 333 logical pixels at 1.25
        // are 416.25, so 416, and the factor is 416/333.
        g.addTransform (juce::AffineTransform::scale ((float) size.getWidth() / (float) topLevel.getWidth(),
                                                      (float) size.getHeight() / (float) topLevel.getHeight()));
        topLevel.paintEntireComponent (g, true);
    }
    shot.image = reused;
    return shot;
}
