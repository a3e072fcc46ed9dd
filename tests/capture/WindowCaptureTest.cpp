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
