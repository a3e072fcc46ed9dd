// The GPU branches of the spectrum, stereometer and spectrogram against the software test double
// of the effect device: each draws through its batch while the GPU effects are active, a failure
// switches them off for the run with the widget's tag and the same frame is finished on the CPU.

#include "SpectralTestSupport.h"

#include "fx/FakeGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "widgets/audio/SpectrogramWidget.h"
#include "widgets/audio/SpectrumWidget.h"
#include "widgets/audio/StereometerWidget.h"

namespace
{
using namespace audiotest;

// Each test draws a widget twice, once with a working fake device and once with a broken one, so a
// test covers both the batch and the CPU path.
class SpectralWidgetsGpu : public AudioWidgetTest
{
protected:
    // The base fixture is set up first. The user's switch is then saved before it is forced on,
    // because it is global and would otherwise leak into tests that run later.
    void SetUp() override
    {
        AudioWidgetTest::SetUp();
        wasEnabled = gpuEffectsEnabled();
        setGpuEffectsEnabled (true);
    }
    void TearDown() override
    {
        // The switch goes back before the base fixture is torn down, the reverse of the set-up
        // order.
        setGpuEffectsEnabled (wasEnabled);
        AudioWidgetTest::TearDown();
    }
    bool wasEnabled = true;
};
} // namespace

TEST_F (SpectralWidgetsGpu, SpectrumDrawsOneQuadBatchPerShapeAndFallsBackOnFailure)
{
    for (int shape : { 0, 1, 2 })
    {
        SCOPED_TRACE (shape);
        // A new scoped device for each shape matters: the previous pass ended with the effects
        // disabled for the session, and the next pass asserts that they are active again.
        harmolux::test::ScopedFakeGpuFxDevice device;
        AnalysisTap tap;
        tap.setSampleRate (48000.0);
        TapFeeder feeder { tap, sineSignal (48000.0, 1000.0, 0.5) };
        SpectrumWidget widget (tap);
        widget.setSize (300, 150);
        widget.spectrumShape = shape;
        widget.colorMap = 0;
        feeder.write (4096);
        widget.tick();

        ASSERT_TRUE (gpuFxActive());
        const auto gpuImage = renderWidget (widget);
        EXPECT_EQ (device->drawCalls, 1);
        ASSERT_TRUE (device->lastMeterPass.has_value());
        EXPECT_GT (device->lastMeterPass->bodyCount, 0);
        EXPECT_GT (countNear (gpuImage, juce::Colour (themePalette().accent), 90), 5) << "the quads reach the picture";

        // The failure is armed after a good draw, so the second render starts from a working batch
        // and must both notice the error and finish the picture.
        device->failNextDraw = true;
        const auto image = renderWidget (widget);
        EXPECT_TRUE (gpuFxDisabledForSession());
        EXPECT_GT (countNear (image, juce::Colour (themePalette().accent), 90), 5) << "the same frame, on the CPU";
    }
}

TEST_F (SpectralWidgetsGpu, StereometerDrawsDotsAndBarOnTheGpuAndFallsBackOnFailure)
{
    harmolux::test::ScopedFakeGpuFxDevice device;
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    TapFeeder feeder { tap, sineSignal (48000.0, 330.0, 0.5) };
    StereometerWidget widget (tap);
    widget.setSize (212, 200);
    widget.look = 0;
    // Ten writes of 800 frames give 8000 frames, well over the 2400 that a 50 ms window holds at
    // 48 kHz, so the dot count is not limited by missing audio.
    for (int i = 0; i < 10; ++i)
    {
        feeder.write (800);
        widget.tick();
    }
    ASSERT_TRUE (gpuFxActive());
    renderWidget (widget);
    ASSERT_TRUE (device->lastDotPass.has_value());
    EXPECT_EQ (device->lastDotPass->count, 2400) << "every frame of the 50 ms window goes to the GPU";
    ASSERT_TRUE (device->lastMeterPass.has_value()) << "the correlation bar";

    device->failNextDraw = true;
    const auto image = renderWidget (widget);
    EXPECT_TRUE (gpuFxDisabledForSession());
    EXPECT_GT (countNear (image, juce::Colour (themePalette().accent), 60, { 6, 180, 200, 14 }), 50) << "the bar, on the CPU";
}

TEST_F (SpectralWidgetsGpu, SpectrogramUploadsOnlyNewColumnsAndFallsBackOnFailure)
{
    harmolux::test::ScopedFakeGpuFxDevice device;
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    TapFeeder feeder { tap, sineSignal (48000.0, 1000.0, 0.5) };
    SpectrogramWidget widget (tap);
    widget.setSize (200, 120);
    feeder.write (8192);
    widget.tick();
    renderWidget (widget);
    EXPECT_FALSE (widget.gpuImage.needsFullUpload) << "the first upload copied the whole ring";
    EXPECT_TRUE (widget.getDirtyRect().isEmpty());
    const int copies = device->copies;

    widget.tick();
    // The first tick filled column 0, so the second dirties x = 1, one pixel wide and the full 120
    // high.
    EXPECT_EQ (widget.getDirtyRect(), juce::Rectangle<int> (1, 0, 1, 120)) << "one new column";
    renderWidget (widget);
    EXPECT_EQ (device->copies, copies + 1);

    widget.setSize (220, 120);
    EXPECT_TRUE (widget.gpuImage.needsFullUpload) << "a resize uploads everything again";

    // The device is taken away together with its resources, so neither a draw nor an upload can
    // succeed.
    device->deviceExists = false;
    device->dropResources();
    widget.tick();
    const auto image = renderWidget (widget);
    EXPECT_TRUE (gpuFxDisabledForSession());
    // x = 219 is the last column of the resized 220 pixel widget. A non-zero pixel there means the
    // CPU picture reaches the right edge.
    EXPECT_NE (image.getPixelAt (219, 60).getARGB(), 0u) << "the CPU ring is drawn the same frame";
}
