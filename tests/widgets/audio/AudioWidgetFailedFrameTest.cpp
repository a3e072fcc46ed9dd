// The frame in which a device drawing fails is finished on the CPU exactly as the CPU draws it:
// the meter quads (a VU meter, its glows reaching over the next bar's track) and the
// stereometer's dots, each painted through the device double that answers "available" and
// fails its first drawing, against the same widget painted with no device.

#include "AudioWidgetTestSupport.h"

#include "fx/FakeGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "support/TestSupport.h"
#include "widgets/audio/StereometerWidget.h"
#include "widgets/audio/VuMeterWidget.h"

namespace
{
using namespace audiotest;

class AudioWidgetFailedFrame : public AudioWidgetTest
{
protected:
    void TearDown() override
    {
        installGpuFxDeviceForTesting (nullptr);
        AudioWidgetTest::TearDown();
    }
};

} // namespace

TEST_F (AudioWidgetFailedFrame, TheFrameOfAFailedDeviceDrawingIsTheCpuPicture)
{
    struct Case
    {
        const char* type;
        int width, height;
    };
    for (auto c : { Case { "vuMeter", 120, 160 }, Case { "stereometer", 200, 160 } })
    {
        SCOPED_TRACE (c.type);
        AnalysisTap tap;
        tap.setSampleRate (48000.0);
        TapFeeder feeder { tap, [] (std::int64_t i, int channel)
                           { return (float) (0.9 * std::sin (6.283185307179586 * (channel == 0 ? 220.0 : 331.0) * (double) i / 48000.0)); } };
        std::unique_ptr<VizWidget> widget;
        if (juce::String (c.type) == "vuMeter")
            widget = std::make_unique<VuMeterWidget> (tap);
        else
            widget = std::make_unique<StereometerWidget> (tap);
        widget->setSize (c.width, c.height);
        widget->setColourMap (0);
        for (int i = 0; i < 40; ++i)
        {
            feeder.write (800);
            widget->tick();
        }

        auto noDevice = std::make_unique<harmolux::test::FakeGpuFxDevice>();
        noDevice->deviceExists = false;
        installGpuFxDeviceForTesting (std::move (noDevice));
        ASSERT_FALSE (gpuFxActive());
        const auto cpu = renderWidget (*widget);

        auto failing = std::make_unique<harmolux::test::FakeGpuFxDevice>();
        auto& device = *failing;
        failing->failNextDraw = true;
        installGpuFxDeviceForTesting (std::move (failing));
        ASSERT_TRUE (gpuFxActive());
        const auto failed = renderWidget (*widget);
        EXPECT_EQ (device.drawCalls, 1) << "the device was asked and failed";
        EXPECT_TRUE (gpuFxDisabledForSession());
        EXPECT_TRUE (harmolux::test::sameImage (cpu, failed))
            << "largest difference " << harmolux::test::largestChannelDifference (cpu, failed, cpu.getBounds());
        harmolux::test::savePng (failed, juce::String ("failed-frame-") + c.type);
    }
}
