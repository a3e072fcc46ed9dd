// The GPU branch of the audio widgets against the software test double of the effect device:
// each widget draws its quads in one batch while the GPU effects are active, and a failed GPU
// drawing switches them off for the run with the widget's tag, the same paint finished on the CPU.

#include "AudioWidgetTestSupport.h"

#include "fx/FakeGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "widgets/audio/LoudnessWidget.h"
#include "widgets/audio/OscilloscopeWidget.h"
#include "widgets/audio/VuMeterWidget.h"
#include "widgets/audio/WaveformWidget.h"

namespace
{
using namespace audiotest;

class AudioWidgetGpu : public AudioWidgetTest
{
protected:
    void SetUp() override
    {
        AudioWidgetTest::SetUp();
        wasEnabled = gpuEffectsEnabled();
        setGpuEffectsEnabled (true);
    }
    void TearDown() override
    {
        setGpuEffectsEnabled (wasEnabled);
        AudioWidgetTest::TearDown();
    }
    bool wasEnabled = true;
};
} // namespace

TEST_F (AudioWidgetGpu, EachWidgetDrawsItsQuadsInOneBatchAndFallsBackToTheCpuOnFailure)
{
    struct Case
    {
        const char* type;
        const char* tag;
    };
    for (auto c : { Case { "oscilloscope", "oscilloscope" }, Case { "waveform", "waveform" },
                    Case { "vuMeter", "vu meter" }, Case { "loudness", "loudness" } })
    {
        SCOPED_TRACE (c.type);
        harmolux::test::ScopedFakeGpuFxDevice device;
        AnalysisTap tap;
        tap.setSampleRate (48000.0);
        TapFeeder feeder { tap, sineSignal (48000.0, 220.0, 0.8) };
        std::unique_ptr<VizWidget> widget;
        if (juce::String (c.type) == "oscilloscope") widget = std::make_unique<OscilloscopeWidget> (tap);
        else if (juce::String (c.type) == "waveform") widget = std::make_unique<WaveformWidget> (tap);
        else if (juce::String (c.type) == "vuMeter") widget = std::make_unique<VuMeterWidget> (tap);
        else widget = std::make_unique<LoudnessWidget> (tap);
        widget->setSize (200, 100);
        widget->setColourMap (0); // solid accent everywhere
        for (int i = 0; i < 40; ++i)
        {
            feeder.write (800);
            widget->tick();
        }

        ASSERT_TRUE (gpuFxActive());
        renderWidget (*widget);
        EXPECT_EQ (device->drawCalls, 1) << "one batched drawing";
        ASSERT_TRUE (device->lastMeterPass.has_value());
        EXPECT_GT (device->lastMeterPass->bodyCount, 0);

        device->failNextDraw = true;
        const auto image = renderWidget (*widget);
        EXPECT_FALSE (gpuFxActive());
        EXPECT_TRUE (gpuFxDisabledForSession());
        EXPECT_GT (countNear (image, juce::Colour (themePalette().accent), 60), 20) << "the same paint, on the CPU";

        const int calls = device->drawCalls;
        renderWidget (*widget);
        EXPECT_EQ (device->drawCalls, calls) << "later paints stay on the CPU";
    }
}
