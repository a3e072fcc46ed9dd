// The frame in which a device drawing fails is finished on the CPU exactly as the CPU draws it:
// the particle layer's sprites and a path glow, each painted through the device double that
// answers "available" and fails its first drawing, against the same state painted with no
// device. A device found reset after a drawing costs only that frame: the next is drawn on the
// rebuilt device, unless the rebuilt device resets again before it drew anything.

#include "engine/LogCapture.h"
#include "fx/Bloom.h"
#include "fx/FakeGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "fx/ParticleLayer.h"
#include "look/LookTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
class GpuFailedFrame : public looktest::LookTest
{
protected:
    void TearDown() override
    {
        installGpuFxDeviceForTesting (nullptr);
        Fx::particlesEnabled = false;
        LookTest::TearDown();
    }

    /** Installs the double: failing its first drawing, or no device at all. */
    FakeGpuFxDevice& install (bool available)
    {
        auto owned = std::make_unique<FakeGpuFxDevice>();
        auto& device = *owned;
        owned->deviceExists = available;
        owned->failNextDraw = available;
        installGpuFxDeviceForTesting (std::move (owned));
        return device;
    }
};

template <typename Paint>
juce::Image paintedOnDark (int width, int height, Paint&& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xFF101418));
    paint (g);
    return image;
}
} // namespace

TEST_F (GpuFailedFrame, ParticleSprites)
{
    Fx::particlesEnabled = true;
    auto& device = install (true);
    ASSERT_TRUE (gpuFxActive());
    Fx::ParticleLayer layer;
    layer.setBounds (0, 0, 320, 200);
    layer.seed (3);
    double nowMs = 1000.0;
    layer.clock = [&nowMs] { return nowMs += 16.0; };
    auto& live = layer.liveParticlesForTesting();
    for (int i = 0; i < 40; ++i)
    {
        Fx::Particle p;
        p.x = p.startX = 40.0f + 6.0f * (float) i;
        p.y = p.startY = 60.0f + 2.0f * (float) (i % 9) * 8.0f;
        p.vx = 10.0f;
        p.vy = -15.0f;
        p.size = 4.0f + (float) (i % 5);
        p.life = 2.0f;
        p.colour = i % 2 == 0 ? 0xFFFF8844 : 0xFF44AAFF;
        live.push_back (p);
    }
    for (int i = 0; i < 5; ++i)
        layer.step();
    ASSERT_FALSE (layer.liveParticles().empty());

    auto paint = [&layer] (juce::Graphics& g) { layer.paintEntireComponent (g, false); };
    const auto failed = paintedOnDark (320, 200, paint);
    EXPECT_EQ (device.drawCalls, 1) << "the device was asked and failed ";
    EXPECT_TRUE (gpuFxDisabledForSession());

    install (false);
    ASSERT_FALSE (gpuFxActive());
    const auto cpu = paintedOnDark (320, 200, paint);
    EXPECT_TRUE (sameImage (cpu, failed)) << "largest difference " << largestChannelDifference (cpu, failed, cpu.getBounds());
    EXPECT_GT (inkPixels (cpu, { 0, 0 }), 200) << "particles were drawn";
    savePng (failed, "failed-frame-particles");
}

TEST_F (GpuFailedFrame, PathGlow)
{
    juce::Path path;
    path.addRoundedRectangle (40.0f, 50.0f, 60.0f, 30.0f, 6.0f);
    auto paintWith = [&path] (Bloom& bloom)
    {
        return paintedOnDark (140, 130, [&] (juce::Graphics& g)
        {
            bloom.drawGlow (g, path, juce::Colours::orange, 18.0f, 1.0f);
            g.setColour (juce::Colours::white);
            g.fillPath (path);
        });
    };

    auto& device = install (true);
    ASSERT_TRUE (gpuFxActive());
    Bloom failing (Bloom::Key);
    const auto failed = paintWith (failing);
    EXPECT_EQ (device.drawCalls, 1) << "the device was asked and failed";
    EXPECT_TRUE (gpuFxDisabledForSession());

    install (false);
    Bloom cpuOnly (Bloom::Key);
    const auto cpu = paintWith (cpuOnly);
    EXPECT_GT (cpu.getPixelAt (34, 65).getRed(), 0x18) << "a glow was drawn";
    EXPECT_TRUE (sameImage (cpu, failed)) << "largest difference " << largestChannelDifference (cpu, failed, cpu.getBounds());
    savePng (failed, "failed-frame-path-glow");
}

TEST_F (GpuFailedFrame, AResetFoundAfterADrawingCostsOnlyThatFrame)
{
    // Two paths, so each frame's glow differs from the last and the glow renders (and asks the
    // device) every frame.
    juce::Path paths[2];
    paths[0].addRoundedRectangle (40.0f, 50.0f, 60.0f, 30.0f, 6.0f);
    paths[1].addEllipse (50.0f, 40.0f, 40.0f, 50.0f);
    auto paintWith = [&paths] (Bloom& bloom, int frame)
    {
        return paintedOnDark (140, 130, [&] (juce::Graphics& g)
        { bloom.drawGlow (g, paths[frame % 2], juce::Colours::orange, 18.0f, 1.0f); });
    };
    install (false);
    juce::Image onCpu[2];
    for (int i = 0; i < 2; ++i)
    {
        Bloom cpuOnly (Bloom::Key);
        onCpu[i] = paintWith (cpuOnly, i);
    }

    // Per frame: 'd' draws, 'r' finds the device reset after its drawing. Expected per frame:
    // 'g' drawn by the device, 'c' on the CPU.
    struct Case
    {
        const char* frames;
        const char* drawn;
        bool offForTheRun;
    };
    const Case cases[] = {
        { "drdd", "gcgg", false },
        { "rdd", "cgg", false },     // the first drawing of a new device
        { "drdrd", "gcgcg", false }, // the rebuilt device drew in between: a new reset
        { "drrd", "gccc", true },    // the rebuilt device reset before it drew anything
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frames);
        auto& device = install (true);
        device.failNextDraw = false;
        ASSERT_TRUE (gpuFxActive());
        LogCapture log;
        Bloom bloom (Bloom::Key);
        int resetGeneration = -1; // the generation of the device found reset last
        juce::String drawn;
        for (int i = 0; c.frames[i] != 0; ++i)
        {
            device.resetDuringNextDraw = c.frames[i] == 'r';
            const int asked = device.drawCalls;
            const auto frame = paintWith (bloom, i);
            const bool onTheCpu = sameImage (frame, onCpu[i % 2]);
            const bool byTheDevice = device.drawCalls == asked + 1 && ! onTheCpu && device.generation() > resetGeneration;
            drawn << (byTheDevice ? "g" : onTheCpu ? "c" : "?");
            if (c.frames[i] == 'r')
                resetGeneration = device.generation();
        }
        EXPECT_EQ (drawn.toStdString(), std::string (c.drawn)) << "g: drawn by the device (built again after a reset), c: on the CPU";
        EXPECT_EQ (gpuFxDisabledForSession(), c.offForTheRun);
        EXPECT_EQ (log.count ("GpuFx: disabled for this session"), c.offForTheRun ? 1 : 0) << log.text();
    }
}
