#include "capture/WindowCapture.h"

#include "capture/X11WindowCapture.h"
#include "capture/ImageClear.h"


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

WindowCapture::WindowCapture() = default;
WindowCapture::~WindowCapture() = default;

bool WindowCapture::open (juce::Component& topLevel, double newScale, int newCrop, int newWidth, int newHeight, int buffers,
                          bool serverFirst)
{
    close();
    if (newWidth < 2 || newHeight < 2 || buffers < 1 || buffers > 12)
        return false;
    window = &topLevel;
    scale = newScale > 0.0 ? newScale : 1.0;
    crop = juce::jmax (0, newCrop);
    width = newWidth;
    height = newHeight;
    images.resize ((size_t) buffers);
    cleared.reset (new std::atomic<bool>[(size_t) buffers]);
    for (int i = 0; i < buffers; ++i)
        cleared[(size_t) i] = false;
    if (serverFirst)
    {
        auto* peer = topLevel.getPeer();
        auto reader = std::make_unique<X11WindowCapture>();
        if (peer != nullptr && reader->open ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), crop, width, height))
            server = std::move (reader);
    }
    return true;
}

void WindowCapture::close()
{
    server.reset();
    images.clear();
    cleared.reset();
    window = nullptr;
    width = height = crop = 0;
}

const uint8_t* WindowCapture::grab (int index, int& stride)
{
    if (window == nullptr || ! juce::isPositiveAndBelow (index, (int) images.size()))
        return nullptr;
    if (server != nullptr)
        if (auto* pixels = server->grab (index, stride))
            return pixels;
    // Drawn: with serverFirst, a picture the server refused (the window partly off screen).
    return draw (index, stride);
}

void WindowCapture::clearForNextPicture (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) images.size()) || images[(size_t) index].isNull())
        return;
    clearImageArea (images[(size_t) index], images[(size_t) index].getBounds());
    cleared[(size_t) index] = true;
}

const uint8_t* WindowCapture::draw (int index, int& stride)
{
    auto& image = images[(size_t) index];
    if (image.isNull())
        image = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    else if (! window->isOpaque() && ! cleared[(size_t) index].load())
        image.clear (image.getBounds()); // an opaque window covers every pixel it had
    cleared[(size_t) index] = false;
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale).translated (0.0f, (float) -crop));
        window->paintEntireComponent (g, true);
    }
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    stride = data.lineStride;
    return data.data;
}
