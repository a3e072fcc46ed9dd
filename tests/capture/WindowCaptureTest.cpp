// Pictures of a real window under Xvfb: the first one is drawn at once, while the connection to
// the X server is still being made on a background thread, and the server's pixels take over
// once it is ready. Both show what the window painted.

#include "capture/WindowCapture.h"
#include "engine/BackgroundJobs.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** An opaque window of one colour. */
struct OneColourCaptureWindow : juce::Component
{
    OneColourCaptureWindow()
    {
        setOpaque (true);
        setSize (200, 100);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff3080c0)); }
};

/** The B, G and R bytes in the middle of a picture of 200 x 100. */
juce::String middleColour (const uint8_t* pixels, int stride)
{
    const auto* p = pixels + 50 * stride + 100 * 4;
    return juce::String::toHexString (p, 3, 0);
}
} // namespace

// The server's pixels are those on the screen: on the display the suites share, another test's
// window could lie over this one. The case runs in a child on a display of its own.
TEST (WindowCaptureOpen, OnADisplayOfItsOwn)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("WindowCaptureOpenChild.*");
}

TEST (WindowCaptureOpenChild, TheFirstPictureIsDrawnAtOnceAndTheServerTakesOverWhenReady)
{
    if (! harmolux::test::adoptParentHomeIfChild())
        GTEST_SKIP() << "runs in a child of WindowCaptureOpen.OnADisplayOfItsOwn";
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs an X display";
    OneColourCaptureWindow window;
    harmolux::test::pumpMessages (300);

    WindowCapture capture;
    ASSERT_TRUE (capture.open (window, windowScale (window), 0, 200, 100, 2, true));
    int stride = 0;
    const auto* drawn = capture.grab (0, stride);
    ASSERT_NE (drawn, nullptr);
    EXPECT_EQ (middleColour (drawn, stride), "c08030") << "drawn: B, G, R of the window's colour";

    // The background thread makes the connection; each picture until then is drawn.
    EXPECT_TRUE (harmolux::test::pumpUntil ([&]
    {
        capture.grab (1, stride);
        return capture.readsFromServer();
    }, 20000)) << "the server's pixels never took over";
    // The server shows the window once it has mapped and painted it, which a busy machine delays.
    const uint8_t* read = nullptr;
    harmolux::test::pumpUntil ([&]
    {
        read = capture.grab (1, stride);
        return read != nullptr && middleColour (read, stride) == "c08030";
    }, harmolux::test::hangGuardMs);
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (middleColour (read, stride), "c08030") << "read from the server";

    // A capture closed while its connection is still being made leaves it to that thread.
    ASSERT_TRUE (capture.open (window, windowScale (window), 0, 200, 100, 2, true));
    capture.close();
    EXPECT_TRUE (harmolux::waitForBackgroundJobs (20000));
}

namespace
{
/** A see-through window that paints either all of itself or only a square in its middle. */
struct SeeThroughCaptureWindow : juce::Component
{
    SeeThroughCaptureWindow() { setSize (200, 100); }
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xffc03080));
        if (whole)
            g.fillAll();
        else
            g.fillRect (90, 40, 20, 20);
    }
    bool whole = true;
};

juce::String colourAt (const uint8_t* pixels, int stride, int x, int y)
{
    return juce::String::toHexString (pixels + y * stride + x * 4, 4, 0);
}
} // namespace

// A take's capture paints its first pictures into the buffers of the take before (no fresh pages
// on the Record click), yet shows nothing of the earlier picture where the window is clear.
TEST (WindowCaptureBuffers, ALaterCaptureOfTheSameSizeDrawsIntoTheEarlierBuffersAndShowsOnlyItsOwnPicture)
{
    SeeThroughCaptureWindow window;
    WindowCapture earlier;
    ASSERT_TRUE (earlier.open (window, 1.0, 0, 200, 100, 2, false));
    int stride = 0;
    const auto* first = earlier.grab (0, stride);
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (colourAt (first, stride, 10, 10), "8030c0ff");

    window.whole = false;
    WindowCapture later;
    ASSERT_TRUE (later.open (window, 1.0, 0, 200, 100, 2, false));
    later.reuseBuffersOf (earlier);
    const auto* second = later.grab (0, stride);
    EXPECT_EQ (second, first) << "the earlier take's buffer was not reused";
    EXPECT_EQ (colourAt (second, stride, 10, 10), "00000000") << "the earlier picture shows through";
    EXPECT_EQ (colourAt (second, stride, 100, 50), "8030c0ff");

    // A capture of another size draws into buffers of its own.
    WindowCapture smaller;
    ASSERT_TRUE (smaller.open (window, 1.0, 0, 100, 50, 2, false));
    smaller.reuseBuffersOf (later);
    int smallStride = 0;
    EXPECT_NE (smaller.grab (0, smallStride), second);
    EXPECT_EQ (smallStride, 100 * 4);
}

// The first picture of a take is drawn into a buffer made ahead off the message thread, when it
// is of the capture's size: the Record click then touches no fresh pages.
TEST (WindowCaptureBuffers, ABufferMadeAheadTakesTheFirstPictureOnlyAtTheCapturesSize)
{
    struct Case
    {
        const char* what;
        int width, height;
        bool used;
    };
    const Case cases[] = {
        { "the capture's size", 200, 100, true },
        { "narrower", 198, 100, false },
        { "taller", 200, 102, false },
    };
    SeeThroughCaptureWindow window;
    window.whole = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto ahead = makeCaptureBuffer (c.width, c.height);
        ASSERT_TRUE (ahead.isValid());
        const juce::Image::BitmapData aheadPixels (ahead, juce::Image::BitmapData::readOnly);
        EXPECT_EQ (colourAt (aheadPixels.data, aheadPixels.lineStride, 10, 10), "00000000") << "made clear";

        WindowCapture capture;
        ASSERT_TRUE (capture.open (window, 1.0, 0, 200, 100, 2, false));
        capture.adoptBuffer (ahead);
        EXPECT_EQ (ahead.getReferenceCount() > 1, c.used) << "held by the capture";
        int stride = 0;
        const auto* first = capture.grab (0, stride);
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first == aheadPixels.data, c.used);
        EXPECT_EQ (colourAt (first, stride, 100, 50), "8030c0ff");
        EXPECT_EQ (colourAt (first, stride, 10, 10), "00000000");
        // The next picture has a buffer of its own.
        const auto* second = capture.grab (1, stride);
        EXPECT_NE (second, first);
    }
}
