/*
 * Shows the live camera picture and keeps the capture behind it running. tick() drives it: the
 * first call starts the camera, and later calls either fetch a new frame or add up stalled time
 * until restartCamera replaces the capture. A frame travels from rawFrame through the optional
 * mirroring to displayImage, which paint() scales to cover the panel; without one, paint() draws
 * the status text. Picking a device in the settings panel also goes through restartCamera, which
 * drops the old pictures and resets the frame count.
 */
#include "widgets/CameraWidget.h"

#include "canvas/SettingsStack.h"
#include "capture/CameraDevices.h"
#include "capture/CaptureReaper.h"
#include "engine/Log.h"
#include "look/FramePacing.h"
#include "look/ThemePalette.h"

#include <cmath>
#include <cstring>

CameraWidget::CameraWidget() : capture (CameraCapture::create())
{
    setOpaque (false);
}

CameraWidget::~CameraWidget()
{
    CaptureReaper::reap (std::move (capture)); // never waits for the camera here
}

juce::Image mirrorCameraImage (const juce::Image& source, juce::Image reuse)
{
    if (source.isNull())
        return {};
    // The picture is made in the native type, so drawing it needs no further conversion; the
    // previous picture's pixels are written over when nothing else holds them.
    juce::Image flipped = reuse;
    // Two references are this function's own, reuse and flipped. A third means somebody else still
    // holds those pixels, and writing over them would change that picture too.
    if (flipped.isNull() || flipped.getFormat() != source.getFormat() || flipped.getWidth() != source.getWidth()
        || flipped.getHeight() != source.getHeight() || flipped.getReferenceCount() > 2)
        flipped = juce::Image (source.getFormat(), source.getWidth(), source.getHeight(), false, juce::NativeImageType());
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (flipped, juce::Image::BitmapData::writeOnly);
    // Pixels of different sizes cannot be copied one for one, so the source comes back unflipped.
    if (in.pixelStride != out.pixelStride)
        return source;
    const int w = source.getWidth();
    const int stride = in.pixelStride;
    for (int y = 0; y < source.getHeight(); ++y)
    {
        const auto* src = in.getLinePointer (y);
        auto* dst = out.getLinePointer (y);
        // Four-byte pixels are moved as whole words, so the channel order does not matter. In a
        // row of 4, pixel 0 lands at 3 and pixel 1 at 2.
        if (stride == 4)
        {
            const auto* s = reinterpret_cast<const juce::uint32*> (src);
            auto* d = reinterpret_cast<juce::uint32*> (dst);
            for (int x = 0; x < w; ++x)
                d[w - 1 - x] = s[x];
        }
        else
        {
            for (int x = 0; x < w; ++x)
                std::memcpy (dst + (w - 1 - x) * stride, src + x * stride, (size_t) stride);
        }
    }
    return flipped;
}

void CameraWidget::rebuildDisplayImage()
{
    // The previous picture is let go first, so its pixels can take the new one.
    auto previous = std::move (displayImage);
    // mirroredFrame can share its pixels with the old displayImage, since converting an image
    // already in the native type makes no copy. Both must be cleared before mirroring, or the
    // reference test in mirrorCameraImage would refuse to reuse the buffer.
    displayImage = {};
    mirroredFrame = {};
    mirroredFrame = (mirror && rawFrame.isValid()) ? mirrorCameraImage (rawFrame, std::move (previous)) : rawFrame;
    // The native type is what the window's renderer draws from without converting each paint
    // (a mirrored picture is made in it already, so this is no second copy).
    displayImage = mirroredFrame.isValid() ? juce::NativeImageType().convert (mirroredFrame) : juce::Image();
}

void CameraWidget::setMirror (bool on)
{
    mirror = on;
    // Works from the kept rawFrame, so the switch shows at once even if no further frame arrives.
    rebuildDisplayImage();
    repaint();
}

void CameraWidget::tick()
{
    if (capture == nullptr)
        return;
    // Opening waits for the first tick, so a device name loaded before then is the one used. The
    // capture made by the constructor is never started; restartCamera replaces it.
    if (! started)
    {
        started = true;
        restartCamera (false);
        return;
    }

    const auto count = capture->frameCount();
    if (count != lastFrameCount)
    {
        lastFrameCount = count;
        hadFrame = true;
        rawFrame = capture->latestFrame();
        rebuildDisplayImage();
        statusText.clear();
        stallTicks = 0.0;
        backoffTicks = 0;
        repaint();
        return;
    }

    stallTicks += frameDeltaScale();
    // The longer of the two waits counts, so a backoff below the fixed limit has no effect yet.
    const double threshold = juce::jmax ((double) backoffTicks,
                                         (double) (hadFrame ? stallTicksWithFrames : stallTicksWithoutFrames));
    if (stallTicks < threshold)
        return;
    stallTicks = 0.0;
    // restartCamera leaves backoffTicks alone, so it keeps growing until a frame clears it. From 0
    // it becomes 120, 240, 480, 960 and then 1800. With no frame arriving, the waits after the
    // first restart are therefore 480, 480, 480, 960 and 1800 ticks.
    backoffTicks = juce::jlimit (120, 1800, backoffTicks * 2);
    restartCamera (true);
}

void CameraWidget::restartCamera (bool reconnecting)
{
    if (capture == nullptr)
        return;
    CaptureReaper::reap (std::move (capture));
    capture = CameraCapture::create();
    ++captureGeneration;

    rawFrame = {};
    mirroredFrame = {};
    displayImage = {};
    // The new capture's own count is the baseline, so tick() does not take its starting value for
    // a new frame.
    lastFrameCount = capture->frameCount();
    hadFrame = false;
    stallTicks = 0.0;
    statusText = reconnecting ? "Reconnecting to the camera..." : "";
    if (reconnecting)
        logMessage ("Camera: feed stopped; reopening "
                    + (deviceName.isEmpty() ? juce::String ("the default device") : "'" + deviceName + "'"));
    repaint();

    int index = -1;
    if (deviceName.isNotEmpty())
        index = listCameraNames().indexOf (deviceName); // case-sensitive; -1 opens the first camera

    // The capture may report after the widget is gone, so the callback holds a SafePointer and
    // tests it instead of relying on this.
    juce::Component::SafePointer<CameraWidget> safe (this);
    capture->start (index, [safe] (const juce::String& text)
    {
        if (safe == nullptr)
            return;
        safe->statusText = text;
        safe->repaint();
    });
}

void CameraWidget::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const float r0 = juce::jmin (W, H) * 0.5f;
    // The radius is a share of half the shorter side: a 200 x 100 panel with 0.05 gets 2.5 pixels,
    // and 1.0 gives fully round ends.
    const float r = juce::jlimit (0.0f, r0, r0 * cornerAmount);
    juce::Path panel;
    panel.addRoundedRectangle (0.0f, 0.0f, W, H, r);

    auto& palette = themePalette();
    g.setColour (juce::Colour (palette.track)); // the recessed panel fill
    g.fillPath (panel);

    if (displayImage.isValid())
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (panel);
        const float iw = (float) displayImage.getWidth();
        const float ih = (float) displayImage.getHeight();
        // The larger ratio fills the panel without gaps, and the clip cuts off the excess. A 640 x
        // 480 picture in a 300 x 300 panel is scaled by 0.625 to 400 x 300 and shifted by -50,
        // losing 50 pixels on each side.
        const float s = juce::jmax (W / iw, H / ih);
        g.drawImageTransformed (displayImage, juce::AffineTransform::scale (s).translated (W * 0.5f - iw * s * 0.5f,
                                                                                           H * 0.5f - ih * s * 0.5f));
        return;
    }

    g.setColour (juce::Colour (palette.textFaint)); // the dim text
    g.setFont (widgetFont (12.0f, 400));
    g.drawFittedText (shownStatusText(), juce::Rectangle<int> (10, 10, juce::jmax (getWidth() - 20, 0), juce::jmax (getHeight() - 20, 0)),
                      juce::Justification::centred, 4);
}

void CameraWidget::saveSettings (juce::XmlElement& e)
{
    e.setAttribute ("camDevice", deviceName);
    e.setAttribute ("camMirror", mirror ? "1" : "0");
    e.setAttribute ("camCorner", (double) cornerAmount);
}

void CameraWidget::loadSettings (const juce::XmlElement& e)
{
    // Attributes that are absent leave the present values as they are.
    const juce::String device = e.hasAttribute ("camDevice") ? e.getStringAttribute ("camDevice") : deviceName;

    const bool newMirror = e.getBoolAttribute ("camMirror", mirror);
    if (newMirror != mirror)
    {
        mirror = newMirror;
        rebuildDisplayImage();
    }

    if (e.hasAttribute ("camCorner"))
    {
        // A non-finite value would make every later paint fail; negatives are fine (drawn square).
        const double corner = e.getDoubleAttribute ("camCorner", cornerAmount);
        // The second test catches values such as 1e300, which are finite as a double but not as a
        // float.
        if (std::isfinite (corner) && std::isfinite ((float) corner))
            cornerAmount = (float) corner;
    }

    if (device != deviceName)
    {
        deviceName = device;
        // Before the first tick, storing the name is enough, because that tick opens the camera
        // with it.
        if (started)
            restartCamera (false);
    }
    repaint();
}

std::unique_ptr<juce::Component> CameraWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = std::make_unique<SettingsStack>();
    juce::Component::SafePointer<CameraWidget> safe (this);

    const auto labels = listCameraNames();
    juce::StringArray items ("Default");
    items.addArray (labels);
    // Item 0 is "Default", so list positions are shifted by one: the camera at index 2 is item 3,
    // and the callback reads labels[2] again. The callback keeps its own copy of labels, so an
    // item still means the name shown when cameras come or go later. A stored device that is not
    // listed is shown as "Default".
    const int found = deviceName.isEmpty() ? -1 : labels.indexOf (deviceName);

    stack->addSection ("Source");
    stack->addChoice ("Device", items, found < 0 ? 0 : found + 1, [safe, labels, onChange] (int item)
    {
        if (safe == nullptr)
            return;
        safe->deviceName = (item < 1 || item > labels.size()) ? juce::String() : labels[item - 1];
        safe->restartCamera (false);
        if (onChange)
            onChange();
    });
    stack->addSection ("Look");
    stack->addToggle ("Mirror", mirror, [safe, onChange] (bool on)
    {
        if (safe == nullptr)
            return;
        safe->setMirror (on);
        if (onChange)
            onChange();
    });
    stack->addSlider ("Corners", 0.0, 1.0, 0.02, cornerAmount, [safe] (double value)
    {
        if (safe != nullptr)
            safe->setCornerAmount ((float) value);
    }, onChange, nullptr);
    return stack;
}
