// The audio widgets on the real OpenGL effect device (Mesa's software rasteriser, which the
// device accepts only when asked): each widget's GPU picture is held against its CPU picture
// through the renderer compare aid, and a real OpenGL error in a paint switches the effects off
// with one log line and the same frame drawn on the CPU.

#include "AudioWidgetTestSupport.h"

#include "engine/LogCapture.h"
#include "fx/GlGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "fx/GpuFxTesting.h"
#include "support/TestSupport.h"
#include "widgets/audio/LoudnessWidget.h"
#include "widgets/audio/MeterCompare.h"
#include "widgets/audio/OscilloscopeWidget.h"
#include "widgets/audio/StereometerWidget.h"
#include "widgets/audio/VuMeterWidget.h"
#include "widgets/audio/WaveformWidget.h"

namespace
{
using namespace audiotest;

struct GlPictureDifference
{
    double meanLevels = 0;     ///< mean absolute difference per channel, 0..255
    double farOffShare = 0;    ///< share of pixels with a channel more than 64 levels off
};

GlPictureDifference glPictureDifference (const juce::Image& a, const juce::Image& b)
{
    GlPictureDifference d;
    if (a.getBounds() != b.getBounds() || a.isNull())
        return { 255.0, 1.0 };
    double total = 0;
    int farOff = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int diffs[] = { std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                  std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) };
            total += diffs[0] + diffs[1] + diffs[2] + diffs[3];
            if (*std::max_element (std::begin (diffs), std::end (diffs)) > 64)
                ++farOff;
        }
    const double pixels = (double) a.getWidth() * a.getHeight();
    d.meanLevels = total / (4.0 * pixels);
    d.farOffShare = farOff / pixels;
    return d;
}

class AudioWidgetGl : public AudioWidgetTest
{
protected:
    void SetUp() override
    {
        AudioWidgetTest::SetUp();
        auto owned = std::make_unique<GlGpuFxDevice>();
        owned->allowSoftwareRenderer (true);
        device = owned.get();
        installGpuFxDeviceForTesting (std::move (owned));
        setGpuEffectsEnabled (true);
        folder = juce::File::createTempFile ("glcompare");
        folder.createDirectory();
    }
    void TearDown() override
    {
        meterCompareConfigureForTests ({}, {});
        installGpuFxDeviceForTesting (nullptr);
        folder.deleteRecursively();
        AudioWidgetTest::TearDown();
    }

    static std::unique_ptr<VizWidget> makeWidget (const juce::String& type, AnalysisTap& tap)
    {
        if (type == "oscilloscope") return std::make_unique<OscilloscopeWidget> (tap);
        if (type == "waveform") return std::make_unique<WaveformWidget> (tap);
        if (type == "vuMeter") return std::make_unique<VuMeterWidget> (tap);
        if (type == "stereometer") return std::make_unique<StereometerWidget> (tap);
        return std::make_unique<LoudnessWidget> (tap);
    }

    GlGpuFxDevice* device = nullptr;
    juce::File folder;
};
} // namespace

// The meters' quads with their three-layer glow, and the stereometer's dots with theirs. The
// two renderers differ in how they antialias edges and blur (the CPU glow is a stack blur, the
// device's a true Gaussian), so the pictures are held to a mean difference of at most 6 levels
// with at most 2 % of the pixels more than 64 levels off.
TEST_F (AudioWidgetGl, EachWidgetsGpuPictureMatchesItsCpuPicture)
{
    ASSERT_TRUE (gpuFxActive()) << "the OpenGL device builds on this machine's Mesa";
    for (const char* type : { "oscilloscope", "waveform", "vuMeter", "loudness" })
    {
        SCOPED_TRACE (type);
        meterCompareConfigureForTests (folder.getFullPathName(), "1");
        AnalysisTap tap;
        tap.setSampleRate (48000.0);
        TapFeeder feeder { tap, [] (std::int64_t i, int channel)
                           { return (float) (0.7 * std::sin (6.283185307179586 * (channel == 0 ? 220.0 : 331.0) * (double) i / 48000.0)); } };
        auto widget = makeWidget (type, tap);
        widget->setSize (240, 140);
        widget->setColourMap (0);
        for (int i = 0; i < 40; ++i)
        {
            feeder.write (800);
            widget->tick();
        }
        renderWidget (*widget);
        const auto cpu = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (type) + "_1_cpu.png"));
        const auto gpu = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (type) + "_1_gpu.png"));
        ASSERT_TRUE (cpu.isValid() && gpu.isValid()) << "the compare aid wrote both pictures";
        EXPECT_TRUE (gpuFxActive()) << "no GPU failure";
        harmolux::test::savePng (gpu, juce::String ("gl_") + type + "_gpu");
        harmolux::test::savePng (cpu, juce::String ("gl_") + type + "_cpu");

        EXPECT_GT (harmolux::test::inkPixels (gpu, { 0, 0 }), 200) << "the GPU picture shows the signal";
        const auto d = glPictureDifference (cpu, gpu);
        EXPECT_LE (d.meanLevels, 6.0);
        EXPECT_LE (d.farOffShare, 0.02);
    }
}

// The stereometer draws 4,096 dots on the GPU against its CPU path's fewer, so the two pictures
// show the same figure at different densities: the ink covers the same area (bounding boxes
// within 3 pixels) in the same colour.
TEST_F (AudioWidgetGl, TheStereometersGpuDotsTraceTheCpuFigure)
{
    ASSERT_TRUE (gpuFxActive());
    meterCompareConfigureForTests (folder.getFullPathName(), "1");
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    TapFeeder feeder { tap, [] (std::int64_t i, int channel)
                       { return (float) (0.7 * std::sin (6.283185307179586 * (channel == 0 ? 220.0 : 331.0) * (double) i / 48000.0)); } };
    StereometerWidget widget (tap);
    widget.setSize (240, 140);
    widget.setColourMap (0);
    for (int i = 0; i < 40; ++i)
    {
        feeder.write (800);
        widget.tick();
    }
    renderWidget (widget);
    const auto cpu = juce::ImageFileFormat::loadFrom (folder.getChildFile ("stereometer_1_cpu.png"));
    const auto gpu = juce::ImageFileFormat::loadFrom (folder.getChildFile ("stereometer_1_gpu.png"));
    ASSERT_TRUE (cpu.isValid() && gpu.isValid());
    EXPECT_TRUE (gpuFxActive());
    harmolux::test::savePng (gpu, "gl_stereometer_gpu");
    harmolux::test::savePng (cpu, "gl_stereometer_cpu");

    const auto accent = juce::Colour (themePalette().accent);
    auto inkBox = [&accent] (const juce::Image& image)
    {
        juce::Rectangle<int> box;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - accent.getRed()) + std::abs (p.getGreen() - accent.getGreen())
                        + std::abs (p.getBlue() - accent.getBlue()) <= 90)
                    box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
            }
        return box;
    };
    const auto gpuBox = inkBox (gpu), cpuBox = inkBox (cpu);
    ASSERT_FALSE (gpuBox.isEmpty());
    ASSERT_FALSE (cpuBox.isEmpty());
    EXPECT_LE (std::abs (gpuBox.getX() - cpuBox.getX()), 3) << gpuBox.toString() << " / " << cpuBox.toString();
    EXPECT_LE (std::abs (gpuBox.getRight() - cpuBox.getRight()), 3) << gpuBox.toString() << " / " << cpuBox.toString();
    EXPECT_LE (std::abs (gpuBox.getY() - cpuBox.getY()), 3) << gpuBox.toString() << " / " << cpuBox.toString();
    EXPECT_LE (std::abs (gpuBox.getBottom() - cpuBox.getBottom()), 3) << gpuBox.toString() << " / " << cpuBox.toString();
}

TEST_F (AudioWidgetGl, ARealGlErrorGivesOneLogLineAndTheSameFrameOnTheCpu)
{
    harmolux::test::LogCapture log;
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    TapFeeder feeder { tap, sineSignal (48000.0, 220.0, 0.8) };
    VuMeterWidget widget (tap);
    widget.setSize (200, 100);
    widget.setColourMap (0);
    for (int i = 0; i < 40; ++i)
    {
        feeder.write (800);
        widget.tick();
    }
    ASSERT_TRUE (gpuFxActive());
    renderWidget (widget);
    EXPECT_TRUE (gpuFxActive()) << "a clean paint on the device";

    device->injectGlErrorForTesting();
    const auto failedFrame = renderWidget (widget);
    EXPECT_FALSE (gpuFxActive());
    const auto cpuFrame = renderWidget (widget);
    // The same picture as the next frame on the CPU, but for the glow beside the bars, which the
    // CPU glow renders afresh in the failed frame and takes from its cache in the next one (a
    // few levels apart there).
    const auto d = glPictureDifference (failedFrame, cpuFrame);
    EXPECT_LE (d.meanLevels, 0.5) << "the failed frame was finished on the CPU";
    EXPECT_EQ (d.farOffShare, 0.0);
    EXPECT_EQ (log.count ("GpuFx: disabled for this session after a failure in vu meter"), 1);
    renderWidget (widget);
    EXPECT_EQ (log.count ("GpuFx: disabled"), 1) << "logged once";
}
