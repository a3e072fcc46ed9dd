#include "capture/WindowCapture.h"

#include "capture/X11WindowCapture.h"
#include "capture/ImageClear.h"
#include "engine/BackgroundJobs.h"

#include <mutex>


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

CaptureGeometry windowCaptureGeometry (juce::Component& topLevel, int topCrop, int targetHeight)
{
    const double scale = juce::Component::getApproximateScaleFactorForComponent (&topLevel);
    return captureGeometry (juce::roundToInt (topLevel.getWidth() * scale), juce::roundToInt (topLevel.getHeight() * scale), scale,
                            topCrop, targetHeight);
}

juce::Image makeCaptureBuffer (int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    return makeBackedClearImage (width, height);
}

/** The X server connection being made on a background thread, shared with it: a capture that
    closes first leaves the connection to be dropped there. */
struct WindowCapture::ServerOpening
{
    std::mutex lock;
    bool done = false;
    std::unique_ptr<X11WindowCapture> reader;
};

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
    if (auto* peer = serverFirst ? topLevel.getPeer() : nullptr)
    {
        // Only this thread's reader swaps Xlib's process-wide error handler meanwhile: pictures are
        // drawn, without the server, until it is done.
        auto job = std::make_shared<ServerOpening>();
        opening = job;
        const auto handle = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
        harmolux::runBackgroundJob ([job, handle, top = crop, w = width, h = height]
        {
            auto reader = std::make_unique<X11WindowCapture>();
            if (! reader->open (handle, top, w, h))
                reader.reset();
            const std::lock_guard<std::mutex> guard (job->lock);
            job->reader = std::move (reader);
            job->done = true;
        });
    }
    return true;
}

void WindowCapture::adoptServer()
{
    if (opening == nullptr)
        return;
    const std::lock_guard<std::mutex> guard (opening->lock);
    if (! opening->done)
        return;
    server = std::move (opening->reader);
    opening.reset();
}

void WindowCapture::close()
{
    opening.reset();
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
    adoptServer();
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

void WindowCapture::reuseBuffersOf (WindowCapture& earlier)
{
    if (&earlier == this || earlier.width != width || earlier.height != height)
        return;
    const auto count = juce::jmin (images.size(), earlier.images.size());
    for (size_t i = 0; i < count; ++i)
        if (images[i].isNull() && earlier.images[i].isValid())
            images[i] = std::move (earlier.images[i]); // holds an old picture: drawn over, or cleared first
}

void WindowCapture::adoptBuffer (juce::Image buffer)
{
    if (buffer.isNull() || buffer.getWidth() != width || buffer.getHeight() != height || buffer.getFormat() != juce::Image::ARGB)
        return;
    for (size_t i = 0; i < images.size(); ++i)
    {
        if (images[i].isNull())
        {
            images[i] = std::move (buffer);
            cleared[i] = true; // made clear: the first picture is drawn without clearing it again
            return;
        }
    }
}

const uint8_t* WindowCapture::draw (int index, int& stride)
{
    auto& image = images[(size_t) index];
    if (image.isNull())
    {
        // Without a buffer made ahead or left by the take before, the first picture of a take
        // makes its own on the Record click.
        image = makeCaptureBuffer (width, height);
    }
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
