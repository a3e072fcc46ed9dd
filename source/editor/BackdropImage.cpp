/*
 * Keeps two stages of the backdrop: the decoded picture, tied to its path, and a rendering of it,
 * tied to area, fit, dim and scale. Each draw call redoes only the stages whose inputs changed,
 * then blits the rendering. A new path drops both stages, and an empty path or area clears
 * everything.
 */
#include "editor/BackdropImage.h"

#include "look/PictureFileCheck.h"

#include <cmath>

void BackdropImage::clear()
{
    imagePath.clear();
    source = {};
    scaled = {};
    renderedArea = {};
    renderedFit = -1;
    renderedDim = -1.0f;
    renderedScale = 0.0f;
}

juce::Image BackdropImage::render (const juce::Image& picture, int width, int height, int fit, float dim)
{
    // At least 1 x 1, as an image needs a positive size. It starts transparent, so parts the
    // picture does not cover stay clear.
    juce::Image out (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (out);
    const auto whole = out.getBounds().toFloat();
    juce::Rectangle<float> covered = whole;

    if (fit == 3)
    {
        // Tiles keep the picture's own pixels: at a display scale of 2, a picture 100 pixels wide
        // repeats every 50 logical pixels.
        g.setTiledImageFill (picture, 0, 0, 1.0f);
        g.fillAll();
    }
    else if (fit == 2)
    {
        g.drawImage (picture, whole, juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        const bool fill = fit != 1;
        g.drawImage (picture, whole,
                     fill ? juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination
                          : juce::RectanglePlacement (juce::RectanglePlacement::centred));
        const double sx = whole.getWidth() / juce::jmax (1, picture.getWidth());
        const double sy = whole.getHeight() / juce::jmax (1, picture.getHeight());
        // A 400 x 200 picture in 800 x 800 has ratios 2 and 4. Fill takes 4, giving 1600 x 800 cut
        // to the square; fit takes 2, giving 800 x 400, and the bands above and below are not
        // dimmed.
        const double scale = fill ? juce::jmax (sx, sy) : juce::jmin (sx, sy);
        const auto w = (float) (picture.getWidth() * scale), h = (float) (picture.getHeight() * scale);
        covered = juce::Rectangle<float> (w, h).withCentre (whole.getCentre()).getIntersection (whole);
    }

    if (dim > 0.0f)
    {
        const int alpha = dim >= 1.0f ? 255 : juce::roundToInt (dim * 255.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) alpha));
        g.fillRect (covered);
    }
    return out;
}

void BackdropImage::draw (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& path, int fit, float dim)
{
    if (path.isEmpty() || area.isEmpty())
    {
        clear();
        return;
    }
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    if (path != imagePath)
    {
        // Stored before decoding, so a file that was refused is not tried again at each paint.
        imagePath = path;
        const juce::File file (path);
        // Decoded here, on the message thread: files and pictures above these sizes are refused
        // rather than stalling the window (a layout from elsewhere may name any file).
        constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024;
        constexpr int maxSide = 8192;
        // A damaged PNG (a cut-off copy) would take the whole program down in the decoder.
        source = file.existsAsFile() && file.getSize() <= maxFileBytes && pictureFileLooksWhole (file)
                     ? juce::ImageFileFormat::loadFrom (file)
                     : juce::Image();
        if (source.getWidth() > maxSide || source.getHeight() > maxSide)
            source = {};
        // The test for reuse below does not look at the path, so the old picture's rendering has
        // to go here.
        scaled = {};
    }
    if (! source.isValid())
    {
        scaled = {};
        return;
    }

    const bool reusable = scaled.isValid() && renderedArea == area && renderedFit == fit
                          && juce::approximatelyEqual (renderedDim, dim) && juce::approximatelyEqual (renderedScale, scale);
    if (! reusable)
    {
        scaled = render (source, juce::roundToInt ((float) area.getWidth() * scale),
                         juce::roundToInt ((float) area.getHeight() * scale), fit, dim);
        renderedArea = area;
        renderedFit = fit;
        renderedDim = dim;
        renderedScale = scale;
        ++renders;
    }

    if (g.getClipBounds().isEmpty())
        return;
    // The rendering is in physical pixels: 1600 of them at a scale of 2 shrink to 800 logical ones
    // before the move to the area.
    g.drawImageTransformed (scaled, juce::AffineTransform::scale (1.0f / scale).translated ((float) area.getX(), (float) area.getY()));
}
