/*
 * Keeps a component's drawing in an image and repaints only the areas marked stale. The invalidate
 * calls just collect areas; the drawing waits for `paint()`. There a new image size, pixel scale
 * or backdrop first marks everything stale, then `paintContent()` redraws the stale areas, and the
 * image and the live overlay go to the window. That order matters, because the stale list is
 * emptied after the redraw.
 */
#include "canvas/CanvasPicture.h"

#include "capture/ImageClear.h"
#include "fx/SoftwareTargetBlit.h"

CanvasPicture::CanvasPicture (juce::Component& ownerToKeep, juce::Component& overlayToLeaveOut)
    : owner (ownerToKeep), overlay (overlayToLeaveOut)
{
}

// Returning true lets JUCE pass the repaint on to the window, without which `paint()` would not be
// called.
bool CanvasPicture::invalidateAll()
{
    stale = owner.getLocalBounds();
    return true;
}

bool CanvasPicture::invalidate (const juce::Rectangle<int>& area)
{
    stale.add (area.getIntersection (owner.getLocalBounds()));
    return true;
}

void CanvasPicture::releaseResources()
{
    // The next paint finds a null image and builds a new one.
    picture = {};
    stale = owner.getLocalBounds();
}

void CanvasPicture::paint (juce::Graphics& g)
{
    const auto bounds = owner.getLocalBounds();
    if (bounds.isEmpty())
        return;
    // The picture holds device pixels, as the window does, so that drawing it is a copy.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // At a scale below 1 a tiny owner could round to zero pixels, so each side is at least 1. An
    // owner of 400 x 300 at scale 1.5 gets a picture of 600 x 450.
    const int width = juce::jmax (1, juce::roundToInt ((float) bounds.getWidth() * scale));
    const int height = juce::jmax (1, juce::roundToInt ((float) bounds.getHeight() * scale));
    // The scale is compared as well as the size, since two scales can round to the same pixel
    // size.
    if (picture.isNull() || picture.getWidth() != width || picture.getHeight() != height || pictureScale != scale)
    {
        picture = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        pictureScale = scale;
        stale = bounds;
    }
    const auto look = backdropLook ? backdropLook() : CanvasBackdropLook {};
    if (look.key != lastLook.key || look.opaque != lastLook.opaque)
        stale = bounds;
    lastLook = look;

    if (! stale.isEmpty())
    {
        // Without an opaque backdrop new paint would blend with the old pixels, so they are
        // cleared first. Areas are rounded outwards: x 3 to 5 at scale 1.5 is 4.5 to 7.5, and
        // pixels 4 to 8 are cleared.
        if (! look.opaque)
            for (const auto& r : stale)
                clearImageArea (picture, (r.toFloat() * scale).getSmallestIntegerContainer());
        juce::Graphics pg (picture);
        // Lets `paintContent()` and the stale list work in the owner's coordinates while the image
        // holds device pixels.
        pg.addTransform (juce::AffineTransform::scale (scale));
        if (pg.reduceClipRegion (stale))
            paintContent (pg);
        stale.clear();
    }

    {
        juce::Graphics::ScopedSaveState state (g);
        // Cancels the window's scale, so one picture pixel lands on one device pixel.
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        // Over an opaque backdrop the picture is opaque (the backdrop covers every pixel of it,
        // and what is blended over an opaque pixel stays opaque): it is copied, not blended.
        drawImageOpaqueAt (g, picture, lastLook.opaque ? picture.getBounds() : juce::Rectangle<int>(), 0, 0);
    }

    // The overlay is never part of the picture, so it is painted afresh each time, and only while
    // it is still a visible child of the owner.
    if (overlay.isVisible() && overlay.getParentComponent() == &owner)
    {
        juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (overlay.getBounds()))
        {
            g.setOrigin (overlay.getPosition());
            overlay.paintEntireComponent (g, false);
        }
    }
}

void CanvasPicture::paintContent (juce::Graphics& g)
{
    // As the component tree paints the owner and its children, in z-order, less the overlay.
    {
        juce::Graphics::ScopedSaveState state (g);
        owner.paint (g);
    }
    // Read before any child moves the origin, so it can be compared with the children's bounds.
    const auto clipBounds = g.getClipBounds();
    for (auto* child : owner.getChildren())
    {
        if (child == &overlay || ! child->isVisible())
            continue;
        juce::Graphics::ScopedSaveState state (g);
        if (! child->isTransformed())
        {
            if (! clipBounds.intersects (child->getBounds()))
                continue;
            if (! child->isPaintingUnclipped() && ! g.reduceClipRegion (child->getBounds()))
                continue;
        }
        else
        {
            // The bounds of a transformed child are in its untransformed space, so the transform
            // has to be applied before clipping, and the quick overlap test above cannot be used.
            g.addTransform (child->getTransform());
            if (! child->isPaintingUnclipped() && ! g.reduceClipRegion (child->getBounds()))
                continue;
        }
        g.setOrigin (child->getPosition());
        // A child that keeps its own cached image is drawn through it, so that cache stays in use.
        if (auto* cached = child->getCachedComponentImage())
            cached->paint (g);
        else
            child->paintEntireComponent (g, false);
    }
    juce::Graphics::ScopedSaveState state (g);
    owner.paintOverChildren (g);
}
